// The KESTUN command table, the editor's limits, the program check and the legacy program files.
#include "core/globalvars.h"
#include "core/numtext.h"
#include "testdef/kestuncmds.h"
#include "testdef/kestunprogram.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Builds the path from the KV_SOURCE_DIR environment variable, so an unset variable gives a path
// rooted at "/tests".
QString fixture(const char *name)
{
    return qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tests/fixtures/kestun/") + QString::fromUtf8(name);
}

TEST(KestunTable, LooksUpCommandsByNameIgnoringCaseButNotBlanks)
{
    // Bath row 0; command lookup by name is the same on either row.
    const KestunTable t(0);
    const struct {
        const char *text;
        int index;
    } cases[] = {{"wti", 1}, {"Wti", 1}, {"WTI", 1}, {" WTI", 18}, {"WTI ", 18}, {"", 18},
                 {"NUL", 18}, {"XYZ", 18}, {"ple", 17}, {"lsc", 14}};
    // A match ignores case but not blanks. A padded name, an empty one, "NUL" and any unknown text
    // all give 18, so that index means no match here.
    for (const auto &c : cases)
        EXPECT_EQ(t.GetKestinRecordIndex(QString::fromUtf8(c.text)), c.index) << c.text;
    // Indexes past either end, including negative ones, give the NUL record instead of failing,
    // just as index 0 does.
    EXPECT_EQ(t.GetKestinRecord(0).BCmd, QStringLiteral("NUL"));
    EXPECT_EQ(t.GetKestinRecord(19).BCmd, QStringLiteral("NUL"));
    EXPECT_EQ(t.GetKestinRecord(-4).BCmd, QStringLiteral("NUL"));
    // GetNumberKestinCmds is static and counts from the table's start, so index 18 sits one past
    // the commands in the name lookup above.
    EXPECT_EQ(KestunTable::GetNumberKestinCmds(), 18);
}

TEST(KestunTable, TemperatureCommandsFollowTheBathRow)
{
    // On bath row 1 the two temperature records (8 and 9) take one parameter with multiplier 1 and
    // share one port command.
    KestunTable t(1);
    const KznRecord &stm = t.GetKestinRecord(8);
    EXPECT_EQ(stm.BParamCount, 1);
    EXPECT_EQ(stm.BMultiplier, 1);
    EXPECT_EQ(stm.BPortCmd, QStringLiteral("AWSS%1.2f\rAWRS\r"));
    EXPECT_EQ(t.GetKestinRecord(9).BPortCmd, stm.BPortCmd);
    const KznRecord wtiBefore = t.GetKestinRecord(1);

    // InitKESTUNCmds rebuilds the table in place for another row. Row 0 gives the temperature
    // records a second parameter and a multiplier of 10.
    t.InitKESTUNCmds(0);
    EXPECT_EQ(t.GetKestinRecord(8).BParamCount, 2);
    EXPECT_EQ(t.GetKestinRecord(8).BMultiplier, 10);
    EXPECT_EQ(t.GetKestinRecord(8).BPortCmd, QStringLiteral("AWRM%4.4d%1s\rAWRS%4.4d%1s\rAWS\r"));
    // Only the temperature records change with the row; WTI's execute text is the same as before
    // the switch.
    EXPECT_EQ(t.GetKestinRecord(1).BExecuteText, wtiBefore.BExecuteText);

    // A negative row is read as row 0, as bathRow() shows.
    t.InitKESTUNCmds(-3);
    EXPECT_EQ(t.bathRow(), 0);
    EXPECT_EQ(t.GetKestinRecord(9).BParamCount, 2);
    // KznCommands(row) gives the same temperature records as a KestunTable built for that row.
    EXPECT_EQ(KznCommands(1).GetKestinRecord(8).BParamCount, 1);
    EXPECT_EQ(KznCommands(0).GetKestinRecord(8).BParamCount, 2);
}

