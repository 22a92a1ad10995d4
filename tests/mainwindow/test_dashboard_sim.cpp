// The dashboard and the options against vkt-sim on a pseudo-terminal: frames sent for the operator's
// entries, temperatures shown and stored, the bob's shear-rate constant, and options per serial number.
#include "windowrig.h"

#include "core/livetemperatures.h"
#include "datastore/rundata.h"
#include "datastore/sqlexec.h"
#include "instrument/vktcomms.h"
#include "simprocess.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

// The framed command less its last byte, the form the checks below look for in the simulator's
// list of frames.
QByteArray frame(const QByteArray &cmd) { return FrameCommand(cmd).chopped(1); }

class DashboardOnSim : public ::testing::Test {
protected:
    // Starts a simulator that steps once per poll, adds its port, scans, and selects the given
    // entry; it waits until the memory block is accepted and then for two records, so live values
    // are present before the test goes on.
    void connect(SimProcess &sim, const QStringList &args, int entry = 1)
    {
        ASSERT_TRUE(sim.start(QStringList{"--step-per-poll"} + args)) << sim.error().toStdString();
        w.rig.setExtraPorts({sim.portPath()});
        w.rig.link.ScanForPorts();
        w.rig.link.selectPort(entry);
        ASSERT_TRUE(w.rig.waitFor([&] { return w.rig.st.vktconnected; })) << "no memory block accepted";
        ASSERT_TRUE(w.records(2));
    }
    void enter(TNumEdit *box, const QString &text)
    {
        box->clear();
        box->setText(text);
    }
    // Waits up to 10 s for the frame to appear at least `times` times, so a resend counts only
    // when it raises the earlier count.
    bool sent(SimProcess &sim, const QByteArray &f, int times = 1)
    {
        return w.rig.waitFor([&] { return sim.frames().count(f) >= times; }, 10000);
    }

    LocaleGuard locale{QStringLiteral("C")};
    WindowRig w;
};

