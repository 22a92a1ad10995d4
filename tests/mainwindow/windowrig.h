/*
 * Builds the dashboard, display units, accessory controller, data module, bob list and instrument
 * options around a LinkRig, and stands in for the main window as both the link's window hooks and
 * the options' hooks. The link and the options call the hook methods, which forward to the
 * dashboard, the options, the display units or the dispatcher. Messages sent through the
 * dispatcher go to the dashboard's PID boxes or, for every other message, to the accessory
 * controller. Members are built in declaration order, so `rig` exists before any part that takes
 * its state, dialogs or link. records() lets a test wait for live data the link delivers.
 */
#pragma once
// The dashboard, display units, bob list and options wired the way the main window wires them, around
// a link rig and the default SQLite database in a temporary data folder.
#include "linkrig.h"

#include "datastore/datamodule.h"
#include "instrument/accessorycontrol.h"
#include "mainwindow/dashboard.h"
#include "mainwindow/displayunits.h"
#include "mainwindow/instrumentoptions.h"
#include "widgets/appstyles.h"
#include "widgets/numedit.h"

#include <recordingdispatcher.h>

#include <QComboBox>
#include <QGroupBox>
#include <QSlider>
#include <QSpinBox>

namespace kvtest {

struct WindowRig : kv::LinkWindowHooks, kv::OptionsHooks {
    WindowRig()
    {
        // Cleared again in the destructor, so the link never calls into a destroyed rig.
        rig.link.setWindowHooks(this);
        // PID parameter updates go to the dashboard and every other message to the accessory
        // controller. Each returns 0.
        dispatcher.handler = [this](int msg, qintptr w, qintptr l) -> qintptr {
            if (msg == kv::wm_updatePIDpar)
                dash.updatePIDBoxes();
            else
                acc.handleMessage(msg, w, l);
            return 0;
        };
        dash.setTmptControl(&acc.tmpt());
        // The database is connected before the bob list loads from it.
        dm.DatabaseConnected();
        bobs.load(dm);
        dash.geom_cb->setModel(bobs.model());
        // A chosen row updates the bob list and stores both the row and the bob it selected in the
        // options.
        QObject::connect(dash.geom_cb, &QComboBox::currentIndexChanged, [this](int row) {
            bobs.fram_dashboard1geom_cbChange(row);
            options.values().geometry = row;
            options.values().geometryBob = rig.st.geometry.bob;
        });
    }
    ~WindowRig() override { rig.link.setWindowHooks(nullptr); }

    // ---- LinkWindowHooks ----
    void SetLED(Led led, bool on) override
    {
        dash.SetLED(led == Led::Instrument ? kv::Tfram_dashboard::Light::Instrument : kv::Tfram_dashboard::Light::Bath, on);
    }
    void ClearDashBoard() override { dash.ClearDashBoard(); }
    void DisplayLiveData() override
    {
        dash.DisplayLiveData();
        ++liveRecords;
    }
    void VKTsettingsAplication() override { options.VKTsettingsAplication(); }
    void sendMessage(int msg, qintptr w, qintptr l) override { dispatcher.send(msg, w, l); }

    // ---- OptionsHooks ----
    void applyGeometry(const QString &bob, int index) override
    {
        // currentIndexChanged fires only when the row really changes, so the change handler is
        // also called directly. That applies the geometry even when the combo is already on that
        // row.
        const int row = bobs.rowForOption(bob, index);
        dash.geom_cb->setCurrentIndex(row);
        bobs.fram_dashboard1geom_cbChange(row);
    }
    void advchkbx_techsupClick(bool checked) override { dash.pnl_debug->setVisible(checked); }
    void MeasUnitChange(int tag, bool first) override { units.MeasUnitChange(tag, first); }
    void setDashboardTemperature(double v) override { dash.advedtbtn_tmpt->setValue(v); }
    void showAccessory(bool autodetect, int index) override
    {
        acc.autodetect_checked = autodetect;
        acc.acctype_index = index;
    }
    void setGainLimit(int value) override { dash.Gainlimit_spin->setValue(value); }
    void automaticTuningOn() override { dash.AdvSmoothSlider1->setValue(1); }
    void SetAppStyle(int index, int isstart) override { kv::SetAppStyle(rig.st, index, isstart); }

    bool records(int n, int realMs = 10000)
    {
        // The target counts from the records already seen, so `n` means n more from now. realMs
        // bounds the wait, and false comes back if it runs out.
        const int until = liveRecords + n;
        return LinkRig::waitFor([&] { return liveRecords >= until; }, realMs);
    }

    // Declared first, so it is built before the parts that take its members.
    LinkRig rig;
    RecordingDispatcher dispatcher;
    kv::AccessoryController acc{rig.st, rig.dialogs, rig.link};
    kv::Tfram_dashboard dash{rig.st, rig.dialogs, dispatcher};
    kv::DisplayUnits units{rig.st, dispatcher, dash};
    kv::TQorDataModule1 dm{rig.st, rig.dialogs, [] { return kv::StoredConnection{}; }, rig.env.dataDir(),
                           QStringLiteral("windowrig")};
    kv::GeometryChooser bobs{rig.st, rig.dialogs};
    kv::InstrumentOptions options{rig.st, rig.settings, rig.dialogs, *this, &rig.link};
    // Counts DisplayLiveData calls. records() waits on it.
    int liveRecords = 0;
};

} // namespace kvtest