TEST(KestunTable, MasksUseTheLocaleSeparatorAndTellHowAParameterIsRead)
{
    // makeKestunMasks writes the given decimal separator into the number masks. The ramp mask has
    // no fraction, so it stays the same.
    const KestunMasks comma = makeKestunMasks(QLatin1Char(','));
    EXPECT_EQ(comma.gennum_form, QStringLiteral("9999,99;1; "));
    EXPECT_EQ(comma.ngennum_form, QStringLiteral("#999,99;1; "));
    EXPECT_EQ(comma.tmptramp_form, QStringLiteral("999;1; "));
    const KestunTable t(0, comma);
    const struct {
        const char *cmd;
        ParamForm p1, p2;
    } cases[] = {{"WTI", ParamForm::Hours, ParamForm::None},  {"DCI", ParamForm::Minutes, ParamForm::None},
                 {"SSN", ParamForm::Number, ParamForm::Ramp}, {"STM", ParamForm::Number, ParamForm::Ramp},
                 {"WDP", ParamForm::Number, ParamForm::None}, {"SZR", ParamForm::None, ParamForm::None}};
    // paramForm classifies a parameter's format mask against the same masks. WTI is read as hours
    // (hh:mm:ss), DCI as minutes (mm:ss), SSN and STM as a number plus a ramp, and SZR takes
    // nothing.
    for (const auto &c : cases) {
        const KznRecord &r = t.record(QString::fromUtf8(c.cmd));
        EXPECT_EQ(paramForm(r.BParamFmt1, comma), c.p1) << c.cmd;
        EXPECT_EQ(paramForm(r.BParamFmt2, comma), c.p2) << c.cmd;
    }
}

TEST(KestunTable, CommandListGroupsTheSeventeenCommandsByCategory)
{
    // Four groups with 5, 5, 5 and 2 commands make the seventeen. The expected strings fix both
    // the group order and the order of commands within each group.
    const auto groups = kestunCommandGroups(KestunTable(0));
    ASSERT_EQ(groups.size(), 4u);
    QStringList seen;
    for (const auto &g : groups) {
        QStringList cmds;
        for (int i : g.indexes)
            cmds << KestunTable(0).GetKestinRecord(i).BCmd;
        seen << g.category + QLatin1Char(':') + cmds.join(QLatin1Char(','));
    }
    EXPECT_EQ(seen, QStringList({"WAIT:WTI,WPT,WTP,WTS,WDP", "SET:SSN,SSI,STM,STI,SZR", "DATA:DCI,DSP,DSD,PLS,PLE", "LOOP:LSC,LEC"}));
}

// Every command with limits: its lowest and highest values stay, one beyond either is held at it.
TEST(KestunLimits, EachLimitedCommandKeepsItsRangeAndHoldsValuesBeyondIt)
{
    // Both bath rows are checked because the temperature limits differ between them.
    for (int bath : {0, 1}) {
        const KestunTable t(bath);
        int limited = 0;
        // Index 0 is the NUL record, so the loop covers only the seventeen real commands.
        for (int i = 1; i < 18; ++i) {
            const KznRecord &r = t.GetKestinRecord(i);
            if (!r.hasLimits()) {
                // A command without limits only loses its outer blanks; its text is not held to
                // any range.
                EXPECT_EQ(limitParamText(r, QStringLiteral(" 99999 ")), QStringLiteral("99999")) << r.BCmd.toStdString();
                continue;
            }
            ++limited;
            // Each bound is written with toCText and then fed back through limitParamText, so the
            // comparison uses the same text form the limiter returns.
            const QString lo = toCText(r.lowValue()), hi = toCText(r.highValue());
            SCOPED_TRACE(r.BCmd.toStdString() + " bath " + std::to_string(bath));
            EXPECT_EQ(limitParamText(r, lo), lo);
            EXPECT_EQ(limitParamText(r, hi), hi);
            // One below the low bound and half above the high bound are each held at that bound.
            // The half also checks that fractions are compared and not cut off.
            EXPECT_EQ(limitParamText(r, toCText(r.lowValue() - 1)), lo);
            EXPECT_EQ(limitParamText(r, toCText(r.highValue() + 0.5)), hi);
        }
        // Exactly nine of the seventeen commands carry limits, on each row.
        EXPECT_EQ(limited, 9);
    }
}

