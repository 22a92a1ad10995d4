// The dashboard and the display-unit handlers, offscreen, without an instrument.
#include "core/livetemperatures.h"
#include "instrument/livedecode.h"
#include "instrument/vktcomms.h"
#include "mainwindow/dashboard.h"
#include "mainwindow/displayunits.h"
#include "widgets/numedit.h"

#include <recordingdialogs.h>
#include <recordingdispatcher.h>
#include <testenv.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

// Each test gets a dashboard built over a fresh SharedState, with recording dialogs and a
// recording dispatcher, so a test reads back what the dashboard wrote to the state, asked the
// user, or posted as a window message, with no instrument attached.
class DashboardTest : public ::testing::Test {
protected:
    // The body runs only after every member, dash included, has been constructed, so these values
    // are what later calls read, not what the dashboard saw when it was built.
    DashboardTest()
    {
        st.tmpt_units = QLatin1Char('C');
        st.spd_units = QStringLiteral("RPM");
        st.def_tsetpoint = 25;
    }
    // Clearing before setting leaves no earlier entry in the box, so the typed text is all it
    // holds.
    void setBox(TNumEdit *box, const QString &text)
    {
        box->clear();
        box->setText(text);
    }
    // Hands back the frames waiting in the transmit buffer and empties it, so each check sees only
    // the frames queued since the previous call.
    QList<QByteArray> queued()
    {
        const QList<QByteArray> out = st.transmit_buffer.frames();
        st.transmit_buffer.clear();
        return out;
    }

    // Declared first, so the C locale is in force before the dashboard exists and numbers come out
    // with a dot; the German test puts a second guard on top of it.
    LocaleGuard locale{QStringLiteral("C")};
    SharedState st;
    RecordingDialogs dialogs;
    RecordingDispatcher dispatcher;
    // Declared last because it takes st, dialogs and dispatcher by reference, and members are
    // built in declaration order.
    Tfram_dashboard dash{st, dialogs, dispatcher};
};

TEST_F(DashboardTest, LiveValuesAreShownWithTheirDecimalsAndTorqueLimits)
{
    // 50.04 shows one decimal, 103.0 is still shown while 103.1 shows EEEE, so the upper limit
    // lies between those two; a negative torque shows bars.
    const struct {
        double torque;
        const char *shown;
    } torques[] = {{50.04, "50.0"}, {103.1, "EEEE"}, {-10.5, "----"}, {103.0, "103.0"}};
    // These are set once before the loop and checked after its last display: index 2 is speed, 3
    // temperature, 4 pressure, 5 viscosity, 7 shear rate.
    st.livedata[2] = 100.04;
    st.livedata[3] = 25.26;
    st.livedata[4] = 14.6;
    st.livedata[5] = 1234.56;
    st.livedata[6] = 55.55;
    st.livedata[7] = 170.26;
    for (const auto &t : torques) {
        st.livedata[1] = t.torque;
        dash.DisplayLiveData();
        EXPECT_EQ(dash.smthlbl_torq->text(), t.shown) << t.torque;
    }
    EXPECT_EQ(dash.smthlbl_speed->text(), "100.0");
    EXPECT_EQ(dash.smthlbl_tmpt->text(), "25.3");
    // Pressure is shown without decimals: 14.6 becomes 15.
    EXPECT_EQ(dash.smthlbl_press->text(), "15");
    EXPECT_EQ(dash.smthlbl_visc->text(), "1234.6");
    EXPECT_EQ(dash.smthlbl_srate->text(), "170.3");
    // No bath: both bath values show bars; with one, its values as delivered.
    EXPECT_EQ(dash.smthlbl_bathtmpt->text(), "----");
    EXPECT_EQ(dash.smthlbl_bathstpt->text(), "----");
    // Only with a bath connected are livedata[8] and [9] shown; 80 is shown with one decimal as
    // 80.0.
    st.AccInfo.acc_connected = true;
    st.livedata[8] = 77.04;
    st.livedata[9] = 80;
    dash.DisplayLiveData();
    EXPECT_EQ(dash.smthlbl_bathtmpt->text(), "77.0");
    EXPECT_EQ(dash.smthlbl_bathstpt->text(), "80.0");

    dash.ClearDashBoard();
    EXPECT_TRUE(dash.smthlbl_torq->text().isEmpty());
    EXPECT_TRUE(dash.smthlbl_bathstpt->text().isEmpty());
}

