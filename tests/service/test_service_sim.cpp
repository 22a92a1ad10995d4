// The service tools against vkt-sim: a calibration changes the instrument's memory block in exactly its
// fields and the live values that follow; a write the instrument does not store is reported and changes
// nothing; a restore writes the backup.
#include "linkrig.h"

#include "core/datafolders.h"
#include "core/eventlog.h"
#include "core/globalvars.h"
#include "instrument/instmemmap.h"
#include "instrument/livedecode.h"
#include "service/calibration.h"
#include "service/memoryparams.h"
#include "service/memorywrite.h"
#include "simprocess.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

// The link's message for a write the instrument does not confirm, reported by both the calibration
// and the restore paths.
const QString writeError =
    "VKT memory parameters error, try to restart Kelvora software and if prompted restore parameters manually.";


// Every field but the ones named is equal.
::testing::AssertionResult sameExcept(TMemRec a, TMemRec b, std::initializer_list<float TMemRec::*> singles,
                                      bool calDate, bool torqueMult = false)
{
    // Both blocks come by value, so overwriting a's listed fields with b's leaves the callers'
    // records untouched. After that, only the unlisted fields can still differ.
    for (float TMemRec::*f : singles)
        a.*f = b.*f;
    if (calDate)
        a.CalDate = b.CalDate;
    if (torqueMult)
        a.TorqueMult = b.TorqueMult;
    // The checksum changes whenever any field does, so it is taken out of the comparison.
    a.CheckSum = b.CheckSum;
    if (CompareMemRecord(a, b))
        return ::testing::AssertionSuccess();
    // On a mismatch both blocks are printed as parameter rows, one after the other, so the
    // differing field can be read off.
    return ::testing::AssertionFailure() << memParamsText(memParamValues(a)).toStdString() << "\n---\n"
                                         << memParamsText(memParamValues(b)).toStdString();
}

// Each test starts with a simulated instrument already connected and two live records handled,
// with served holding the block it gave.
class ServiceOnSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start({"--serial", "K1234567", "--fluid", "newtonian:500", "--step-per-poll"}))
            << sim.error().toStdString();
        fillDataPaths(rig.st);
        makeDataFolder(DataSubFolder::PLlog);
        rig.setExtraPorts({sim.portPath() + "|usb|FT1234"});
        rig.link.ScanForPorts();
        rig.link.selectPort(1);
        ASSERT_TRUE(rig.waitFor([&] { return rig.st.vktconnected; })) << "no memory block accepted";
        // Two handled records mean the live stream is running before a test changes the simulator.
        ASSERT_TRUE(records(2));
        served = rig.st.currentMemRec;
    }
    // The block the simulator holds: the one it served at the start until a write stored another.
    TMemRec storedBlock(const SimProcess &) const
    {
        QFile f(sim.statePath());
        if (!f.exists())
            return served;
        TMemRec m;
        if (f.open(QIODevice::ReadOnly))
            DecodeScratchPad(f.readAll().trimmed(), m);
        return m;
    }
    // Waits until n more live records have been handled.
    bool records(int n)
    {
        // The target is fixed from the count at the moment of the call, so records handled earlier
        // do not count toward n.
        const int until = rig.window.liveRecords + n;
        return rig.waitFor([&] { return rig.window.liveRecords >= until; });
    }
    // Waits for a record that shows what the simulator was just told.
    bool settle() { return records(3); }
    QString eventLog() const
    {
        QFile f(rig.st.com_app_data_path + EventLogFileName);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Runs the wizard through both points; the callbacks set the simulator and the set points.
    void calibrate(TCalTypes kind, const std::function<void()> &low, const std::function<void()> &high)
    {
        // The kind is set before FormShow so that the wizard opens with that kind's pages and
        // checks.
        module.CalType = kind;
        wizard.FormShow();
        ASSERT_TRUE(wizard.next());
        // Each callback changes the simulator before the next step reads the count. settle waits
        // for a record that carries the change; without it the wizard would take the previous
        // count.
        low();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(wizard.next());
        high();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(wizard.next());
        // The three next() calls pass the introduction, the low point and the high point. A
        // refused count would leave the wizard short of Completion.
        ASSERT_EQ(wizard.page(), CalibrationWizard::Completion);
    }
    bool finish()
    {
        // The spy is attached before the click, so a finished signal emitted during the click
        // itself is still caught.
        QSignalSpy done(&writer, &ConfirmedMemoryWrite::finished);
        wizard.FinishButtonClick();
        return rig.waitFor([&] { return !done.isEmpty(); }, 10000);
    }

    SimProcess sim;
    LinkRig rig;
    TMemRec served;
    // Members are built in declaration order. The writer needs rig's link, dialogs and clock, and
    // the wizard needs the writer and the module, so each must be declared after what it uses.
    ConfirmedMemoryWrite writer{rig.link, rig.dialogs, rig.time};
    CalibrationModule module;
    CalibrationWizard wizard{rig.st, rig.dialogs, rig.time, writer, module};
};