TEST(KestunLimits, TheEditorsExamples)
{
    // Row 1 is used only to show that STM's low bound differs from row 0.
    const KestunTable row0(0), row1(1);
    const struct {
        const KestunTable &t;
        const char *cmd, *typed, *kept;
    } cases[] = {
        {row0, "SSN", "1500", "1000"},   {row0, "WPT", "120.5", "100"},  {row0, "WPT", "12,5", "12.5"},
        {row0, "SSI", "-20", "-20"},     {row0, "SSI", "-1500", "-1000"}, {row0, "STM", "-250", "-200"},
        {row1, "STM", "-250", "-250"},   {row0, "WDP", "0", "1"},        {row0, "SSN", " 1 00 ", "100"},
        {row0, "SSN", "fast", "0"},      {row0, "WTI", "00:00:05", "00:00:05"}, {row0, "DCI", " 00:05 ", "00:05"},
        {row0, "LSC", "2000", "1000"},   {row0, "WTS", "-3", "0"},
    };
    // Taken together, the cases show limitParamText holding values at the nearest bound. It reads
    // a decimal comma as a point, drops inner blanks (" 1 00 " becomes "100"), turns text that is
    // not a number into "0", and trims time texts but otherwise keeps them.
    for (const auto &c : cases)
        EXPECT_EQ(limitParamText(c.t.record(QString::fromUtf8(c.cmd)), QString::fromUtf8(c.typed)), QString::fromUtf8(c.kept))
            << c.cmd << " " << c.typed;
}

TEST(KestunTimes, DataIntervalsReadTheirTenthsAndDurationsTheirFields)
{
    // intervalMs reads mm:ss with an optional tenth after a point or a comma. For example
    // "01:05,5" is 60 + 5 seconds plus 500 ms, which gives 65500.
    EXPECT_EQ(intervalMs(QStringLiteral("00:05.5")), 5500);
    EXPECT_EQ(intervalMs(QStringLiteral("01:05,5")), 65500);
    EXPECT_EQ(intervalMs(QStringLiteral("00:00")), 0);
    EXPECT_EQ(intervalMs(QStringLiteral("2:03")), 123000);
    // Three fields or non-digits give an empty result, not zero.
    EXPECT_FALSE(intervalMs(QStringLiteral("1:02:03")));
    EXPECT_FALSE(intervalMs(QStringLiteral("ab:cd")));
    // durationSeconds reads hh:mm:ss or mm:ss. For example "1:02:03" is 3600 + 120 + 3 = 3723, and
    // the two fields of "05:00" are minutes and seconds, giving 300.
    EXPECT_EQ(durationSeconds(QStringLiteral("1:02:03")), 3723);
    EXPECT_EQ(durationSeconds(QStringLiteral("05:00")), 300);
    EXPECT_EQ(durationSeconds(QStringLiteral("99:59:59")), 359999);
    // Four fields, or a non-digit inside a field, give an empty result.
    EXPECT_FALSE(durationSeconds(QStringLiteral("1:2:3:4")));
    EXPECT_FALSE(durationSeconds(QStringLiteral("00:x0:00")));
    // The digits after the text are returned as text; with no digits the result is an empty
    // string.
    EXPECT_EQ(ExtractNumberInString(QStringLiteral("Program ID:12")), QStringLiteral("12"));
    EXPECT_EQ(ExtractNumberInString(QStringLiteral("Program ID:")), QString());
}

TEST(KestunCheck, RemovesUnknownCommandsEverywhereAndNormalisesTheRest)
{
    const KestunTable t(0);
    const KestunSteps in = {{"wti", "05:00", "junk"}, {"XYZ", "", ""}, {"FOO", "", ""}, {"SSN", "1 00", "01:30"},
                            {"WTP", "37,5", ""},      {"DSP", "stray", ""}, {"", "", ""},
                            {"DCI", "0:5,5", ""}};
    // CheckProgram upper-cases names and drops unknown and empty commands. It clears parameters a
    // command does not take ("junk", "stray"), writes times out in full ("05:00" becomes
    // "00:05:00"), turns an mm:ss ramp into seconds ("01:30" becomes 90) and replaces decimal
    // commas.
    const KestunCheck c = CheckProgram(in, t);
    const KestunSteps want = {{"WTI", "00:05:00", ""}, {"SSN", "100", "90"}, {"WTP", "37.5", ""}, {"DSP", "", ""}, {"DCI", "00:05.5", ""}};
    EXPECT_EQ(c.steps, want);
    // Each removed step is numbered by the position it would have taken among the kept steps. XYZ
    // and FOO both follow one kept step, so both get 2. The empty command follows four kept steps,
    // so it gets 5.
    EXPECT_EQ(c.removed, QStringList({"Invalid program command detected: 2: XYZ", "Invalid program command detected: 2: FOO",
                                      "Invalid program command detected: 5: "}));
}

