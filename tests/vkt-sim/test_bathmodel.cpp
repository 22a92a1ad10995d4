// The simulator's bath models, read back with the program's own reply classifier.
#include "bathmodel.h"
#include "siminstrument.h"

#include "instrument/tmptcontrol.h"
#include "instrument/vktcomms.h"

#include <fakeclock.h>
#include <gtest/gtest.h>
#include <testenv.h>

using namespace kv;
using namespace kv::sim;

namespace {

constexpr qint64 minute = 60000;

// result is the classifier's output, and tsel is the flag it may change while reading an answer.
struct Classified {
    QByteArray result;
    bool tsel;
};

// The program's reading of an answer (bath type 0).
Classified classify(const std::optional<QByteArray> &answer, bool tsel = false, bool is_F = false)
{
    QByteArray result;
    ProcessCommAndResponse(0, answer.value_or("<none>"), "", result, tsel, is_F);
    return {result, tsel};
}

// Parses the number after the T or S lead letter. Any other lead, such as an error or "?", is
// reported as a failure.
double valueOf(const std::optional<QByteArray> &answer, bool tsel = false, bool is_F = false)
{
    const QByteArray r = classify(answer, tsel, is_F).result;
    EXPECT_TRUE(r.startsWith('T') || r.startsWith('S')) << r.constData();
    return r.mid(1).toDouble();
}

TEST(BathModel, IdentifiesAsTheProgramExpects)
{
    struct Row {
        BathKind kind;
        const char *result;
        bool tsel;
    };
    // The heater and PID heater answers set tsel, while the circulator's leaves it false.
    for (const Row r : {Row{BathKind::Circulator, "IJulabo F26(w/ramping)", false},
                        Row{BathKind::Heater, "IOstrelBath", true}, Row{BathKind::PidHeater, "IPIDBath", true}}) {
        BathModel bath(r.kind);
        const auto answer = bath.handle("I", 0);
        const Classified c = classify(answer);
        EXPECT_EQ(c.result, r.result);
        EXPECT_EQ(c.tsel, r.tsel);
        if (r.kind == BathKind::PidHeater) {
            // For the PID heater the raw answer differs from the classifier's result, so both are
            // checked.
            EXPECT_EQ(answer, QByteArray("IJV-406"));
        }
    }
}

TEST(BathModel, ParsesItsKinds)
{
    EXPECT_EQ(parseBathKind("circulator"), BathKind::Circulator);
    EXPECT_EQ(parseBathKind("OSTREL"), BathKind::Heater);
    EXPECT_EQ(parseBathKind("pid"), BathKind::PidHeater);
    EXPECT_FALSE(parseBathKind("julabo"));
}

TEST(BathModel, SetPointCommandsAreEchoedAndReadBack)
{
    BathModel bath(BathKind::Circulator);
    // Each set command is echoed with a trailing "0". S and T read back the set point and the bath
    // temperature in the same digit form, and the bath starts at 25.0.
    EXPECT_EQ(bath.handle("RM0000C", 0), QByteArray("RM0000C0"));
    EXPECT_EQ(bath.handle("RS-055C", 0), QByteArray("RS-055C0"));
    EXPECT_EQ(bath.handle("RA1", 0), QByteArray("RA10"));
    EXPECT_EQ(bath.handle("S", 0), QByteArray("S-0550"));
    EXPECT_EQ(bath.handle("T", 0), QByteArray("T02500"));
    EXPECT_EQ(bath.handle("M", 0), QByteArray("M00000"));
    EXPECT_EQ(bath.handle("XY", 0), QByteArray("?"));
    // A non-digit value and a unit other than C or F are refused with "?", like unknown commands.
    EXPECT_EQ(bath.handle("RSabcdC", 0), QByteArray("?"));
    EXPECT_EQ(bath.handle("RS0250K", 0), QByteArray("?"));
    // The classifier passes "?" through unchanged.
    EXPECT_EQ(classify(bath.handle("XY", 0)).result, "?");
}

TEST(BathModel, FahrenheitSetPointIsAnsweredInFahrenheit)
{
    BathModel bath(BathKind::Heater);
    // 77 F is 25 C. state shows the set point kept in Celsius with unit F remembered, and S
    // answers in Fahrenheit again. With is_F the classifier converts back to 25.
    bath.handle("RS0770F", 0);
    EXPECT_EQ(bath.control({"state"}), QString("setpoint=25.0 unit=F running=0 bath=25.0 sample=25.0"));
    EXPECT_EQ(bath.handle("S", 0), QByteArray("S07700"));
    EXPECT_DOUBLE_EQ(valueOf(bath.handle("S", 0), true, true), 25.0);
}

TEST(BathModel, RunningBathBringsTheSampleTowardsItsSetPoint)
{
    BathModel bath(BathKind::Circulator);
    EXPECT_DOUBLE_EQ(bath.sampleTemperature(0, 25), 25);
    bath.handle("RS0300C", 0);
    // A set point alone changes nothing. The bath must be started with RA1.
    EXPECT_DOUBLE_EQ(bath.sampleTemperature(10 * minute, 25), 25) << "not started";
    bath.handle("RA1", 10 * minute);
    const double early = bath.sampleTemperature(12 * minute, 25);
    const double bathEarly = valueOf(bath.handle("T", 12 * minute));
    // Two minutes after starting, the sample has risen more than half a degree but still trails
    // the bath. After an hour both are within 0.05 of 30.
    EXPECT_GT(early, 25.5);
    EXPECT_LT(early, bathEarly) << "the sample lags the bath";
    EXPECT_NEAR(bath.sampleTemperature(70 * minute, 25), 30, 0.05);
    EXPECT_NEAR(valueOf(bath.handle("T", 70 * minute)), 30, 0.05);

    // RA2 stops the bath, and 70 minutes later the sample is back at the 25 ambient passed in.
    bath.handle("RA2", 70 * minute);
    EXPECT_NEAR(bath.sampleTemperature(140 * minute, 25), 25, 0.05) << "stopped: back to ambient";
}

TEST(BathModel, RampSpreadsTheSetPointChange)
{
    BathModel ramped(BathKind::Circulator), direct(BathKind::Circulator);
    // Both baths run and get the same 65 set point. Only the ramp time differs, with zero for the
    // direct one.
    for (BathModel *b : {&ramped, &direct}) {
        b->handle("RA1", 0);
        b->handle(b == &ramped ? "RM0200C" : "RM0000C", 0); // 20 minutes
        b->handle("RS0650C", 0);
    }
    const double r = valueOf(ramped.handle("T", 5 * minute));
    const double d = valueOf(direct.handle("T", 5 * minute));
    EXPECT_LT(r, 35.0); // the ramp's point is 35 after 5 of 20 minutes
    EXPECT_GT(d, 55.0);
    // After 120 minutes the 20-minute ramp is long over and the bath has settled at 65.
    EXPECT_NEAR(valueOf(ramped.handle("T", 120 * minute)), 65, 0.1);
}

TEST(BathModel, HeaterCannotCoolBelowAmbient)
{
    BathModel heater(BathKind::Heater), circulator(BathKind::Circulator);
    for (BathModel *b : {&heater, &circulator}) {
        b->handle("RS-100C", 0);
        b->handle("RA1", 0);
    }
    // With a -10 set point the heater stays at the 25 ambient, while the circulator reaches -10.
    EXPECT_NEAR(heater.sampleTemperature(60 * minute, 25), 25, 0.05);
    EXPECT_NEAR(circulator.sampleTemperature(60 * minute, 25), -10, 0.1);
}

TEST(BathModel, ErrorDigitReachesTheClassifier)
{
    BathModel heater(BathKind::Heater), circulator(BathKind::Circulator);
    ASSERT_TRUE(heater.control({"error", "4"}));
    ASSERT_TRUE(circulator.control({"error", "3"}));
    // The same injected error is classified differently by kind: E (with tsel) for the heater, A
    // for the circulator.
    EXPECT_EQ(classify(heater.handle("T", 0), true).result, "E4");
    EXPECT_EQ(classify(heater.handle("S", 0), true).result, "E4");
    EXPECT_EQ(classify(heater.handle("I", 0)).result, "IOstrelBath") << "identification still works";
    EXPECT_EQ(classify(circulator.handle("T", 0)).result, "A3");
    // Error 0 clears the fault. A non-digit or a missing digit is refused and returns false.
    ASSERT_TRUE(heater.control({"error", "0"}));
    EXPECT_DOUBLE_EQ(valueOf(heater.handle("T", 0), true), 25.0);
    EXPECT_FALSE(heater.control({"error", "x"}));
    EXPECT_FALSE(heater.control({"error"}));
}

TEST(BathModel, SilenceCountsCommandsOrLastsUntilLifted)
{
    BathModel bath(BathKind::Circulator);
    // A count silences that many commands, whatever they are, and then answers resume.
    ASSERT_TRUE(bath.control({"silence", "2"}));
    EXPECT_FALSE(bath.handle("I", 0));
    EXPECT_FALSE(bath.handle("T", 0));
    EXPECT_TRUE(bath.handle("T", 0));
    // Without a count the silence lasts until "silence 0". Negative counts and unknown control
    // words are refused.
    ASSERT_TRUE(bath.control({"silence"}));
    for (int i = 0; i < 50; ++i)
        ASSERT_FALSE(bath.handle("T", 0));
    ASSERT_TRUE(bath.control({"silence", "0"}));
    EXPECT_TRUE(bath.handle("T", 0));
    EXPECT_FALSE(bath.control({"silence", "-1"}));
    EXPECT_FALSE(bath.control({"boil"}));
}

TEST(BathModel, InstrumentRelaysTheBathAndReportsItsSample)
{
    kvtest::FakeClock clock;
    SimConfig cfg;
    cfg.timeScale = 0;
    SimInstrument sim(cfg, clock);
    // The bath starts at the config's sample temperature, so the first AWT reads 25.0.
    sim.setAccessory(std::make_unique<BathModel>(BathKind::Circulator, cfg.sampleTempC));
    // handleLine takes the line without its last character, so the framed command is chopped by
    // one.
    auto send = [&](const QByteArray &body) { return sim.handleLine(FrameCommand(body).chopped(1)); };
    // AW-prefixed commands are passed to the accessory, and its answer comes back wrapped as a
    // reply frame.
    EXPECT_EQ(send("AWT"), MakeReply("AWT02500"));
    send("AWRS0400C");
    send("AWRA1");
    // After 90 minutes of simulated time the sample has reached the 40 set point.
    sim.advance(90 * minute);
    EXPECT_NEAR(sim.accessory()->sampleTemperature(sim.simMs(), 25), 40, 0.05);
}

} // namespace