TEST_F(ServiceOnSim, ATorqueCalibrationChangesScaleOffsetAndDateAndTheNextReadings)
{
    LocaleGuard c("C"); // the result lines show the locale's decimal separator
    const TMemRec before = rig.st.currentMemRec;
    calibrate(TCalTypes::Torque, [&] { ASSERT_TRUE(sim.setTorqueLoad(0)); },
              [&] { ASSERT_TRUE(sim.setTorqueLoad(46.25)); });
    // Before: the factory scale reads the device's torque as it is.
    EXPECT_NEAR(rig.st.livedata[1], 46.2, 0.11);
    // The high reference 92.5 is twice the 46.25 load given to the simulator. The counts 1000 and
    // 24125 give scale 92.5 / (24125 - 1000) = 0.004 and offset 0 - 0.004 * 1000 = -4.
    EXPECT_EQ(wizard.resultLines(), (QStringList{"r1 = 0", "r2 = 92.5", "adc1 = 1000", "adc2 = 24125"}));
    ASSERT_TRUE(finish());
    EXPECT_EQ(wizard.outcome(), CalibrationWizard::Outcome::Stored);

    const TMemRec after = storedBlock(sim);
    // The stored fields are floats, so the expected values are narrowed the same way for an exact
    // comparison.
    EXPECT_EQ(after.TqScale, float(92.5 / 23125));
    EXPECT_EQ(after.TqOff, float(-92.5 / 23125 * 1000));
    EXPECT_EQ(after.CalDate, rig.time.now().date().toString("yyyyMMdd"));
    // Only the two torque fields and the calibration date may differ from the block before.
    EXPECT_TRUE(sameExcept(before, after, {&TMemRec::TqScale, &TMemRec::TqOff}, true));
    EXPECT_TRUE(CompareMemRecord(rig.st.currentMemRec, after));
    // Storing the calibration clears the in-calibration flag that opening the torque wizard
    // raised.
    EXPECT_FALSE(rig.st.TorqueCal.incal);
    ASSERT_TRUE(settle());
    // The same 46.25 load now reads 0.004 * 24125 - 4 = 92.5.
    EXPECT_DOUBLE_EQ(rig.st.livedata[1], 92.5);
    EXPECT_TRUE(eventLog().endsWith(": Calibration: Torque Cal: Calibration Complete: adc2 = 24125\r\n")) << eventLog().toStdString();
    // A successful calibration shows no message box at all.
    EXPECT_TRUE(rig.dialogs.shown.isEmpty()) << rig.dialogs.texts().join('\n').toStdString();
}

TEST_F(ServiceOnSim, ATemperatureCalibrationMakesTheThermometerReadTheReference)
{
    const TMemRec before = rig.st.currentMemRec;
    // The thermometer reads 25 and 150 degrees C where the calibration source holds 30 and 160.
    calibrate(
        TCalTypes::Temperature,
        [&] {
            ASSERT_TRUE(sim.setSampleTemperature(25));
            // The set point is entered before settle, so the temperature and the set point are
            // both in place when next() takes the point.
            wizard.setLowSetPoint(30);
        },
        [&] {
            ASSERT_TRUE(sim.setSampleTemperature(150));
            wizard.setHighSetPoint(160);
        });
    EXPECT_NEAR(rig.st.livedata[3], 150, 0.1);
    ASSERT_TRUE(finish());
    const TMemRec after = storedBlock(sim);
    EXPECT_TRUE(sameExcept(before, after, {&TMemRec::RTDScale, &TMemRec::RTDOff}, true));
    // The scale must actually move; matching in all the other fields would also pass if nothing
    // had changed.
    EXPECT_NE(after.RTDScale, before.RTDScale);
    ASSERT_TRUE(settle());
    // Both points now read as their references: the simulated 150 reads 160 and, after the return
    // below, 25 reads 30.
    EXPECT_NEAR(rig.st.livedata[3], 160, 0.1);
    ASSERT_TRUE(sim.setSampleTemperature(25));
    ASSERT_TRUE(settle());
    EXPECT_NEAR(rig.st.livedata[3], 30, 0.1);
    EXPECT_TRUE(eventLog().contains(": Calibration: Temperature Cal: Calibration Complete: adc2 = "));
}