TEST(KestunCheck, ProblemsNameTheStepAndCommand)
{
    const KestunTable t(0);
    const KestunSteps steps = {{"SSN", "1500", "5"}, {"WTI", "00:00:05", ""}, {"WDP", "0", ""},
                               {"WPT", "half", ""},  {"DCI", "0x:10", ""},    {"STM", "25", "1000"}, {"BAD", "", ""}};
    // Unlike limitParamText, programProblems changes nothing and names each fault instead. Steps
    // are counted from 1 in the given list, with the parameter number, so the valid WTI at step 2
    // gives no line. An unknown command is named without a parameter.
    EXPECT_EQ(programProblems(steps, t),
              QStringList({"Step 1 (SSN, parameter 1): 1500 is outside 0 to 1000.",
                           "Step 3 (WDP, parameter 1): 0 is outside 1 to 5000.",
                           "Step 4 (WPT, parameter 1): \"half\" is not a number.",
                           "Step 5 (DCI, parameter 1): \"0x:10\" is not a time mm:ss or mm:ss.t.",
                           "Step 6 (STM, parameter 2): 1000 is outside -200 to 450.",
                           "Step 7: \"BAD\" is not a command."}));
    // A program with every value inside its limits gives an empty list.
    EXPECT_TRUE(programProblems({{"SSI", "-1000", "0"}, {"LSC", "3", ""}, {"LEC", "", ""}}, t).isEmpty());
}