TEST_F(DashboardOnSim, SpeedAndSetPointGoOutAndDegreesFStayOutOfTheStoredRow)
{
    SimProcess sim;
    // A serial number the program has not seen before starts in °F, and the bath is found by
    // autodetection.
    connect(sim, {"--serial", "K5550001", "--bath", "circulator"});
    // A new instrument shows degrees F.
    ASSERT_EQ(w.rig.st.tmpt_units, QLatin1Char('F'));
    w.acc.ckbox_autodetectClick(true);
    ASSERT_TRUE(w.rig.waitFor([&] { return w.rig.st.AccInfo.acc_connected; })) << "the bath was not detected";

    enter(w.dash.advedtbtn_rpm, QStringLiteral("100.0"));
    w.dash.advedtbtn_rpm_btn->click();
    EXPECT_TRUE(sent(sim, frame("PW1116F90000111")));
    EXPECT_TRUE(sent(sim, frame("GO")));

    // 86 degrees F typed; the circulator takes degrees C.
    enter(w.dash.advedtbtn_tmpt, QStringLiteral("86.0"));
    w.dash.advedtbtn_tmpt_btn->click();
    ASSERT_TRUE(sent(sim, frame("AWRS0300C")));
    // Waits for a bath reading other than 0 and 999, then for one more record.
    ASSERT_TRUE(w.rig.waitFor([&] { return w.rig.st.livedata[8] != 0 && w.rig.st.livedata[8] != 999; }, 10000));
    ASSERT_TRUE(w.records(1));

    // Shown in degrees F; the row stored from the same record in degrees C.
    const double sampleC = w.rig.st.livedata[3];
    EXPECT_NEAR(sampleC, 25, 0.5);
    // The label shows the °C reading converted to °F with one decimal, while livedata[3] stays in
    // °C.
    EXPECT_EQ(w.dash.smthlbl_tmpt->text(), Tfram_dashboard::shown(CtoF(sampleC), 1));
    EXPECT_EQ(w.dash.tmptlabel1->text(), "°F");
    RunDataStore &store = w.dm.runData();
    TestHeaderRow h;
    h.ser_num = QStringLiteral("K5550001");
    h.CreateDate = QDateTime::currentDateTime();
    h.testtype = 1;
    // A header and one raw row are written to the permanent tables from the same state the label
    // used, then read back, so the stored temperatures can be compared with the °C reading.
    const int id = store.insertHeader(h);
    RawDataRow row;
    row.DataID = id;
    row.temperature = StoredSampleTemperature(w.rig.st);
    row.bathtemp = StoredBathTemperature(w.rig.st);
    row.speed = w.rig.st.livedata[2];
    row.CreateDate = QDateTime::currentDateTime();
    store.addRawRow(RunTables::Permanent, row);
    const auto rows = store.rawRows(RunTables::Permanent, id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NEAR(rows[0].temperature, sampleC, 0.05); // the column keeps one decimal
    EXPECT_NEAR(rows[0].bathtemp, 25, 1.0); // the bath's °F reading stored in °C

    // Back to degrees C: the entry converts and the bath gets the same target again.
    w.units.MeasUnitChange(2, false);
    EXPECT_EQ(w.dash.advedtbtn_tmpt->value(), 30);
    EXPECT_TRUE(sent(sim, frame("AWRS0300C"), 2));
    ASSERT_TRUE(w.records(1));
    EXPECT_EQ(w.dash.smthlbl_tmpt->text(), Tfram_dashboard::shown(w.rig.st.livedata[3], 1));
    EXPECT_TRUE(w.rig.dialogs.shown.isEmpty()) << w.rig.dialogs.texts().join('\n').toStdString();
}

TEST_F(DashboardOnSim, ChoosingABobChangesTheShearRateOfTheNextRecord)
{
    const QSqlDatabase db = w.dm.connection();
    const Dialect &d = *w.dm.dialect();
    // Two bobs are added: Half with shear-rate constant 0.5 and Flat with 0; the list is then
    // reloaded from the database.
    insertRow(db, d, QStringLiteral("qor_geometry"),
              {{QStringLiteral("bob"), QStringLiteral("Half")}, {QStringLiteral("src"), 0.5}, {QStringLiteral("smc"), 1.0},
               {QStringLiteral("ssize"), QString()}, {QStringLiteral("annulus"), QString()}});
    insertRow(db, d, QStringLiteral("qor_geometry"),
              {{QStringLiteral("bob"), QStringLiteral("Flat")}, {QStringLiteral("src"), 0.0}, {QStringLiteral("smc"), 1.0},
               {QStringLiteral("ssize"), QString()}, {QStringLiteral("annulus"), QString()}});
    ASSERT_TRUE(w.bobs.load(w.dm));
    SimProcess sim;
    connect(sim, {"--serial", "K5550002"});
    GotoSpeed(w.rig.st, 100, 0);
    ASSERT_TRUE(w.rig.waitFor([&] { return w.rig.st.livedata[2] > 99; }, 10000));

    // Choosing Half sets the constant at once, and the next record's shear rate is the speed times
    // 0.5.
    w.dash.geom_cb->setCurrentIndex(w.bobs.rowOfBob(QStringLiteral("Half")));
    EXPECT_EQ(w.rig.st.geometry.src, 0.5f);
    ASSERT_TRUE(w.records(1));
    EXPECT_NEAR(w.rig.st.livedata[7], w.rig.st.livedata[2] * 0.5, 1e-6);

    w.dash.geom_cb->setCurrentIndex(0);
    const double src0 = w.bobs.model()->rows()[0].src;
    // Asserted so that the record after this choice has to show a different shear rate.
    ASSERT_NE(src0, 0.5);
    ASSERT_TRUE(w.records(1));
    EXPECT_NEAR(w.rig.st.livedata[7], w.rig.st.livedata[2] * src0, 1e-3);

    // A bob without a shear-rate constant refuses shear-rate entry.
    w.units.MeasUnitChange(3, true);
    w.dash.geom_cb->setCurrentIndex(w.bobs.rowOfBob(QStringLiteral("Flat")));
    ASSERT_TRUE(sim.clearLog());
    enter(w.dash.advedtbtn_rpm, QStringLiteral("200.0"));
    w.dash.advedtbtn_rpm_btn->click();
    EXPECT_EQ(w.rig.dialogs.texts(), QStringList{noShearRateConstantText("Flat")});
    EXPECT_EQ(w.rig.st.curr_rpm, 100);
    ASSERT_TRUE(w.records(2));
    for (const QByteArray &f : sim.frames())
        EXPECT_FALSE(f.startsWith("PW")) << f.toStdString();
}

// Two simulators with different serial numbers are switched between by port entries 1 and 2; every
// question asked while switching is answered Yes.
TEST_F(DashboardOnSim, EachSerialNumberGetsItsOwnOptionsBack)
{
    SimProcess a, b;
    ASSERT_TRUE(a.start({"--step-per-poll", "--serial", "K1110001"})) << a.error().toStdString();
    ASSERT_TRUE(b.start({"--step-per-poll", "--serial", "K2220002"})) << b.error().toStdString();
    w.rig.setExtraPorts({a.portPath(), b.portPath()});
    w.rig.link.ScanForPorts();
    auto use = [&](int entry, const char *serial) {
        w.rig.link.selectPort(entry);
        return w.rig.waitFor([&] { return w.rig.st.vktconnected && w.rig.st.currentMemRec.UnitSerNo == serial; });
    };
    w.rig.dialogs.defaultAnswer = MsgButton::Yes;

    // The first instrument is new, so it starts in °F; its changed options and bob row 2 are saved
    // under its serial number.
    ASSERT_TRUE(use(1, "K1110001"));
    EXPECT_TRUE(w.options.values().fahrenheit); // a new instrument
    w.options.values().fahrenheit = false;
    w.options.values().stndbyTmpt = 40;
    w.options.values().style = 13;
    w.dash.geom_cb->setCurrentIndex(2);
    ASSERT_TRUE(w.options.act_saveoptionsExecute());

    // The second instrument is new, so it gets the defaults: °F, standby 25 and the first bob.
    ASSERT_TRUE(use(2, "K2220002"));
    EXPECT_TRUE(w.options.values().fahrenheit);
    EXPECT_EQ(w.options.values().stndbyTmpt, 25);
    EXPECT_EQ(w.rig.st.geometry.bob, w.bobs.model()->rows()[0].bob);
    w.options.values().cgs = false;
    ASSERT_TRUE(w.options.act_saveoptionsExecute());

    // Back on the first instrument, everything saved for it returns, and loading them leaves the
    // options unmarked.
    ASSERT_TRUE(use(1, "K1110001"));
    EXPECT_FALSE(w.options.values().fahrenheit);
    EXPECT_EQ(w.rig.st.tmpt_units, QLatin1Char('C'));
    EXPECT_EQ(w.rig.st.def_tsetpoint, 40);
    EXPECT_EQ(w.dash.advedtbtn_tmpt->value(), 40);
    EXPECT_TRUE(w.options.values().cgs);
    EXPECT_EQ(w.rig.st.visual_style, 13);
    EXPECT_EQ(w.rig.st.geometry.bob, w.bobs.model()->rows()[2].bob);
    EXPECT_FALSE(w.rig.st.optschanged);

    // The second instrument keeps its own choice of SI units, shown as mPas.
    ASSERT_TRUE(use(2, "K2220002"));
    EXPECT_FALSE(w.options.values().cgs);
    EXPECT_TRUE(w.options.values().fahrenheit);
    EXPECT_EQ(w.dash.visclabel->text(), "mPas");
}

} // namespace
