// The program's window with its dashboard and options parts against vkt-sim: live values shown, the
// options of the identified instrument restored, a speed entered, and the options saved through the
// window's own message box.
#include "mainrig.h"

#include "core/reginisettings.h"
#include "instrument/vktcomms.h"
#include "mainwindow/dashboardparts.h"
#include "mainwindow/optionspage.h"
#include "simprocess.h"
#include "widgets/appstyles.h"
#include "widgets/numedit.h"
#include "widgets/smoothmsgdlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

TEST(ProgramDashboard, LiveValuesOptionsAndSpeedThroughTheWindow)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--step-per-poll", "--serial", "K3330003"})) << sim.error().toStdString();
    TempEnv env;
    MainRig::setExtraPorts({sim.portPath() + "|usb|K3330003"}); // before the window scans the ports
    MainRig rig(&env);
    Ttms_MainForm &w = rig.window();
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(LinkRig::waitFor([&] { return rig.st().vktconnected; }, 10000)) << "no instrument found";

    auto *dash = w.findChild<Tfram_dashboard *>();
    ASSERT_NE(dash, nullptr);
    EXPECT_EQ(dash->parentWidget()->objectName(), "fram_dashboard1");
    ASSERT_TRUE(LinkRig::waitFor([&] { return !dash->smthlbl_speed->text().isEmpty(); }));
    EXPECT_EQ(dash->smthlbl_bathtmpt->text(), "----");
    EXPECT_TRUE(dash->ledOn(Tfram_dashboard::Light::Instrument));
    // A new instrument: degrees F, the first bob, the whole style list.
    EXPECT_EQ(rig.st().tmpt_units, QLatin1Char('F'));
    EXPECT_EQ(dash->tmptlabel1->text(), "°F");
    EXPECT_FALSE(rig.st().geometry.bob.isEmpty());
    EXPECT_EQ(w.findChild<QComboBox *>(QStringLiteral("cb_appstyle"))->count(), appStyleCount);
    EXPECT_TRUE(w.toolPanel()->findChild<QGroupBox *>(QStringLiteral("grp_dataformats"))->isVisibleTo(w.toolPanel()));

    dash->advedtbtn_rpm->setText(QStringLiteral("100.0"));
    dash->advedtbtn_rpm_btn->click();
    ASSERT_TRUE(LinkRig::waitFor([&] { return sim.frames().contains("PW1116F90000111BE"); }, 10000));

    // "Save Options" asks in the window's own box; "&Yes" writes the instrument's options.
    QStringList asked;
    w.runModal = [&](QDialog &box) {
        if (auto *smooth = qobject_cast<TSmoothMsgDlg *>(&box))
            asked << smooth->text();
        return 6;
    };
    rig.st().optschanged = true;
    w.command(QStringLiteral("act_saveoptions"))->click();
    EXPECT_TRUE(asked.contains("Do you wish to save Settings/Options?")) << asked.join('|').toStdString();
    EXPECT_FALSE(rig.st().optschanged);
    QSettings ini(userSettingsPath(), QSettings::IniFormat);
    EXPECT_EQ(ini.value("K3330003/Temperature Accessory/StndbyTmpt").toString(), "25.0");
    EXPECT_EQ(ini.value("K3330003/Options/GeometryBob").toString(), rig.st().geometry.bob);
}