// 25 °C is shown as 77.0 (25 × 9/5 + 32), while livedata[3] and the value that would be stored
// stay at 25; the second display checks that a value already converted is not converted again.
TEST_F(DashboardTest, FahrenheitIsShownWithoutChangingTheRecord)
{
    st.tmpt_units = QLatin1Char('F');
    st.livedata[3] = 25.0;
    dash.DisplayLiveData();
    EXPECT_EQ(dash.smthlbl_tmpt->text(), "77.0");
    EXPECT_EQ(st.livedata[3], 25.0);
    EXPECT_EQ(StoredSampleTemperature(st), 25.0);
    // Shown twice, still the same.
    dash.DisplayLiveData();
    EXPECT_EQ(dash.smthlbl_tmpt->text(), "77.0");
}

TEST_F(DashboardTest, GermanDesktopShowsCommas)
{
    // The German guard overrides the fixture's C locale for this test only, so 12.5 is shown as
    // 12,5.
    LocaleGuard de(QStringLiteral("de_DE"));
    st.livedata[2] = 12.5;
    dash.DisplayLiveData();
    EXPECT_EQ(dash.smthlbl_speed->text(), "12,5");
}

// The set-speed button queues two frames and stores the speed; stop queues its own pair, sets the
// speed back to 0 and puts 0 in the entry box.
TEST_F(DashboardTest, SpeedEntryQueuesTheSpeedFrames)
{
    setBox(dash.advedtbtn_rpm, QStringLiteral("100.0"));
    dash.advedtbtn_rpm_btn->click();
    EXPECT_EQ(st.curr_rpm, 100);
    EXPECT_EQ(queued(), (QList<QByteArray>{"PW1116F90000111BE\r", "GO6A\r"}));

    dash.btn_stoprpm->click();
    EXPECT_EQ(st.curr_rpm, 0);
    EXPECT_EQ(queued(), (QList<QByteArray>{"PW0000090000101DE\r", "GO6A\r"}));
    EXPECT_EQ(dash.advedtbtn_rpm->value(), 0.0);
}

// In shear-rate mode a bob whose constant is 0 is refused by name, and nothing is queued or
// stored; once the constant is 0.5 the expected speed comes from SRateToRPM on the same 100 and
// 0.5, so the test does not restate the conversion.
TEST_F(DashboardTest, ShearRateEntryNeedsABobWithAShearRateConstant)
{
    st.spd_units = QStringLiteral("SR");
    st.geometry.bob = QStringLiteral("B9");
    st.geometry.src = 0;
    setBox(dash.advedtbtn_rpm, QStringLiteral("100.0"));
    dash.advedtbtn_rpmClickBtn(1);
    EXPECT_EQ(dialogs.texts(), QStringList{noShearRateConstantText("B9")});
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(st.curr_rpm, 0);

    st.geometry.src = 0.5f;
    dash.advedtbtn_rpmClickBtn(1);
    double rpm = 0;
    QString text;
    ASSERT_TRUE(SRateToRPM(100, 0.5, rpm, text));
    EXPECT_EQ(st.curr_rpm, rpm);
    EXPECT_EQ(queued().size(), 2);
}

TEST_F(DashboardTest, AnEntryThatIsNotANumberSendsNothing)
{
    setBox(dash.advedtbtn_tmpt, QStringLiteral("-"));
    dash.advedtbtn_tmpt_btn->click();
    EXPECT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().first().contains("is not a valid floating point value"));
    EXPECT_TRUE(dispatcher.sent.isEmpty());
}

// The set-point button stores the temperature and posts wm_gototmpt; standby goes back to
// def_tsetpoint (25, set in the constructor), posts a second time and shows 25.0 in the entry box.
TEST_F(DashboardTest, TemperatureAndStandbySendTheWindowMessage)
{
    setBox(dash.advedtbtn_tmpt, QStringLiteral("30.5"));
    dash.advedtbtn_tmpt_btn->click();
    EXPECT_EQ(st.curr_temperature, 30.5);
    EXPECT_EQ(dispatcher.count(wm_gototmpt), 1);

    dash.btn_stoptmpt->click();
    EXPECT_EQ(st.curr_temperature, 25);
    EXPECT_EQ(dispatcher.count(wm_gototmpt), 2);
    EXPECT_EQ(dash.advedtbtn_tmpt->displayText().trimmed(), "25.0");
}