// The legacy files: each encoding and line ending, decimal commas, too few lines, a truncated last
// step, text in a number field, unknown commands, trailing blank lines.
TEST(KestunImport, LegacyFiles)
{
    // Three encodings and line endings give the same base steps. One line, three lines and a
    // missing file are all refused with the same message, while an empty file reads as an empty
    // program with no warning.
    const KestunTable t(0);
    const KestunSteps base = {{"SSN", "100", "5"}, {"WTI", "00:00:10", ""}, {"WPT", "45.5", ""}, {"DCI", "00:02", ""},
                              {"LSC", "2", ""},    {"SSI", "-50", "0"},     {"LEC", "", ""}};
    const struct {
        const char *file;
        KestunSteps steps;
        QStringList warnings;
        QString error; // non-empty: the file cannot be read, with this message
    } cases[] = {
        {"crlf-cp1252.zkp", base, {}, {}},
        {"lf-utf8.zkp", base, {}, {}},
        {"crlf-utf8-bom.zkp", base, {}, {}},
        {"legacy-times.zkp", {{"WTI", "00:05:00", ""}, {"SSN", "100", "90"}, {"WTI", "01:02:03", ""}}, {}, {}},
        {"one-line.zkp", {}, {}, "Error reading file!"},
        {"three-lines.zkp", {}, {}, "Error reading file!"},
        {"truncated.zkp",
         {{"SSN", "200", "0"}, {"WTI", "00:00:03", ""}},
         {"The last step (lines 9 to 10) is incomplete and was left out."},
         {}},
        {"text-in-number.zkp", {{"WTI", "00:00:05", ""}, {"SSN", "fast", "0"}}, {}, {}},
        {"unknown-commands.zkp",
         {{"SSN", "100", "0"}, {"DSP", "", ""}},
         {"Invalid program command detected: 2: XYZ", "Invalid program command detected: 2: ABC",
          "Invalid program command detected: 3: FOO"},
         {}},
        {"trailing-blank-lines.zkp", {{"DSP", "", ""}}, {}, {}},
        {"empty.zkp", {}, {}, {}},
        {"no-such-file.zkp", {}, {}, "Error reading file!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // The result is either a ZkpProgram or an error text, so each case checks which
        // alternative it holds before reading it.
        const auto r = readZkpFile(fixture(c.file), t);
        if (!c.error.isEmpty()) {
            ASSERT_TRUE(std::holds_alternative<QString>(r));
            EXPECT_TRUE(std::get<QString>(r).startsWith(c.error)) << std::get<QString>(r).toStdString();
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<ZkpProgram>(r)) << std::get<QString>(r).toStdString();
        const ZkpProgram &p = std::get<ZkpProgram>(r);
        EXPECT_EQ(p.steps, c.steps);
        EXPECT_EQ(p.warnings, c.warnings);
    }
}

TEST(KestunImport, StepCountFollowsWholeGroupsOfFourLines)
{
    const KestunTable t(0);
    // Each step takes four lines: a number, the command, and its two parameters, with empty lines
    // for parameters the command lacks.
    const QByteArray step = "1\nDSP\n\n\n";
    for (int extra : {0, 1, 2, 3}) {
        // Trailing lines holding text are an incomplete step, named; blank ones are nothing.
        QByteArray text = step + step;
        for (int i = 0; i < extra; ++i)
            text += "\n";
        const auto r = readZkp(text, t);
        ASSERT_TRUE(std::holds_alternative<ZkpProgram>(r)) << extra;
        EXPECT_EQ(std::get<ZkpProgram>(r).steps.size(), 2u) << extra;
        EXPECT_TRUE(std::get<ZkpProgram>(r).warnings.isEmpty()) << extra;
    }
    const auto r = readZkp(step + step + "3\nWTI\n", t);
    ASSERT_TRUE(std::holds_alternative<ZkpProgram>(r));
    EXPECT_EQ(std::get<ZkpProgram>(r).steps.size(), 2u);
    EXPECT_EQ(std::get<ZkpProgram>(r).warnings, QStringList({"The last step (lines 9 to 10) is incomplete and was left out."}));
}

// A value that does not read is no reason to refuse a file: the program is read, the value kept, and the
// check names it (step, command, text) so that it is mended before the program is saved or run. Neither
// is a time kept in a form that no time reader takes back.
TEST(KestunImport, UnreadableValuesAreKeptAndNamed)
{
    const KestunTable t(0);
    // Blanks inside values are removed on reading ("5 minutes" becomes "5minutes"). The SSN ramp
    // "1:30" still becomes 90 even though its first parameter is unreadable.
    const auto r = readZkp(QByteArray("1\r\nWPT\r\n25 \xb0" "C\r\n\r\n"
                                      "2\r\nWTP\r\n    .  \r\n\r\n"
                                      "3\r\nWTI\r\n999999999:60:0\r\n\r\n"
                                      "4\r\nWTI\r\n999999999:59:59\r\n\r\n"
                                      "5\r\nDCI\r\n999999999:60\r\n\r\n"
                                      "6\r\nWTI\r\n5 minutes\r\n\r\n"
                                      "7\r\nSSN\r\nfast\r\n1:30\r\n"),
                           t);
    ASSERT_TRUE(std::holds_alternative<ZkpProgram>(r)) << std::get<QString>(r).toStdString();
    const ZkpProgram &p = std::get<ZkpProgram>(r);
    // None of these values stops the read, so no warnings are produced; every fault is left to
    // programProblems.
    EXPECT_TRUE(p.warnings.isEmpty()) << p.warnings.join('\n').toStdString();
    const KestunSteps want = {{"WPT", QString::fromUtf8("25°C"), ""}, {"WTP", ".", ""},
                              {"WTI", "999999999:60:0", ""},          {"WTI", "999999999:59:59", ""},
                              {"DCI", "999999999:60", ""},            {"WTI", "5minutes", ""},
                              {"SSN", "fast", "90"}};
    EXPECT_EQ(p.steps, want);
    // Step 4 gives no problem because it is the longest time accepted. A 60 in the minutes field
    // (step 3) or the seconds field (step 5) is named as longer than that limit.
    EXPECT_EQ(programProblems(p.steps, t),
              QStringList({QString::fromUtf8("Step 1 (WPT, parameter 1): \"25°C\" is not a number."),
                           "Step 2 (WTP, parameter 1): \".\" is not a number.",
                           "Step 3 (WTI, parameter 1): \"999999999:60:0\" is longer than 999999999:59:59.",
                           "Step 5 (DCI, parameter 1): \"999999999:60\" is longer than 999999999:59.9.",
                           "Step 6 (WTI, parameter 1): \"5minutes\" is not a time hh:mm:ss.",
                           "Step 7 (SSN, parameter 1): \"fast\" is not a number."}));
    // Only what cannot be read as steps is refused.
    EXPECT_TRUE(std::holds_alternative<QString>(readZkp("1\nWPT\n25 C\n", t)));
}

// A temperature step keeps its ramp whichever bath row is in use: row 1 does not use it, row 0 does.
TEST(KestunCheck, ATemperatureRampSurvivesBathRowOne)
{
    // STM's ramp is trimmed and kept on both rows, even though row 1 gives STM one parameter. The
    // stray parameters of WTI and SZR are cleared.
    const KestunSteps in = {{"STM", "30", " 5"}, {"STI", "-2", "10"}, {"WTI", "00:00:05", "junk"}, {"SZR", "1", "2"}};
    const KestunSteps want = {{"STM", "30", "5"}, {"STI", "-2", "10"}, {"WTI", "00:00:05", ""}, {"SZR", "", ""}};
    for (int bath : {0, 1}) {
        const KestunTable t(bath);
        EXPECT_EQ(CheckProgram(in, t).steps, want) << bath;
        // keptParamCount counts the parameters a step keeps, not the ones the row shows. The NUL
        // record that index 99 falls back to reports 1.
        EXPECT_EQ(t.keptParamCount(t.GetKestinRecordIndex("STM")), 2) << bath;
        EXPECT_EQ(t.keptParamCount(99), 1) << "NUL";
    }
    // The ramp is checked where it is used.
    const KestunSteps steep = {{"STM", "30", "900"}};
    // The ramp is checked only on row 0. On row 1 a ramp of 900 passes unchecked.
    EXPECT_EQ(programProblems(steep, KestunTable(0)), QStringList({"Step 1 (STM, parameter 2): 900 is outside -200 to 450."}));
    EXPECT_TRUE(programProblems(steep, KestunTable(1)).isEmpty());
}

// A text the parameter column cannot hold is named before the save would fail on it, and a ramp the bath
// in use does not show is checked all the same (but for the limits of the bath that uses it).
TEST(KestunCheck, TextsTooLongForTheirColumnAndHiddenRampsAreNamed)
{
    // The width is checked first because every case below relies on 25 characters.
    ASSERT_EQ(kestunParamWidth(), 25);
    const QString longRamp = QStringLiteral("0000000000000000000000000005"); // 28 characters, reads as 5
    // Exactly 25 characters, which must pass when longRamp (28) does not.
    const QString fits = QString(24, QLatin1Char('0')) + QLatin1Char('5');
    const QString hidden = QStringLiteral(", not shown with this bath; add the step anew to clear it");
    const struct {
        int bath;
        KestunStep step;
        QString problem; // empty: none
    } cases[] = {
        {0, {"SSN", "100", longRamp}, "Step 1 (SSN, parameter 2): \"" + longRamp + "\" is longer than 25 characters."},
        {0, {"SSN", "100", fits}, {}},
        {0, {"LSC", "000000000000000000000000003", ""}, "Step 1 (LSC, parameter 1): \"000000000000000000000000003\" is longer than 25 characters."},
        {1, {"STM", "30", longRamp}, "Step 1 (STM, parameter 2" + hidden + "): \"" + longRamp + "\" is longer than 25 characters."},
        {1, {"STM", "30", "fast"}, "Step 1 (STM, parameter 2" + hidden + "): \"fast\" is not a whole number."},
        {1, {"STI", "3", "999"}, {}}, // outside bath row 0's limits: named where it is used
        {0, {"STI", "3", "999"}, "Step 1 (STI, parameter 2): 999 is outside -200 to 450."},
    };
    for (const auto &c : cases) {
        // On row 1 a problem with a hidden ramp gets the hidden suffix, and text there is reported
        // as "not a whole number". A ramp outside row 0's limits passes on row 1 and is named on
        // row 0.
        const QStringList got = programProblems({c.step}, KestunTable(c.bath));
        EXPECT_EQ(got, c.problem.isEmpty() ? QStringList() : QStringList{c.problem}) << c.step.cmd.toStdString() << " " << c.bath;
    }
}

TEST(KestunImport, Windows1252TextIsReadWhenTheBytesAreNotUtf8)
{
    // Bytes that are not valid UTF-8 are decoded as Windows-1252, valid UTF-8 is decoded as UTF-8,
    // and a leading UTF-8 byte-order mark is dropped.
    EXPECT_EQ(decodeLegacyText(QByteArray("1\xb0 \x80")), QString::fromUtf8("1° €"));
    EXPECT_EQ(decodeLegacyText(QByteArray("1\xc2\xb0")), QString::fromUtf8("1°"));
    EXPECT_EQ(decodeLegacyText(QByteArray("\xef\xbb\xbfWTI")), QStringLiteral("WTI"));
}

} // namespace