// The accessory moves the accessory list and "Auto Detect Bath" on its own; Save Options stores what
// they show then.
TEST(ProgramDashboard, OptionsSavedAfterAutoDetectionAreWhatTheControlsShow)
{
    struct Case {
        const char *bath;
        int accIndex;
        const char *autoDetect;
        bool pidValues;
    };
    for (const Case &c : {Case{"pid", 4, "1", true}, Case{"none", 0, "0", false}}) {
        SCOPED_TRACE(c.bath);
        SimProcess sim;
        ASSERT_TRUE(sim.start({"--step-per-poll", "--serial", "K3330005", "--bath", c.bath})) << sim.error().toStdString();
        TempEnv env;
        MainRig::setExtraPorts({sim.portPath() + "|usb|K3330005"});
        MainRig rig(&env);
        Ttms_MainForm &w = rig.window();
        ASSERT_TRUE(rig.start());
        ASSERT_TRUE(rig.st().vktconnected);
        AccessoryController &acc = w.accessory();
        // A new instrument probes for its bath at once; the search ends connected, or given up.
        ASSERT_TRUE(LinkRig::waitFor([&] { return acc.acctype_index == c.accIndex && acc.autodetect_checked == (c.accIndex != 0) &&
                                                  rig.st().AccInfo.acc_connected == (c.accIndex != 0); },
                                     20000))
            << "list " << acc.acctype_index << " auto-detect " << acc.autodetect_checked;
        OptionsPage *page = rig.program->optionsPart().page();
        EXPECT_EQ(page->advcbx_acctype->currentIndex(), c.accIndex);
        EXPECT_EQ(page->ckbox_autodetect->isChecked(), c.accIndex != 0);

        w.runModal = [](QDialog &) { return 6; }; // "&Yes"
        w.command(QStringLiteral("act_saveoptions"))->click();
        QSettings ini(userSettingsPath(), QSettings::IniFormat);
        EXPECT_EQ(ini.value("K3330005/Temperature Accessory/AccIndex").toInt(), c.accIndex);
        EXPECT_EQ(ini.value("K3330005/Temperature Accessory/AutoDetect").toString(), QLatin1String(c.autoDetect));
        EXPECT_EQ(ini.contains("K3330005/Power Law/AutomaticPID"), c.pidValues);
        EXPECT_EQ(ini.contains("K3330005/Power Law/GainLimit"), c.pidValues);
        EXPECT_TRUE(w.close());
    }
}

// "Tech Support Display" shows the link's fields after every reply; a heater on the accessory list hides the
// stand-by controls.
TEST(ProgramDashboard, TheDebugPanelFollowsTheLinkAndAHeaterHidesTheStandbyControls)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--step-per-poll", "--serial", "K3330006", "--bath", "pid"})) << sim.error().toStdString();
    TempEnv env;
    MainRig::setExtraPorts({sim.portPath() + "|usb|K3330006"});
    MainRig rig(&env);
    Ttms_MainForm &w = rig.window();
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.st().vktconnected);
    auto *dash = w.findChild<Tfram_dashboard *>();
    ASSERT_NE(dash, nullptr);
    OptionsPage *page = rig.program->optionsPart().page();
    const QList<QWidget *> standby{page->chk_dostndby, page->edt_deftemp, page->lbl_deftempunit};

    // Until the heater is found the list shows "None": the stand-by controls are there.
    for (QWidget *c : standby)
        EXPECT_FALSE(c->isHidden()) << c->objectName().toStdString();
    w.findChild<QCheckBox *>(QStringLiteral("advchkbx_techsup"))->click();
    ASSERT_FALSE(dash->pnl_debug->isHidden());
    ASSERT_TRUE(LinkRig::waitFor([&] { return w.accessory().acctype_index == 4; }, 20000));
    const QString poll = QString::fromLatin1(FrameCommand("RC").trimmed());
    ASSERT_TRUE(LinkRig::waitFor([&] { return dash->lbl_sending->text() == poll; }, 5000)) << dash->lbl_sending->text().toStdString();
    // Read between two replies: the fields and the link agree.
    const LinkController &link = w.link();
    EXPECT_EQ(dash->lbl_txdelay->text(), QStringLiteral("TxDelay:            %1").arg(link.comms_delay));
    EXPECT_EQ(dash->lbl_maxtxdelay->text(), QStringLiteral("Max TxDelay:    %1").arg(link.max_comms_delay));
    EXPECT_EQ(link.max_comms_delay, 90); // sample rate 100: 10 ms, at most 2 x 10 + 70
    EXPECT_EQ(dash->lbl_sending->text().toLatin1(), link.lastcmd.trimmed());
    EXPECT_FALSE(dash->lbl_lastrcvd->text().isEmpty());
    for (QWidget *c : standby)
        EXPECT_TRUE(c->isHidden()) << c->objectName().toStdString();

    // The list back on "None" (auto-detect off): the controls return with the next reply.
    page->ckbox_autodetect->click();
    page->advcbx_acctype->setCurrentIndex(0);
    emit page->advcbx_acctype->activated(0);
    ASSERT_TRUE(LinkRig::waitFor([&] { return !page->chk_dostndby->isHidden(); }, 5000));
    EXPECT_TRUE(w.close());
}

} // namespace