TEST_F(ServiceOnSim, EqualCountsWriteNothing)
{
    const TMemRec before = rig.st.currentMemRec;
    const TMemRec edit = rig.st.nextMemRec;
    // Clearing the simulator's frame log first means only the frames of this test are checked
    // below.
    ASSERT_TRUE(sim.clearLog());
    module.CalType = TCalTypes::Pressure;
    wizard.FormShow();
    wizard.next();
    wizard.setLowSetPoint(100);
    ASSERT_TRUE(wizard.next());
    wizard.setHighSetPoint(900);
    // The simulator is never changed, so the high count equals the low one and no line can be
    // drawn.
    ASSERT_TRUE(settle());
    EXPECT_FALSE(wizard.next());
    EXPECT_EQ(wizard.page(), CalibrationWizard::HighPoint);
    wizard.CalWizardCancelButtonClick();
    ASSERT_TRUE(settle());
    for (const QByteArray &f : sim.frames())
        EXPECT_FALSE(f.startsWith('\x85'));
    // Neither the stored block nor the edit copy changed after the refusal and the cancel.
    EXPECT_TRUE(CompareMemRecord(storedBlock(sim), before));
    EXPECT_TRUE(CompareMemRecord(rig.st.nextMemRec, edit));
}

TEST_F(ServiceOnSim, AnUnconfirmedWriteIsReportedAndLeavesTheOldBlock)
{
    const TMemRec before = rig.st.currentMemRec;
    const TMemRec current = rig.st.currentMemRec;
    calibrate(TCalTypes::Torque, [&] { ASSERT_TRUE(sim.setTorqueLoad(0)); },
              [&] { ASSERT_TRUE(sim.setTorqueLoad(46.25)); });
    // The simulator drops the next three writes, so this write fails before anything is stored.
    ASSERT_TRUE(sim.dropWrites(3));
    ASSERT_TRUE(finish());
    EXPECT_EQ(rig.dialogs.texts(), QStringList{writeError});
    EXPECT_EQ(wizard.outcome(), CalibrationWizard::Outcome::Open);
    EXPECT_EQ(wizard.page(), CalibrationWizard::Completion);
    EXPECT_EQ(wizard.status(), "The calibration was not stored in the instrument.");
    // A failed write leaves the stored block, the current block and the edit copy all as they
    // were.
    EXPECT_TRUE(CompareMemRecord(storedBlock(sim), before));
    EXPECT_TRUE(CompareMemRecord(rig.st.currentMemRec, current));
    EXPECT_TRUE(CompareMemRecord(rig.st.nextMemRec, current));
    EXPECT_FALSE(eventLog().contains("Calibration Complete"));
    ASSERT_TRUE(settle());
    // The live reading still uses the old scale, since nothing new was stored.
    EXPECT_NEAR(rig.st.livedata[1], 46.2, 0.11);

    // Finish again, with an instrument that stores it this time.
    ASSERT_TRUE(finish());
    // After the failure the wizard stayed on its completion page, so Finish could write the same
    // calibration again.
    EXPECT_EQ(wizard.outcome(), CalibrationWizard::Outcome::Stored);
    EXPECT_EQ(storedBlock(sim).TqOff, float(-92.5 / 23125 * 1000));
    EXPECT_TRUE(eventLog().contains("Calibration Complete: adc2 = 24125"));
}