// With a scale of 0.5 and no offset, raw 30 reads as 15 psi: zero takes 15 as the offset and the
// low limit, and default restores offset 0 and low limit -10.
TEST_F(DashboardTest, PressureBaselines)
{
    st.currentMemRec.PSIscale = 0.5f;
    st.currentMemRec.PSIOff = 0;
    st.liveadc[3] = 30; // 15 psi
    dash.RadioButton_zeroPress->click();
    EXPECT_EQ(st.pressure_offset, 15);
    EXPECT_EQ(st.pressure_limitLow, 15);
    dash.RadioButton_defPres->click();
    EXPECT_EQ(st.pressure_offset, 0);
    EXPECT_EQ(st.pressure_limitLow, -10);

    // The custom value needs "Cust. Pressure" checked and a value above 0.
    setBox(dash.AdvEditBtn_custPress, QStringLiteral("14.7"));
    // The custom value is ignored while the custom button is unchecked, and so is 0.0 once it is
    // checked.
    dash.AdvEditBtn_custPress_btn->click();
    EXPECT_EQ(st.pressure_offset, 0);
    dash.RadioButton_custPress->click();
    EXPECT_EQ(st.pressure_offset, 0);
    setBox(dash.AdvEditBtn_custPress, QStringLiteral("0.0"));
    dash.AdvEditBtn_custPress_btn->click();
    EXPECT_EQ(st.pressure_offset, 0);
    setBox(dash.AdvEditBtn_custPress, QStringLiteral("14.7"));
    dash.AdvEditBtn_custPress_btn->click();
    // Once the custom button is checked, 14.7 is taken: the 15 psi reading less 14.7 gives an
    // offset of 0.3.
    EXPECT_NEAR(st.pressure_offset, 0.3, 1e-4);
    EXPECT_EQ(st.pressure_limitLow, 15);
}

TEST_F(DashboardTest, TorqueZeroTakesTheLastRawTorque)
{
    st.currentMemRec.TqScale = 0.01f;
    st.liveadc[1] = 123;
    // 123 × 0.01 is 1.23, yet the stored offset is 1.2, so the zero keeps one decimal.
    dash.tqzero_btn->click();
    EXPECT_DOUBLE_EQ(st.zero_offset, 1.2);
}

TEST_F(DashboardTest, AutomaticTuningSwitchSetsTheHeaterRecord)
{
    // Automatic tuning sets gain limit 100 % (1.0), epsilon 0.9 and D 0.5, and locks the P entry.
    dash.AdvSmoothSlider1->setValue(1);
    EXPECT_TRUE(st.AutomaticPIDtune);
    EXPECT_EQ(dash.Gainlimit_spin->value(), 100);
    EXPECT_DOUBLE_EQ(st.FastHeat.gainlimit, 1.0);
    EXPECT_DOUBLE_EQ(st.FastHeat.epsilon, 0.9);
    EXPECT_FLOAT_EQ(st.FastHeat.Dcoeff, 0.5f);
    EXPECT_FALSE(dash.P_SpinEdit->isEnabled());

    // Manual tuning puts the slider at 23 (gain limit 0.23), epsilon 0.7 and P 7, and unlocks P;
    // the P label mirrors the P spin box.
    dash.AdvSmoothSlider1->setValue(0);
    EXPECT_FALSE(st.AutomaticPIDtune);
    EXPECT_EQ(dash.Gainlimit_Slide->value(), 23);
    EXPECT_DOUBLE_EQ(st.FastHeat.gainlimit, 0.23);
    EXPECT_DOUBLE_EQ(st.FastHeat.epsilon, 0.7);
    EXPECT_FLOAT_EQ(st.FastHeat.Dcoeff, 0.5f);
    EXPECT_FLOAT_EQ(st.FastHeat.Pcoeff, 7.0f);
    EXPECT_TRUE(dash.P_SpinEdit->isEnabled());
    EXPECT_EQ(dash.PVal_lbl->text(), dash.P_SpinEdit->text());

    // The spin box and the slider follow each other, and gainlimit is their value divided by 100:
    // 40 gives 0.4.
    dash.Gainlimit_spin->setValue(40);
    EXPECT_EQ(dash.Gainlimit_Slide->value(), 40);
    EXPECT_DOUBLE_EQ(st.FastHeat.gainlimit, 0.4);
}

// Clicking one toggle checks the others and opens the entry column; clicking another unchecks them
// all and closes it, with entryColumnChanged emitted once for each change.
TEST_F(DashboardTest, ToggleButtonsShareOneStateAndOpenTheEntryColumn)
{
    QList<bool> announced;
    QObject::connect(&dash, &Tfram_dashboard::entryColumnChanged, [&](bool shown) { announced << shown; });
    dash.tmpt_btn->click();
    EXPECT_TRUE(dash.rpm_btn->isChecked());
    EXPECT_TRUE(dash.prsrZero_btn->isChecked());
    EXPECT_TRUE(dash.entryColumnShown());
    dash.rpm_btn->click();
    EXPECT_FALSE(dash.tmpt_btn->isChecked());
    EXPECT_FALSE(dash.entryColumnShown());
    EXPECT_EQ(announced, (QList<bool>{true, false}));
}

