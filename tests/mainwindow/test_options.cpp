// Options per instrument on a temporary settings file: defaults, save, restore, damaged values, and the
// options page.
#include "mainwindow/instrumentoptions.h"
#include "mainwindow/optionspage.h"
#include "widgets/numedit.h"
#include "widgets/timeedit.h"

#include <recordingdialogs.h>
#include <testenv.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

// What a restore asked of the window.
struct RecordingHooks : OptionsHooks {
    // Each override stores its arguments in a field below so a test can check what a restore asked
    // of the window. Most calls overwrite the earlier value, but unitCalls and styles append every
    // call and tuningOn counts its calls.
    void applyGeometry(const QString &bob, int index) override { geometry = {bob, index}; }
    void ToolPanelShowHide(bool checked) override { toolPanel = checked; }
    void MeasUnitChange(int tag, bool first) override { unitCalls << qMakePair(tag, first); }
    void setDashboardTemperature(double v) override { dashboardTemperature = v; }
    void showAccessory(bool autodetect, int index) override { accessory = {autodetect, index}; }
    void setGainLimit(int value) override { gainLimit = value; }
    void automaticTuningOn() override { ++tuningOn; }
    void SetAppStyle(int index, int isstart) override { styles << qMakePair(index, isstart); }
    void showInstanceName(const QString &text, int size, bool bold) override { name = {text, size, bold}; }

    // The fields start at values a restore is not expected to set ("?", -1, toolPanel true). That
    // way an untouched hook can be told from a real call: the defaults test expects toolPanel
    // false, which shows ToolPanelShowHide(false) was called.
    QPair<QString, int> geometry{"?", -1};
    bool toolPanel = true;
    QList<QPair<int, bool>> unitCalls;
    double dashboardTemperature = -1;
    QPair<bool, int> accessory{false, -1};
    int gainLimit = -1;
    int tuningOn = 0;
    QList<QPair<int, int>> styles;
    struct {
        QString text;
        int size = 0;
        bool bold = false;
    } name;
};

class OptionsTest : public ::testing::Test {
protected:
    // Marks the instrument as connected and gives it the serial number K1234567. stored() builds
    // its keys from the same serial, so the two must change together.
    OptionsTest()
    {
        st.vktconnected = true;
        st.currentMemRec.UnitSerNo = QStringLiteral("K1234567");
    }
    // A value of the instrument's store as written in the file.
    QString stored(const QString &section, const QString &id)
    {
        // Reads the file straight through QSettings in INI format, so a test sees each text
        // exactly as it was written. A key that was never written comes back as an empty string.
        QSettings ini(userSettingsPath(), QSettings::IniFormat);
        return ini.value(QStringLiteral("K1234567/") + section + QLatin1Char('/') + id).toString();
    }
    void put(const char *section, const char *id, const QString &text)
    {
        // Runs before every write. Because ASSERT_TRUE sits in a void helper, a failed save ends
        // only this helper; the calling test goes on running.
        settings.CreateNewRegIniFile(true, st.currentMemRec.UnitSerNo);
        ASSERT_TRUE(settings.SaveIniSettings(rtString, section, id, text));
    }

    // Members are built in the order they are declared. settings needs dialogs, and options needs
    // st, settings, dialogs and hooks, so all of these must stay declared above the members that
    // use them.
    TempEnv env;
    LocaleGuard locale{QStringLiteral("C")};
    SharedState st;
    RecordingDialogs dialogs;
    RegIniSettings settings{dialogs};
    RecordingHooks hooks;
    InstrumentOptions options{st, settings, dialogs, hooks};
};