TEST_F(ServiceOnSim, ARestoreWritesTheBackupWithNoTorqueMultiplier)
{
    LocaleGuard c("C"); // the parameter rows show the locale's decimal separator
    // The backup made when the instrument was first seen; then the block changes without a newer date.
    const TMemRec backup = rig.st.currentMemRec;
    // Writing the edited copy puts a block in the simulator that differs from the backup taken
    // above.
    rig.st.nextMemRec.TqScale = 0.003f;
    rig.st.nextMemRec.PSIOff = 7;
    QSignalSpy done(&writer, &ConfirmedMemoryWrite::finished);
    ASSERT_TRUE(writer.start());
    ASSERT_TRUE(rig.waitFor([&] { return !done.isEmpty(); }, 10000));
    ASSERT_EQ(storedBlock(sim).TqScale, 0.003f);

    // With this flag set, the parameter window opens in restore mode.
    rig.st.resetVKTparameters = true;
    VKTMemMap map(rig.st, rig.dialogs, rig.settings, writer);
    QSignalSpy complete(&map, &VKTMemMap::restoreComplete);
    map.FormShow();
    EXPECT_EQ(rig.st.VKTlist, QStringList{"K1234567"});
    // Row 16 is the torque scale, showing the value just written rather than the backup's.
    EXPECT_EQ(map.values()[16], "0.003");
    rig.dialogs.answers = {MsgButton::Yes};
    map.Restore_btnClick("K1234567");
    EXPECT_TRUE(map.writing());
    // Row 20 is the torque multiplier, shown as 0 as soon as the restore write begins.
    EXPECT_EQ(map.values()[20], "0");
    ASSERT_TRUE(rig.waitFor([&] { return !complete.isEmpty(); }, 10000));
    EXPECT_TRUE(map.restored());
    const TMemRec after = storedBlock(sim);
    EXPECT_TRUE(sameExcept(backup, after, {}, false, true));
    EXPECT_EQ(after.TorqueMult, 0);
    // The confirmation question is the only dialog; a successful restore adds none.
    EXPECT_EQ(rig.dialogs.shown.size(), 1);
}

TEST_F(ServiceOnSim, ARestoreTheInstrumentDoesNotStoreKeepsTheProgramGoing)
{
    const TMemRec before = rig.st.currentMemRec;
    rig.st.resetVKTparameters = true;
    VKTMemMap map(rig.st, rig.dialogs, rig.settings, writer);
    map.FormShow();
    ASSERT_TRUE(sim.dropWrites(3));
    rig.dialogs.answers = {MsgButton::Yes};
    QSignalSpy done(&writer, &ConfirmedMemoryWrite::finished);
    map.Restore_btnClick("K1234567");
    ASSERT_TRUE(rig.waitFor([&] { return !done.isEmpty(); }, 10000));
    EXPECT_FALSE(map.restored());
    EXPECT_FALSE(map.writing());
    EXPECT_EQ(map.status(), "The memory parameters were not restored.");
    EXPECT_EQ(rig.dialogs.texts().last(), writeError);
    EXPECT_TRUE(CompareMemRecord(storedBlock(sim), before));
    // The failed restore neither stores the zero multiplier nor keeps showing it: row 20 shows the
    // current block's value again.
    EXPECT_EQ(rig.st.currentMemRec.TorqueMult, before.TorqueMult);
    EXPECT_EQ(map.values()[20], QString::number(before.TorqueMult));
}

TEST_F(ServiceOnSim, AWriteTheInstrumentNeverAnswersFailsAfterItsTriesWithTheLinksMessage)
{
    const TMemRec current = rig.st.currentMemRec;
    rig.st.nextMemRec.TqScale = 0.003f;
    QSignalSpy done(&writer, &ConfirmedMemoryWrite::finished);
    // The instrument stops answering just as the block goes out; the scan question is answered No.
    rig.time.beforeSleep = [&](qint64 ms) {
        if (ms == memory_write_wait_ms) {
            ASSERT_TRUE(sim.silence(1000000));
        }
    };
    // Any question asked while the instrument is silent is answered No.
    rig.dialogs.defaultAnswer = MsgButton::No;
    ASSERT_TRUE(writer.start());
    ASSERT_TRUE(rig.waitFor([&] { return !done.isEmpty(); }, 20000));
    // Removing the hook keeps it out of any later waits.
    rig.time.beforeSleep = nullptr;
    // The finished signal's first argument carries the write's success.
    EXPECT_EQ(done.first().first().toBool(), false);
    // The link gave up after its tries, before the wait's own watch.
    EXPECT_EQ(rig.dialogs.count(writeError), 1) << rig.dialogs.texts().join('|').toStdString();
    EXPECT_EQ(rig.dialogs.count(memoryWriteUnconfirmedText()), 0);
    // One logged missing reply per try shows that the link used all max_memory_write_tries before
    // giving up.
    EXPECT_EQ(rig.memoryLogText().count("No reply to the memory write's read-back"), max_memory_write_tries);
    EXPECT_FALSE(writer.busy());
    EXPECT_TRUE(CompareMemRecord(rig.st.currentMemRec, current));
}

} // namespace
