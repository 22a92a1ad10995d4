// The torque multiplier, the linearity check and the bounce check against vkt-sim on a pseudo-terminal,
// with link time compressed.
#include "service/lincheck.h"
#include "service/torquemult.h"

#include "core/eventlog.h"
#include "instrument/linkcontroller.h"
#include "linkrig.h"
#include "recordingdispatcher.h"
#include "simprocess.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>

#include <memory>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

// Each test first calls start, which launches vkt-sim and waits until the link accepts a memory
// block. Every later step relies on that live connection.
class ServiceOnSim : public ::testing::Test {
protected:
    // The simulator's bob: B1's constants; its instrument reads a Newtonian fluid of `cp`.
    void start(double cp)
    {
        // The src and smc given to the simulator are the same values set on st.geometry further
        // down. The fluid's viscosity in cP is the test's argument.
        ASSERT_TRUE(sim.start({"--serial", "K1234567", "--fluid", QStringLiteral("newtonian:%1").arg(cp), "--src",
                               "1.7023", "--smc", "1957", "--step-per-poll"}))
            << sim.error().toStdString();
        // The simulator's pseudo-terminal is added as an extra port tagged usb. selectPort(1)
        // relies on it being at index 1 of the scanned list.
        rig.setExtraPorts({sim.portPath() + "|usb|FT1234"});
        rig.link.ScanForPorts();
        rig.link.selectPort(1);
        ASSERT_TRUE(rig.waitFor([&] { return rig.st.vktconnected; })) << "no memory block accepted";
        rig.st.geometry.bob = QStringLiteral("B1");
        rig.st.geometry.src = 1.7023f;
        rig.st.geometry.smc = 1957.0f;
        // The event log goes into a folder under the temporary environment, created here so that
        // eventLog() can read it back.
        rig.st.com_app_data_path = rig.env.path(QStringLiteral("PLlog/"));
        QDir().mkpath(rig.st.com_app_data_path);
    }
    QString eventLog() const
    {
        // If the event log is missing, this returns an empty string, so any contains check on it
        // fails.
        QFile f(rig.st.com_app_data_path + QLatin1String(EventLogFileName));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Reads the block again and waits for it.
    bool reread()
    {
        // Zeroing TorqueMult first means the wait succeeds only once a fresh block with a non-zero
        // multiplier has arrived.
        rig.st.currentMemRec.TorqueMult = 0;
        rig.link.handleMessage(wm_ResendReadMem);
        return rig.waitFor([&] { return rig.st.currentMemRec.TorqueMult != 0; });
    }

    // A linearity check for a fluid entered as 100 cP, the cup holding `cp`; its points and end recorded.
    void startLinearity(double cp)
    {
        start(cp);
        check = std::make_unique<CheckSequence>(rig.st, rig.time, rig.time, dispatcher, rig.dialogs);
        // Both spies are attached before startLinearity, so the first point or an early finish is
        // not missed.
        points = std::make_unique<QSignalSpy>(check.get(), &CheckSequence::pointTaken);
        finished = std::make_unique<QSignalSpy>(check.get(), &CheckSequence::finished);
        ASSERT_TRUE(check->startLinearity(QStringLiteral("100")));
    }

    SimProcess sim;
    LinkRig rig{20};
    RecordingDispatcher dispatcher;
    std::unique_ptr<CheckSequence> check;
    std::unique_ptr<QSignalSpy> points, finished;
};

TEST_F(ServiceOnSim, MultiplierOfAKnownFluidIsTheOneTheInstrumentWasMadeWith)
{
    start(500);
    TorqueMultCalculator calc(rig.st, rig.time, rig.time, rig.dialogs, rig.link);
    QSignalSpy done(&calc, &TorqueMultCalculator::calculated);
    // About 50 % torque at 30 rpm.
    calc.calculate(QStringLiteral("500"), QStringLiteral("30"), false);
    // calculate sets the speed at once, before any result arrives.
    EXPECT_EQ(rig.st.curr_rpm, 30);
    ASSERT_TRUE(rig.waitFor([&] { return !done.isEmpty(); }, 10000)) << rig.dialogs.texts().join('|').toStdString();
    EXPECT_GT(rig.st.tqmultiplier.pntcnt, 5);
    // The simulator turns viscosity into torque with a multiplier of 100; the torque counts round a little.
    const int m = done.first().first().toInt();
    EXPECT_GE(m, 99);
    EXPECT_LE(m, 100);
    EXPECT_EQ(rig.st.nextMemRec.TorqueMult, m);
    EXPECT_FALSE(rig.st.tqmultiplier.incalc) << "the drop-down's calculation leaves sampling off";
    EXPECT_EQ(rig.st.curr_rpm, 30) << "and the motor turning";
    EXPECT_TRUE(rig.memoryLogText().contains(QStringLiteral("TorqueMult%1").arg(m)));
}

TEST_F(ServiceOnSim, WithTheMotorStoppedTheCalculationIsRefusedAndSamplingEnds)
{
    start(500);
    TorqueMultCalculator calc(rig.st, rig.time, rig.time, rig.dialogs, rig.link);
    QSignalSpy failed(&calc, &TorqueMultCalculator::calculationFailed);
    const quint16 before = rig.st.nextMemRec.TorqueMult;
    // With a viscosity of zero, no speed is sent. The test expects a failure signal, one box, an
    // unchanged TorqueMult and a line of 78 X in the memory log.
    calc.calculate(QStringLiteral("0"), QStringLiteral("100"), true); // no viscosity: no speed sent
    ASSERT_TRUE(rig.waitFor([&] { return !failed.isEmpty(); }, 10000));
    EXPECT_FALSE(rig.st.tqmultiplier.incalc);
    EXPECT_EQ(rig.st.nextMemRec.TorqueMult, before);
    ASSERT_EQ(rig.dialogs.shown.size(), 1);
    EXPECT_TRUE(rig.memoryLogText().contains(QString(78, QLatin1Char('X'))));
}

TEST_F(ServiceOnSim, AcceptWritesTheMultiplierAndTheBlockReadsBackWithIt)
{
    start(500);
    TorqueMultCalculator calc(rig.st, rig.time, rig.time, rig.dialogs, rig.link);
    QSignalSpy written(&calc, &TorqueMultCalculator::writeFinished);
    ASSERT_TRUE(calc.accept(QStringLiteral("250"), false));
    ASSERT_TRUE(rig.waitFor([&] { return !written.isEmpty(); }, 10000));
    EXPECT_TRUE(written.first().first().toBool()) << rig.dialogs.texts().join('|').toStdString();
    EXPECT_EQ(rig.st.currentMemRec.TorqueMult, 250);
    // The calibration check date is stored as yyyyMMdd of the rig clock's day, both right after
    // the write and after a fresh read.
    const QString today = rig.time.now().date().toString(QStringLiteral("yyyyMMdd"));
    EXPECT_EQ(rig.st.currentMemRec.CalChkDate, today);
    // The instrument holds it: a fresh read of the block gives it back.
    ASSERT_TRUE(reread());
    EXPECT_EQ(rig.st.currentMemRec.TorqueMult, 250);
    EXPECT_EQ(rig.st.currentMemRec.CalChkDate, today);
    EXPECT_TRUE(rig.memoryLogText().contains(QStringLiteral("Torque multiplier 250 is accepted")));
}

TEST_F(ServiceOnSim, AWriteTheInstrumentDoesNotKeepIsReportedAsFailed)
{
    start(500);
    TorqueMultCalculator calc(rig.st, rig.time, rig.time, rig.dialogs, rig.link);
    QSignalSpy written(&calc, &TorqueMultCalculator::writeFinished);
    const quint16 before = rig.st.currentMemRec.TorqueMult;
    // The simulator is told to drop writes, and the wait below is longer than in the accepting
    // test.
    ASSERT_TRUE(sim.dropWrites(5));
    ASSERT_TRUE(calc.accept(QStringLiteral("321"), false));
    ASSERT_TRUE(rig.waitFor([&] { return !written.isEmpty(); }, 20000));
    EXPECT_FALSE(written.first().first().toBool());
    // After a failed write, neither the current nor the next block holds the new value, and a
    // fresh read from the instrument confirms it.
    EXPECT_EQ(rig.st.currentMemRec.TorqueMult, before);
    EXPECT_EQ(rig.st.nextMemRec.TorqueMult, before);
    ASSERT_TRUE(reread());
    EXPECT_EQ(rig.st.currentMemRec.TorqueMult, before);
}

TEST_F(ServiceOnSim, AcceptRefusesAMultiplierOutsideTheInstrumentsRange)
{
    start(500);
    TorqueMultCalculator calc(rig.st, rig.time, rig.time, rig.dialogs, rig.link);
    // Three refused texts: zero, 70000 (above quint16's 65535) and a non-integer. Each gets the
    // same single box, and no memory write is started.
    for (const char *text : {"0", "70000", "12.5"}) {
        rig.dialogs.shown.clear();
        EXPECT_FALSE(calc.accept(QLatin1String(text), false)) << text;
        EXPECT_EQ(rig.dialogs.texts(), QStringList{tqmAcceptRefusedText});
        EXPECT_FALSE(rig.link.memoryWriteBusy());
    }
}

TEST_F(ServiceOnSim, LinearityOfANewtonianFluidIsNearOneHundredPercent)
{
    const QLocale keep;
    QLocale::setDefault(QLocale::c());
    startLinearity(100);
    // 5 % torque at 15 rpm -> 20; 85 % at 255 rpm -> 200.
    EXPECT_EQ(check->plan().low, 20);
    // The speeds step from low by step, so point i is at 20 + 18 * i rpm: 20, 38, 56 and so on.
    EXPECT_EQ(check->plan().step, 18);
    ASSERT_TRUE(rig.waitFor([&] { return !finished->isEmpty(); }, 30000));
    QLocale::setDefault(keep);
    ASSERT_EQ(points->size(), lin_numpoints);
    // Each point was taken at its own speed.
    for (int i = 0; i < lin_numpoints; ++i) {
        const auto row = (*points)[i][1].value<LinearityRow>();
        EXPECT_NEAR(row.rpm, 20 + 18 * i, 0.5) << i;
    }
    // The result is the finished signal's second argument, a number followed by " %". For example,
    // "99.8 %" is chopped to "99.8" and gives 99.8.
    const QString result = finished->first()[1].toString();
    ASSERT_TRUE(result.endsWith(QStringLiteral(" %"))) << result.toStdString();
    EXPECT_GT(result.chopped(2).toDouble(), 99.0) << result.toStdString();
    EXPECT_EQ(rig.st.curr_rpm, 0) << "the motor stops at the end";
    EXPECT_TRUE(eventLog().contains(QStringLiteral("Linearity Check Complete: ") + result)) << eventLog().toStdString();
    // The first dispatch of a linearity check carries 10 and 0. A cancelled check ends with 10 and
    // 2, and a bounce check starts with 0 and 1.
    EXPECT_EQ(dispatcher.sent.first(), (RecordingDispatcher::Sent{wm_startlinchk, 10, 0}));
}

// Readings with no shear stress (nothing in the cup) cannot be fitted: the check says it was not
// calculated and why, in one box and in its own event-log line, never "0.0 %".
TEST_F(ServiceOnSim, LinearityWithoutShearStressIsNotCalculatedAndSaysWhy)
{
    // An empty cup of 0 cP still gives all points with a turning bob, yet the fit is refused.
    startLinearity(0);
    ASSERT_TRUE(rig.waitFor([&] { return !finished->isEmpty(); }, 30000));
    ASSERT_EQ(points->size(), lin_numpoints);
    EXPECT_GT(points->last()[1].value<LinearityRow>().srate, 0) << "the bob turned";
    EXPECT_EQ(finished->first()[1].toString(), linNotCalculatedText);
    const QString why = QStringLiteral("SR or SS data less than zero.  Num Points: 10");
    // The box joins linNotCalculatedWhyText with the reason. The event-log line carries the same
    // reason after "Not calculated: ".
    EXPECT_EQ(rig.dialogs.texts(), QStringList{linNotCalculatedWhyText + why});
    EXPECT_TRUE(eventLog().contains(QStringLiteral("Linearity Check Complete: Not calculated: ") + why)) << eventLog().toStdString();
    EXPECT_EQ(rig.st.curr_rpm, 0) << "the motor stops at the end";
}

TEST_F(ServiceOnSim, CancelStopsTheMotorAndRemovesTheProgressAtOnce)
{
    startLinearity(100);
    ASSERT_TRUE(rig.waitFor([&] { return points->size() >= 2; }, 20000));
    // cancel acts at once: nothing runs and the motor is at 0 before any further event is handled.
    check->cancel();
    EXPECT_EQ(check->running(), CheckSequence::Kind::None);
    EXPECT_EQ(rig.st.curr_rpm, 0);
    EXPECT_EQ(dispatcher.sent.last(), (RecordingDispatcher::Sent{wm_startlinchk, 10, 2}));
    const int taken = points->size();
    // The condition never holds, so this only lets 600 ms of events run. No later point or finish
    // may arrive in that time.
    rig.waitFor([] { return false; }, 600);
    EXPECT_EQ(points->size(), taken);
    EXPECT_TRUE(finished->isEmpty());
}

TEST_F(ServiceOnSim, BounceOfASteadyFluidIsZeroAndTheMotorKeepsTurning)
{
    // A fluid of 12500 cP. The bounce check runs at 12 rpm and leaves the motor turning when done.
    start(12500);
    CheckSequence check(rig.st, rig.time, rig.time, dispatcher, rig.dialogs);
    QSignalSpy finished(&check, &CheckSequence::finished);
    QSignalSpy samples(&check, &CheckSequence::sampleTaken);
    const QLocale keep;
    QLocale::setDefault(QLocale::c());
    ASSERT_TRUE(check.startBounce());
    EXPECT_EQ(rig.st.curr_rpm, 12);
    ASSERT_TRUE(rig.waitFor([&] { return !finished.isEmpty(); }, 60000));
    QLocale::setDefault(keep);
    EXPECT_EQ(samples.size(), bounce_samples);
    EXPECT_GT(samples.last()[1].toDouble(), 1.0) << "torque of the turning bob";
    // A steady fluid gives a bounce of exactly "0.0" in the C locale.
    EXPECT_EQ(finished.first()[1].toString(), QStringLiteral("0.0"));
    EXPECT_EQ(rig.st.curr_rpm, 12);
    EXPECT_TRUE(eventLog().contains(QStringLiteral("Bounce Check Complete: 0.0")));
    EXPECT_EQ(dispatcher.sent.first(), (RecordingDispatcher::Sent{wm_startlinchk, 0, 1}));
}

TEST_F(ServiceOnSim, ChecksRefuseOtherBobs)
{
    start(100);
    // The bob is changed to B3 after connecting. Both checks are refused with the same box, shown
    // twice, and nothing is dispatched.
    rig.st.geometry.bob = QStringLiteral("B3");
    CheckSequence check(rig.st, rig.time, rig.time, dispatcher, rig.dialogs);
    EXPECT_FALSE(check.startLinearity(QStringLiteral("100")));
    EXPECT_FALSE(check.startBounce());
    EXPECT_EQ(rig.dialogs.count(linWrongBobText), 2);
    EXPECT_TRUE(dispatcher.sent.isEmpty());
    EXPECT_EQ(check.running(), CheckSequence::Kind::None);
}

} // namespace