// A light stays off until SetLED turns it on, and turning one on leaves the others off.
TEST_F(DashboardTest, LightsAreRedUntilSwitchedOn)
{
    EXPECT_FALSE(dash.ledOn(Tfram_dashboard::Light::Instrument));
    dash.SetLED(Tfram_dashboard::Light::Instrument, true);
    EXPECT_TRUE(dash.ledOn(Tfram_dashboard::Light::Instrument));
    EXPECT_FALSE(dash.ledOn(Tfram_dashboard::Light::Bath));
}

// ---- display units ----

class UnitsTest : public DashboardTest {
protected:
    // Declared in the derived class, so it is built after the dashboard and state it takes by
    // reference.
    DisplayUnits units{st, dispatcher, dash};
};

TEST_F(UnitsTest, TemperatureUnitConvertsTheSetPointsBothWays)
{
    st.tmpt_units = QLatin1Char('C');
    dash.advedtbtn_tmpt->setValue(25);
    QList<int> plUnit;
    units.setPowerLawTemperatureUnit = [&](int i) { plUnit << i; };

    // Button 2 pressed turns the unit to °F: the default set point and the entry both go from 25
    // to 77, the labels read °F, the options are marked changed, and with no bath nothing is
    // dispatched.
    units.MeasUnitChange(2, true);
    EXPECT_EQ(st.tmpt_units, QLatin1Char('F'));
    EXPECT_DOUBLE_EQ(st.def_tsetpoint, 77);
    EXPECT_EQ(dash.advedtbtn_tmpt->value(), 77);
    EXPECT_EQ(dash.tmptlabel1->text(), "°F");
    EXPECT_EQ(st.units.new_tunits, TemperatureUnits::F);
    EXPECT_TRUE(st.optschanged);
    EXPECT_TRUE(dispatcher.sent.isEmpty()); // no bath

    // Released, it turns both back from 77 to 25; the power-law callback gets 1 for °F and then 0
    // for °C.
    units.MeasUnitChange(2, false);
    EXPECT_DOUBLE_EQ(st.def_tsetpoint, 25);
    EXPECT_EQ(dash.advedtbtn_tmpt->value(), 25);
    EXPECT_EQ(dash.tmptlabel3->text(), "°C");
    EXPECT_EQ(plUnit, (QList<int>{1, 0}));
}

TEST_F(UnitsTest, TheCheckedButtonAgainChangesNothingButMarksTheOptions)
{
    st.tmpt_units = QLatin1Char('F');
    st.def_tsetpoint = 77;
    // Pressing the unit already chosen converts nothing, so 77 stays 77, but the options are still
    // marked changed.
    units.MeasUnitChange(2, true);
    EXPECT_EQ(st.def_tsetpoint, 77);
    EXPECT_TRUE(st.optschanged);

    st.optschanged = false;
    // While zkstarting is set, choosing SI units relabels viscosity and stress but does not mark
    // the options changed.
    st.zkstarting = true;
    units.MeasUnitChange(1, false);
    EXPECT_FALSE(st.optschanged);
    EXPECT_EQ(st.meas_units, "SI");
    EXPECT_EQ(dash.visclabel->text(), "mPas");
    EXPECT_EQ(dash.stresslabel->text(), "N/m²");
}

TEST_F(UnitsTest, WithABathTheConvertedTargetIsSentAgain)
{
    st.AccInfo.acc_connected = true;
    st.curr_temperature = 30;
    // The handler checks at the moment the message is sent that the target has already become 86
    // °F (30 × 9/5 + 32), so the conversion happens before the bath is told.
    dispatcher.handler = [&](int msg, qintptr, qintptr) {
        EXPECT_EQ(msg, wm_gototmpt);
        EXPECT_DOUBLE_EQ(st.curr_temperature, 86);
        return qintptr(0);
    };
    units.MeasUnitChange(2, true);
    EXPECT_EQ(dispatcher.count(wm_gototmpt), 1);
}

TEST_F(UnitsTest, SpeedEntryModeFollowsTheButton)
{
    // Button 3 switches speed entry between shear rate (SR) and RPM.
    units.MeasUnitChange(3, true);
    EXPECT_EQ(st.spd_units, "SR");
    units.MeasUnitChange(3, false);
    EXPECT_EQ(st.spd_units, "RPM");
}

} // namespace
