// The service work of a lab through the main window, on vkt-sim with compressed time: a torque multiplier
// sampled in its view, accepted, written to the instrument and read back; then a torque calibration through
// the calibration wizard's window, stored in the instrument.
#include "runscenario.h"

#include "instrument/instmemmap.h"
#include "service/tqmgraphview.h"
#include "service/tqmultpanelview.h"
#include "simprocess.h"

#include <guidriver.h>

#include <QAbstractButton>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

class ServiceScenario : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Its fluid reads 500 cP with a multiplier of 100.
        ASSERT_TRUE(startOnSim(rig, env, sim, QStringLiteral("K5550001"), 500, QStringLiteral("|usb|FT5550")));
    }
    void TearDown() override
    {
        if (rig) {
            EXPECT_TRUE(rig->window().close());
        }
    }
    // The block the simulator stores (after a write).
    bool storedBlock(TMemRec &m) const
    {
        QFile f(sim.statePath());
        return f.open(QIODevice::ReadOnly) && DecodeScratchPad(f.readAll().trimmed(), m);
    }
    bool records(int n) { return liveRecords(*rig, n); }
    // Reads the block again the way the link does after a lost block, and waits for it.
    bool readBack()
    {
        rig->st().currentMemRec.TorqueMult = 0;
        rig->window().send(wm_ResendReadMem);
        return LinkRig::waitFor([&] { return rig->st().vktconnected && rig->st().currentMemRec.TorqueMult != 0; }, 20000);
    }

    TempEnv env;
    SimProcess sim;
    std::unique_ptr<MainRig> rig;
};

TEST_F(ServiceScenario, ATorqueMultiplierSampledInItsViewIsAcceptedWrittenAndReadBack)
{
    Ttms_MainForm &w = rig->window();
    w.command(QStringLiteral("AdvTRQ_GlowBttn"))->click();
    ASSERT_EQ(w.currentFrame(), int(Ttms_MainForm::TorqueMultView));
    auto *view = w.findChild<Tfram_TqMGraph *>(QStringLiteral("fram_TqMGraph1"));
    ASSERT_NE(view, nullptr);
    auto *visc = child<QLineEdit>(view, "AdvEdit1");
    auto *rpm = child<QLineEdit>(view, "AdvEdit2");
    auto *mult = child<QLineEdit>(view, "AdvEdit3");
    auto *calc = child<QPushButton>(view, "btn_Calc");
    auto *accept = child<QPushButton>(view, "btn_Accept");
    auto *status = child<QLabel>(view, "lbl_tqmstatus");

    // The fluid's viscosity and about half the torque range.
    visc->setText(QStringLiteral("500"));
    rpm->setText(QStringLiteral("30"));
    ASSERT_TRUE(calc->isEnabled());
    calc->click();
    ASSERT_TRUE(LinkRig::waitFor([&] { return accept->isEnabled(); }, 30000)) << rig->dialogs.texts().join('\n').toStdString();
    const int m = mult->text().toInt();
    EXPECT_GE(m, 99);
    EXPECT_LE(m, 100);
    EXPECT_GT(view->sampleGrid()->rowCount(), 0) << "the samples are listed";

    // Accept: written to the instrument, which keeps it.
    accept->click();
    ASSERT_TRUE(LinkRig::waitFor([&] { return status->text().contains(QStringLiteral("read back")) || status->text().contains(QStringLiteral("NOT")); },
                                 30000));
    EXPECT_EQ(status->text(), QStringLiteral("Torque multiplier %1 is written to the instrument and read back.").arg(m));
    EXPECT_EQ(rig->st().currentMemRec.TorqueMult, m);
    TMemRec stored;
    ASSERT_TRUE(storedBlock(stored));
    EXPECT_EQ(stored.TorqueMult, m);
    EXPECT_EQ(stored.CalChkDate, rig->time.now().date().toString(QStringLiteral("yyyyMMdd")));
    // The motor stopped with the accept.
    ASSERT_TRUE(records(3));
    EXPECT_NEAR(rig->st().livedata[2], 0.0, 0.01);

    // A fresh read of the block gives it back, and the ribbon's drop-down shows it.
    ASSERT_TRUE(readBack());
    EXPECT_EQ(rig->st().currentMemRec.TorqueMult, m);
    auto *dd = w.findChild<TqMultDropDown *>(QStringLiteral("tqmult_dd"));
    ASSERT_NE(dd, nullptr);
    EXPECT_EQ(dd->currentText(), QString::number(m));
    EXPECT_TRUE(rig->dialogs.shown.isEmpty()) << rig->dialogs.texts().join('\n').toStdString();
}