TEST_F(OptionsTest, ANewInstrumentGetsTheDefaults)
{
    // Set on purpose so the test can check that a restore clears the flag again.
    st.optschanged = true;
    options.VKTsettingsAplication();
    const OptionValues &v = options.values();
    EXPECT_TRUE(v.cgs);
    EXPECT_TRUE(v.fahrenheit);
    EXPECT_TRUE(v.rpm);
    EXPECT_TRUE(v.autoDetect);
    EXPECT_TRUE(v.doStndby);
    EXPECT_EQ(v.stndbyTmpt, 25);
    EXPECT_TRUE(v.qtZeroTorque);
    EXPECT_EQ(v.qtSettleTime, "00:05");
    EXPECT_EQ(v.qtTmptTol, 2.0);
    EXPECT_EQ(v.sr[0], "511.00");
    EXPECT_EQ(v.sr[3], "40.00");
    EXPECT_EQ(v.xaxis, 8);
    EXPECT_EQ(v.y1axis, 5);
    EXPECT_EQ(v.y2axis, 2);
    EXPECT_EQ(v.timeUnit, 0);
    EXPECT_FALSE(v.showY2);
    EXPECT_FALSE(v.automaticPID);
    EXPECT_EQ(v.gainLimit, 23);
    EXPECT_TRUE(v.vktName.isEmpty());

    EXPECT_EQ(st.tmpt_units, QLatin1Char('F'));
    EXPECT_EQ(st.spd_units, "RPM");
    EXPECT_DOUBLE_EQ(st.def_tsetpoint, 77); // 25 degrees C in the displayed unit
    EXPECT_DOUBLE_EQ(hooks.dashboardTemperature, 77);
    // The stored gain limit of 23 reaches the shared state divided by 100, giving 0.23.
    EXPECT_DOUBLE_EQ(st.FastHeat.gainlimit, 0.23);
    EXPECT_TRUE(st.QkTestInfo.azero);
    EXPECT_EQ(st.QkTestInfo.azero_time, 5);
    EXPECT_EQ(st.pl_frame_units, "0:0:0");
    // The unit hook is called once with tag 1 and once with tag 2, both times with first set to
    // true.
    EXPECT_EQ(hooks.unitCalls, (QList<QPair<int, bool>>{{1, true}, {2, true}}));
    EXPECT_EQ(hooks.styles, (QList<QPair<int, int>>{{0, 1}}));
    EXPECT_FALSE(hooks.toolPanel);
    EXPECT_FALSE(st.optschanged);
    EXPECT_TRUE(options.fallbacks().isEmpty());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(OptionsTest, SaveAsksFirstAndWritesCLocaleTexts)
{
    options.VKTsettingsAplication();
    OptionValues &v = options.values();
    v.fahrenheit = false;
    v.stndbyTmpt = 30.5;
    v.qtTmptTol = 1.5;
    v.sr[1] = QString();
    v.style = 9;
    v.geometry = 2;
    v.geometryBob = QStringLiteral("B3");
    v.accIndex = 3; // no PID values with this accessory
    v.vktName = QStringLiteral("Lab 2");
    v.vktNameSize = 14;
    v.vktNameBold = true;
    st.optschanged = true;

    // Answering No makes the save return false. It keeps optschanged set and writes nothing, so
    // TmptUnits stays empty.
    dialogs.answers = {MsgButton::No};
    EXPECT_FALSE(options.act_saveoptionsExecute());
    EXPECT_TRUE(st.optschanged);
    EXPECT_TRUE(stored("Data Formats", "TmptUnits").isEmpty());

    // The Yes save runs under a German locale, which proves numbers are written with points
    // ("30.5", "1.5") whatever the desktop locale is.
    LocaleGuard de(QStringLiteral("de_DE"));
    dialogs.answers = {MsgButton::Yes};
    ASSERT_TRUE(options.act_saveoptionsExecute());
    EXPECT_EQ(dialogs.shown.last().text, "Do you wish to save Settings/Options?");
    EXPECT_EQ(dialogs.shown.last().buttons, MsgButton::Yes | MsgButton::No);
    EXPECT_FALSE(st.optschanged);
    EXPECT_EQ(stored("Data Formats", "TmptUnits"), "0");
    EXPECT_EQ(stored("Temperature Accessory", "StndbyTmpt"), "30.5");
    EXPECT_EQ(stored("QuickTest", "QTTmptTol"), "1.5");
    EXPECT_EQ(stored("Power Law", "Sr2"), "170"); // an empty box: its fill-in as written
    EXPECT_EQ(stored("Power Law", "Sr1"), "511.00");
    EXPECT_EQ(stored("Power Law", "Xaxis"), "8");
    // The name, its size and its bold flag are packed into one text separated by "|", with bold
    // written as 1.
    EXPECT_EQ(stored("Options", "VKTname"), "Lab 2|14|1");
    EXPECT_EQ(stored("Options", "Geometry"), "2");
    // Accessory 3 writes no PID keys at all.
    EXPECT_TRUE(stored("Power Law", "AutomaticPID").isEmpty());
    EXPECT_TRUE(stored("Power Law", "GainLimit").isEmpty());

    // Restored as saved.
    options.values() = OptionValues{};
    // Values are reset first, so everything checked below must come from the file. With fahrenheit
    // off, 30.5 reaches def_tsetpoint unchanged, unlike the defaults, where 25 became 77.
    options.VKTsettingsAplication();
    EXPECT_FALSE(options.values().fahrenheit);
    EXPECT_EQ(options.values().stndbyTmpt, 30.5);
    EXPECT_EQ(st.def_tsetpoint, 30.5);
    EXPECT_EQ(options.values().sr[1], "170");
    EXPECT_EQ(hooks.geometry, qMakePair(QStringLiteral("B3"), 2));
    EXPECT_EQ(hooks.name.text, "Lab 2");
    EXPECT_EQ(hooks.name.size, 14);
    EXPECT_TRUE(hooks.name.bold);
    EXPECT_EQ(hooks.styles.last(), qMakePair(9, 1));
}

TEST_F(OptionsTest, PidValuesAreWrittenOnlyForTheHeaterWithPid)
{
    options.VKTsettingsAplication();
    options.values().accIndex = 4;
    options.values().gainLimit = 40;
    st.AutomaticPIDtune = true;
    // The default answer replies Yes to each save's question, so no list of answers has to be
    // queued.
    dialogs.defaultAnswer = MsgButton::Yes;
    ASSERT_TRUE(options.act_saveoptionsExecute());
    EXPECT_EQ(stored("Power Law", "AutomaticPID"), "1");
    EXPECT_EQ(stored("Power Law", "GainLimit"), "40");

    // Saving with accessory 3 neither writes 60 nor removes the key, so the GainLimit of 40
    // written before stays in the file.
    options.values().accIndex = 3;
    options.values().gainLimit = 60;
    ASSERT_TRUE(options.act_saveoptionsExecute());
    EXPECT_EQ(stored("Power Law", "GainLimit"), "40");

    // Restoring with AutomaticPID "1" and GainLimit "40" stored sends 40 to setGainLimit and calls
    // automaticTuningOn exactly once.
    options.VKTsettingsAplication();
    EXPECT_EQ(hooks.gainLimit, 40);
    EXPECT_EQ(hooks.tuningOn, 1);
}

TEST_F(OptionsTest, DamagedValuesFallBackAndTheRestStillRestores)
{
    put("Options", "Style", QStringLiteral("zz"));
    put("Options", "VKTname", QStringLiteral("Lab|big|1"));
    put("Temperature Accessory", "StndbyTmpt", QStringLiteral("abc"));
    put("QuickTest", "QTTmptTol", QStringLiteral(""));
    put("Power Law", "Sr1", QStringLiteral("fast"));
    put("Power Law", "Sr2", QStringLiteral(""));
    put("Power Law", "GainLimit", QStringLiteral("500"));
    put("Power Law", "Tunits", QStringLiteral("2"));  // the list has °C and °F only
    put("Power Law", "Y2axis", QStringLiteral("8")); // the second Y list has no "Time"
    // Good values after the damaged ones.
    put("Power Law", "Sr3", QStringLiteral("120.00"));
    put("Power Law", "Xaxis", QStringLiteral("3"));
    put("Power Law", "TimeUnit", QStringLiteral("2"));
    put("Data Formats", "TmptUnits", QStringLiteral("0"));
    put("QuickTest", "QTSettleTime", QStringLiteral("01:30"));

    options.VKTsettingsAplication();
    const OptionValues &v = options.values();
    // The unreadable "zz" becomes style 0, yet Options/Style does not appear in fallbacks. The
    // same holds for the empty Sr2, which gets its fill-in.
    EXPECT_EQ(v.style, 0);
    // In "Lab|big|1" the text and the bold flag are kept, and only the unreadable size falls back
    // to 12.
    EXPECT_EQ(v.vktName, "Lab");
    EXPECT_EQ(v.vktNameSize, 12);
    EXPECT_TRUE(v.vktNameBold);
    EXPECT_EQ(v.stndbyTmpt, 25);
    EXPECT_EQ(st.def_tsetpoint, 25);
    EXPECT_EQ(v.qtTmptTol, 2.0);
    EXPECT_EQ(v.sr[0], "511.00");  // unreadable: the default
    EXPECT_EQ(v.sr[1], "170");     // empty: the fill-in
    EXPECT_EQ(v.sr[2], "120.00");
    // 500 is refused and replaced by the default 23, which reaches FastHeat as 0.23.
    EXPECT_EQ(v.gainLimit, 23);
    EXPECT_DOUBLE_EQ(st.FastHeat.gainlimit, 0.23);
    EXPECT_EQ(v.xaxis, 3);
    EXPECT_EQ(v.tunits, 0);
    EXPECT_EQ(st.units.new_tunits, TemperatureUnits::C);
    EXPECT_EQ(v.y2axis, 2);
    // TimeUnit 2 sets time_divisor to 3600.
    EXPECT_EQ(st.time_divisor, 3600);
    EXPECT_EQ(st.tmpt_units, QLatin1Char('C'));
    // "01:30" is read as minutes and seconds: 1 × 60 + 30 = 90.
    EXPECT_EQ(st.QkTestInfo.azero_time, 90);
    // The fallbacks list names the seven keys in this order, which is not the order they were put
    // in (GainLimit comes last).
    EXPECT_EQ(options.fallbacks(),
              (QStringList{"Options/VKTname", "Temperature Accessory/StndbyTmpt", "QuickTest/QTTmptTol", "Power Law/Sr1",
                           "Power Law/Tunits", "Power Law/Y2axis", "Power Law/GainLimit"}));
    // Damaged values are only recorded; no box is shown for them.
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(OptionsTest, UnsavedChangesAreDroppedWhenAnotherInstrumentIsIdentified)
{
    options.VKTsettingsAplication();
    options.values().cgs = false;
    st.optschanged = true;
    // After the serial changes, the restore loads defaults for K7654321. The unsaved cgs=false is
    // dropped without a question being asked.
    st.currentMemRec.UnitSerNo = QStringLiteral("K7654321");
    options.VKTsettingsAplication();
    EXPECT_TRUE(options.values().cgs);
    EXPECT_FALSE(st.optschanged);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(OptionsTest, OptionHandlers)
{
    // 95 is above the limit, so it is clamped to 80 and the hint names the limit.
    const auto r = options.edt_deftempChange(QStringLiteral("95"));
    EXPECT_TRUE(r.clamped);
    EXPECT_EQ(r.hint, "Bath default temperature can't exceed 80°C .");
    EXPECT_EQ(options.values().stndbyTmpt, 80);
    // 60 lies within the limit, so the plain hint comes back.
    EXPECT_EQ(options.edt_deftempChange(QStringLiteral("60")).hint, "Bath default set temperature .");

    options.edt_zeroaftrrampChange(QStringLiteral("02:10"));
    // "02:10" gives 2 × 60 + 10 = 130.
    EXPECT_EQ(st.QkTestInfo.azero_time, 130);

    options.AeroButton2Click(QStringLiteral("Bench A"), QStringLiteral("14"), true);
    options.AeroButton2Click(QStringLiteral("Bench A"), QStringLiteral("14"), false); // bold stays
    EXPECT_EQ(InstrumentOptions::vktNameText(options.values().vktName, options.values().vktNameSize,
                                             options.values().vktNameBold),
              "Bench A|14|1");

    QStringList pieces;
    // Adjacent separators produce an empty piece, and a space inside a piece is kept.
    InstrumentOptions::Split(QLatin1Char('|'), QStringLiteral("a b||c"), pieces);
    EXPECT_EQ(pieces, (QStringList{"a b", "", "c"}));
}

TEST_F(OptionsTest, PageOnAGermanDesktopTypesCommasAndTheFileGetsPoints)
{
    LocaleGuard de(QStringLiteral("de_DE"));
    options.VKTsettingsAplication();
    OptionsPage page(options, hooks);
    page.showValues();
    // Under the German locale the page shows the tolerance of 2.0 with a comma.
    EXPECT_EQ(page.edt_tmpttol->displayText().trimmed(), "2,0");

    // The box is cleared, focused and given a cursor at 0, so the keystrokes below arrive as a
    // user's typing would.
    page.edt_tmpttol->clear();
    page.edt_tmpttol->setFocus();
    page.edt_tmpttol->setCursorPosition(0);
    QTest::keyClicks(page.edt_tmpttol, QStringLiteral("1,5"));
    page.edt_deftemp->setText(QStringLiteral("95"));
    // Setting 95 as text clamps the value to 80 and puts the clamp hint into the label.
    EXPECT_EQ(page.edt_deftemp->value(), 80);
    EXPECT_EQ(page.lbl_deftemphint->text(), "Bath default temperature can't exceed 80°C .");

    dialogs.answers = {MsgButton::Yes};
    // The save writes the typed "1,5" as "1.5" and the clamped standby temperature as "80.0", both
    // with points.
    page.act_saveoptions->click();
    EXPECT_EQ(stored("QuickTest", "QTTmptTol"), "1.5");
    EXPECT_EQ(stored("Temperature Accessory", "StndbyTmpt"), "80.0");

    // The size and the name are only picked here; btn_setname is what applies them to the instance
    // label.
    page.cb_namesize->setCurrentText(QStringLiteral("16"));
    page.edt_vktname->setText(QStringLiteral("Line 3"));
    page.btn_setname->click();
    EXPECT_EQ(page.lbl_instance->text(), "Line 3");
    EXPECT_EQ(page.lbl_instance->font().pointSize(), 16);
}

} // namespace