TEST_F(ServiceScenario, ATorqueCalibrationThroughTheWizardsWindowIsStoredInTheInstrument)
{
    LocaleGuard c("C"); // the result lines show the locale's decimal separator
    Ttms_MainForm &w = rig->window();
    const TMemRec before = rig->st().currentMemRec;
    QString subtitle, results;
    int finishedAt = -1;
    QStringList opened;
    w.runModal = [&](QDialog &d) {
        opened << d.objectName();
        if (d.objectName() != QLatin1String("CalibrationWizard"))
            return 0;
        d.show();
        subtitle = child<QLabel>(&d, "lbl_calsubtitle")->text();
        auto *pages = child<QStackedWidget>(&d, "CalWizard");
        auto *next = child<QPushButton>(&d, "NextButton");
        next->click();
        // Low point: the cup and bob off, no load.
        EXPECT_TRUE(sim.setTorqueLoad(0));
        EXPECT_TRUE(records(3));
        next->click();
        // High point: the device's load on the shaft.
        EXPECT_TRUE(sim.setTorqueLoad(46.25));
        EXPECT_TRUE(records(3));
        next->click();
        finishedAt = pages->currentIndex();
        results = child<QLabel>(&d, "lbl_calresults")->text();
        child<QPushButton>(&d, "FinishButton")->click();
        LinkRig::waitFor([&] { return !d.isVisible(); }, 30000);
        return d.result();
    };
    // The tool bar of the Calibrate buttons stays hidden; its Torque button opens the wizard.
    QAbstractButton *torque = w.command(QStringLiteral("advglwbtn_caltorque"));
    ASSERT_NE(torque, nullptr);
    ASSERT_TRUE(torque->isEnabled()) << "the connected instrument enables the calibration commands";
    torque->click();
    w.runModal = [](QDialog &) { return 0; };

    EXPECT_EQ(opened, QStringList{QStringLiteral("CalibrationWizard")});
    EXPECT_EQ(subtitle, QStringLiteral("Torque Calibration"));
    EXPECT_EQ(finishedAt, 3);
    EXPECT_TRUE(results.startsWith(QStringLiteral("r1 = 0\nr2 = 92.5\nadc1 = 1000\nadc2 = 24125"))) << results.toStdString();
    TMemRec after;
    ASSERT_TRUE(storedBlock(after));
    EXPECT_EQ(after.TqScale, float(92.5 / 23125));
    EXPECT_EQ(after.TqOff, float(-92.5 / 23125 * 1000));
    EXPECT_EQ(after.CalDate, rig->time.now().date().toString(QStringLiteral("yyyyMMdd")));
    EXPECT_EQ(after.TorqueMult, before.TorqueMult);
    EXPECT_TRUE(CompareMemRecord(rig->st().currentMemRec, after));
    EXPECT_FALSE(rig->st().TorqueCal.incal);
    // The next readings use the new line: the device's load reads as twice its value.
    ASSERT_TRUE(records(3));
    EXPECT_DOUBLE_EQ(rig->st().livedata[1], 92.5);
    EXPECT_TRUE(rig->dialogs.shown.isEmpty()) << rig->dialogs.texts().join('\n').toStdString();
}

} // namespace
