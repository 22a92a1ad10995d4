// The KESTUN panel's logic on a SQLite file: saving, loading by id, hiding and deleting, the import and
// Run, with the message boxes and window messages recorded.
#include "core/globalvars.h"
#include "datastore/datamodule.h"
#include "datastore/sqlexec.h"
#include "testdef/kestuneditor.h"

#include <fakeclock.h>
#include <recordingdialogs.h>
#include <recordingdispatcher.h>
#include <testdatabase.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

QString fixture(const char *name)
{
    return qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tests/fixtures/kestun/") + QString::fromUtf8(name);
}

class KestunEditorDb : public ::testing::Test {
protected:
    KestunEditorDb()
    {
        const QString text = tdb.description().toText();
        dm = std::make_unique<TQorDataModule1>(
            st, dialogs, [text] { return StoredConnection{text, {}}; }, QString(), tdb.uniqueName(QStringLiteral("dm")));
        connected = dm->DatabaseConnected();
        editor.setDataModule(dm.get());
        st.vktconnected = true;
        st.curr_user = QStringLiteral("ann");
        st.currentMemRec.UnitSerNo = QStringLiteral("SIM0001");
    }
    ~KestunEditorDb() override { editor.releaseStore(); }

    // A program put together as the editor's buttons do it, saved under name.
    int build(const QString &name, const KestunSteps &steps)
    {
        dialogs.answers << MsgButton::Yes;
        editor.kzn_btn3aClick();
        for (const KestunStep &s : steps) {
            const int row = int(editor.steps().size()) + 1;
            editor.insertStep(row, s.cmd);
            editor.setParam(row, 2, s.param1);
            editor.setParam(row, 3, s.param2);
        }
        return editor.bedt_kznnameLeftButtonClick(name);
    }
    int addRun(int testid)
    {
        TestHeaderRow h;
        h.ser_num = QStringLiteral("SIM0001");
        h.test_num = QStringLiteral("260115100000");
        h.CreateDate = QDateTime::currentDateTime();
        h.testtype = 2;
        h.TestId = testid;
        return dm->runData().insertHeader(h);
    }
    QStringList names() const
    {
        QStringList out;
        for (const KestunProgramRow &r : editor.programs())
            out << r.name;
        return out;
    }

    TestDatabase tdb{Backend::SQLite};
    SharedState st;
    RecordingDialogs dialogs;
    RecordingDispatcher dispatcher;
    std::unique_ptr<TQorDataModule1> dm;
    KestunEditor editor{st, dialogs, dispatcher};
    bool connected = false;
};

TEST_F(KestunEditorDb, ASavedProgramIsRunByItsIdAfterTheHeaderDialog)
{
    ASSERT_TRUE(connected);
    EXPECT_FALSE(editor.KZNRunBtnSetup());
    const int id = build(QStringLiteral("Cure 1"), {{"SSN", "1500", "5"}, {"WTI", "00:00:05", ""}, {"SZR", "junk", ""}});
    ASSERT_GT(id, 0) << dialogs.texts().join('\n').toStdString();
    // Entries are held to the command's limits; a command without parameters keeps none.
    EXPECT_EQ(editor.steps(), (KestunSteps{{"SSN", "1000", "5"}, {"WTI", "00:00:05", ""}, {"SZR", "", ""}}));
    EXPECT_EQ(editor.st_kznname(), QStringLiteral("   Program Name: Cure 1"));
    EXPECT_TRUE(editor.KZNRunBtnSetup());
    EXPECT_EQ(names(), QStringList({"Cure 1"}));
    EXPECT_EQ(editor.selectedProgram()->testid, id);

    int asked = 0;
    ASSERT_TRUE(editor.kzn_btn1Click([&](int type) -> std::optional<int> {
        ++asked;
        EXPECT_EQ(type, 2);
        return addRun(st.test_number);
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(st.test_type, 2);
    EXPECT_EQ(st.test_number, id);
    EXPECT_EQ(dispatcher.count(wm_executetest), 1);

    // A changed grid is not the stored program: no run until it is saved again.
    editor.setParam(1, 2, QStringLiteral("200"));
    EXPECT_EQ(editor.st_kznname(), QStringLiteral("   Program Name: Unsaved Program"));
    EXPECT_FALSE(editor.KZNRunBtnSetup());
    EXPECT_FALSE(editor.kzn_btn1Click([](int) { return std::optional<int>(1); }));

    // The end of a run empties the grid.
    editor.runEnded();
    EXPECT_TRUE(editor.steps().empty());
    EXPECT_EQ(editor.st_kznname(), QStringLiteral("   Program Name: "));
    EXPECT_FALSE(editor.KZNRunBtnSetup());
}

TEST_F(KestunEditorDb, NamesAreNewEveryTimeHiddenOnesIncluded)
{
    ASSERT_TRUE(connected);
    const int first = build(QStringLiteral("Mud"), {{"DSP", "", ""}});
    ASSERT_GT(first, 0);
    addRun(first);
    editor.kznlist_btnClick();
    dialogs.answers << MsgButton::Yes;
    editor.qt_DeleteClick(); // it has a run: hidden
    EXPECT_TRUE(dialogs.texts().last().startsWith(QStringLiteral("Selected KESTUN program is assosiated with existing data")));
    EXPECT_TRUE(names().isEmpty());

    for (const char *taken : {"Mud", "mud", "", "   "}) {
        const int before = int(dialogs.shown.size());
        EXPECT_EQ(build(QString::fromUtf8(taken), {{"DSP", "", ""}}), 0) << taken;
        ASSERT_GT(dialogs.shown.size(), before);
        EXPECT_EQ(dialogs.texts().last(),
                  QStringLiteral("Invalid program name: Program name is empty or already exists: ") + QString::fromUtf8(taken).trimmed());
    }
    // A value outside its limits stops the save and is named.
    editor.insertStep(1, QStringLiteral("WDP"));
    EXPECT_EQ(editor.bedt_kznnameLeftButtonClick(QStringLiteral("Other")), 0);
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("The program was not saved:\nStep 1 (WDP, parameter 1): 0 is outside 1 to 5000."));

    // Shown again: listed under the hidden check box, then unhidden.
    dialogs.answers << MsgButton::Yes; // the unsaved grid may go
    ASSERT_TRUE(editor.ShowHiddenTempChckBxClick(true));
    EXPECT_EQ(names(), QStringList({"Mud"}));
    EXPECT_EQ(editor.qt_DeleteCaption(), kzn_unhide_text);
    EXPECT_EQ(editor.DeleteKZNData_BtnClick({0}), 0);
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Test Template is hidden. Selected data can't be delete. Unhide template and try again."));
    editor.qt_DeleteClick();
    EXPECT_FALSE(st.ShowHiddenKESTUN);
    EXPECT_EQ(names(), QStringList({"Mud"}));
    EXPECT_EQ(editor.qt_DeleteCaption(), kzn_hide_text);
}

TEST_F(KestunEditorDb, DeletingAProgramWithoutRunsTakesItsStepsAndAReusedNameLoadsOnlyTheNewSteps)
{
    ASSERT_TRUE(connected);
    const int old = build(QStringLiteral("Twice"), {{"SSN", "100", "0"}, {"WTI", "00:01:00", ""}, {"DSP", "", ""}});
    editor.kznlist_btnClick();
    dialogs.answers << MsgButton::No;
    editor.qt_DeleteClick();
    EXPECT_EQ(names(), QStringList({"Twice"})) << "No keeps it";
    dialogs.answers << MsgButton::Yes;
    editor.qt_DeleteClick();
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Are you sure you want to delete KESTUN program - Twice?"));
    EXPECT_TRUE(names().isEmpty());
    EXPECT_EQ(scalar(tdb.db(), tdb.dialect(), QStringLiteral("SELECT COUNT(*) FROM qor_kestunprogs WHERE testid = :id"),
                     {{QStringLiteral("id"), old}})->toInt(),
              0);

    const int fresh = build(QStringLiteral("Twice"), {{"SSN", "300", "0"}});
    ASSERT_GT(fresh, 0);
    editor.kznlist_btnClick();
    EXPECT_EQ(editor.programId(), fresh);
    EXPECT_EQ(editor.steps(), (KestunSteps{{"SSN", "300", "0"}}));
}

TEST_F(KestunEditorDb, AnImportedProgramIsUnsavedAndAFileThatCannotBeReadChangesNothing)
{
    ASSERT_TRUE(connected);
    const int id = build(QStringLiteral("Loaded"), {{"SSN", "50", "0"}});
    ASSERT_GT(id, 0);
    const KestunSteps loaded = editor.steps();

    EXPECT_FALSE(editor.importFile(fixture("three-lines.zkp")));
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Error reading file!"));
    EXPECT_EQ(editor.steps(), loaded);
    EXPECT_TRUE(editor.KZNRunBtnSetup());
    EXPECT_EQ(editor.st_kznname(), QStringLiteral("   Program Name: Loaded"));

    ASSERT_TRUE(editor.importFile(fixture("unknown-commands.zkp")));
    EXPECT_EQ(editor.steps(), (KestunSteps{{"SSN", "100", "0"}, {"DSP", "", ""}}));
    EXPECT_TRUE(dialogs.texts().last().contains(QStringLiteral("Invalid program command detected: 3: FOO")));
    EXPECT_EQ(editor.programId(), 0);
    EXPECT_FALSE(editor.KZNRunBtnSetup()) << "not run before it is saved";
    EXPECT_EQ(editor.st_kznname(), QStringLiteral("   Program Name: Unsaved Program"));
    const int saved = editor.bedt_kznnameLeftButtonClick(QStringLiteral("Imported"));
    ASSERT_GT(saved, id);
    EXPECT_TRUE(editor.KZNRunBtnSetup());
}

// A legacy file with a value that does not read: the program is shown, unsaved, with the value named;
// it is saved only once the value is mended.
TEST_F(KestunEditorDb, AnImportedValueThatDoesNotReadIsNamedAndStopsTheSaveUntilMended)
{
    ASSERT_TRUE(connected);
    ASSERT_TRUE(editor.importFile(fixture("text-in-number.zkp")));
    EXPECT_EQ(editor.steps(), (KestunSteps{{"WTI", "00:00:05", ""}, {"SSN", "fast", "0"}}));
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Correct these values before the program is saved:\n"
                                                     "Step 2 (SSN, parameter 1): \"fast\" is not a number."));
    EXPECT_EQ(editor.st_kznname(), QStringLiteral("   Program Name: Unsaved Program"));
    EXPECT_FALSE(editor.KZNRunBtnSetup());
    EXPECT_EQ(editor.bedt_kznnameLeftButtonClick(QStringLiteral("Fast")), 0);
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("The program was not saved:\nStep 2 (SSN, parameter 1): \"fast\" is not a number."));
    EXPECT_TRUE(editor.programs().empty());

    EXPECT_EQ(editor.setParam(2, 2, QStringLiteral("150")), QStringLiteral("150"));
    const int id = editor.bedt_kznnameLeftButtonClick(QStringLiteral("Fast"));
    ASSERT_GT(id, 0) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(editor.KZNRunBtnSetup());
}

// A legacy ramp too long for its column is named on import and stops the save before the database would.
TEST_F(KestunEditorDb, AnImportedTextTooLongToStoreIsNamedBeforeTheSave)
{
    ASSERT_TRUE(connected);
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("long.zkp")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1\nSSN\n100\n0000000000000000000000000005\n");
    f.close();
    ASSERT_TRUE(editor.importFile(f.fileName()));
    const QString problem = QStringLiteral("Step 1 (SSN, parameter 2): \"0000000000000000000000000005\" is longer than 25 characters.");
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Correct these values before the program is saved:\n") + problem);
    EXPECT_EQ(editor.bedt_kznnameLeftButtonClick(QStringLiteral("Long ramp")), 0);
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("The program was not saved:\n") + problem);
    EXPECT_TRUE(editor.programs().empty());
}

// A stored program whose check takes a step out (a command this program does not know) is shown with the
// warning and is not the stored program any more: Run waits until it is saved as a program of its own.
TEST_F(KestunEditorDb, AStoredProgramChangedByItsCheckIsUnsavedWithTheWarningShown)
{
    ASSERT_TRUE(connected);
    KestunStore &store = *editor.store();
    const int id = store.saveProgram(QStringLiteral("Older"), {{"SSN", "50", "0"}, {"XYZ", "", ""}, {"DSP", "", ""}, {"ABC", "1", ""}},
                                     QStringLiteral("ann"), QDateTime::currentDateTime());
    editor.kznlist_btnClick();
    ASSERT_EQ(editor.selectedProgram()->testid, id);
    EXPECT_EQ(editor.steps(), (KestunSteps{{"SSN", "50", "0"}, {"DSP", "", ""}}));
    EXPECT_EQ(dialogs.texts().last(),
              QStringLiteral("Invalid program command detected: 2: XYZ\nInvalid program command detected: 3: ABC"));
    EXPECT_FALSE(editor.prog_saved());
    EXPECT_EQ(editor.programId(), 0);
    EXPECT_EQ(editor.st_kznname(), QStringLiteral("   Program Name: Unsaved Program"));
    EXPECT_FALSE(editor.KZNRunBtnSetup());
    EXPECT_FALSE(editor.kzn_btn1Click([](int) { return std::optional<int>(1); }));
    EXPECT_EQ(dispatcher.count(wm_executetest), 0);

    // Saved again, it runs as what it now is.
    const int mended = editor.bedt_kznnameLeftButtonClick(QStringLiteral("Older mended"));
    ASSERT_GT(mended, id);
    EXPECT_TRUE(editor.KZNRunBtnSetup());
    EXPECT_EQ(store.load(mended)->steps, (KestunSteps{{"SSN", "50", "0"}, {"DSP", "", ""}}));
    // A program the check leaves as it is loads saved, without a word.
    const int shown = int(dialogs.shown.size());
    editor.clb_kznlistClick(1);
    EXPECT_EQ(editor.programId(), mended);
    EXPECT_TRUE(editor.KZNRunBtnSetup());
    EXPECT_EQ(int(dialogs.shown.size()), shown);
}

// A program whose steps cannot be found (on SQL Server a name outside the code page was once stored in the
// steps as "????????"; an earlier clean-up may have taken them) is shown with the reason and never runs
// empty.
TEST_F(KestunEditorDb, AProgramWhoseStepsAreNotFoundSaysSoAndDoesNotRun)
{
    ASSERT_TRUE(connected);
    const QString name = QString::fromUtf8("Вязкость");
    const QDateTime made = QDateTime::currentDateTime();
    const int id = editor.store()->saveProgram(name, {{"SSN", "100", "0"}, {"DSP", "", ""}}, QStringLiteral("ann"), made);
    execSql(tdb.db(), tdb.dialect(), QStringLiteral("UPDATE qor_kestunprogs SET name = :n WHERE testid = :id"),
            {{QStringLiteral("n"), QStringLiteral("????????")}, {QStringLiteral("id"), id}});
    const int empty = editor.store()->saveProgram(QStringLiteral("Nothing"), {}, QStringLiteral("ann"), made.addSecs(60));
    editor.kznlist_btnClick();
    ASSERT_EQ(editor.selectedProgram()->testid, id);
    EXPECT_TRUE(editor.steps().empty());
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_EQ(dialogs.texts().last(),
              QStringLiteral("No steps were found for KESTUN program \"%1\" (Program ID:%2): it cannot be run.").arg(name).arg(id));
    EXPECT_FALSE(editor.KZNRunBtnSetup());
    EXPECT_FALSE(editor.kzn_btn1Click([](int) { return std::optional<int>(1); }));
    EXPECT_EQ(dispatcher.count(wm_executetest), 0);

    editor.clb_kznlistClick(1);
    ASSERT_EQ(editor.selectedProgram()->testid, empty);
    EXPECT_TRUE(dialogs.texts().last().startsWith(QStringLiteral("No steps were found for KESTUN program \"Nothing\"")));
    EXPECT_FALSE(editor.KZNRunBtnSetup());
}

// With the bath on row 1 a temperature step shows and runs no ramp, but keeps it: saved, loaded and saved
// again it is still there for a bath on row 0.
TEST_F(KestunEditorDb, ATemperatureRampIsKeptWhileTheBathDoesNotUseIt)
{
    ASSERT_TRUE(connected);
    const int id = build(QStringLiteral("Warm"), {{"STM", "30", "5"}, {"WTI", "00:00:05", ""}});
    ASSERT_GT(id, 0) << dialogs.texts().join('\n').toStdString();
    st.AccInfo.acc_bath_type = 1;
    editor.kznlist_btnClick();
    ASSERT_EQ(editor.programId(), id);
    EXPECT_EQ(editor.steps().front(), (KestunStep{"STM", "30", "5"}));
    EXPECT_FALSE(editor.cellEditable(1, 3));
    EXPECT_EQ(editor.shownParam(1, 2), QStringLiteral("30"));
    EXPECT_EQ(editor.shownParam(1, 3), QString());
    EXPECT_EQ(editor.setParam(1, 3, QStringLiteral("7")), QString());
    EXPECT_TRUE(editor.prog_saved());
    editor.setParam(1, 2, QStringLiteral("40"));
    const int again = editor.bedt_kznnameLeftButtonClick(QStringLiteral("Warmer"));
    ASSERT_GT(again, 0) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(editor.store()->load(again)->steps.front(), (KestunStep{"STM", "40", "5"}));

    st.AccInfo.acc_bath_type = 0;
    editor.clb_kznlistClick(1);
    EXPECT_EQ(editor.shownParam(1, 3), QStringLiteral("5"));
    EXPECT_TRUE(editor.cellEditable(1, 3));
}

TEST_F(KestunEditorDb, GridEditingFollowsTheCommandsParameters)
{
    const struct {
        const char *cmd;
        bool col2, col3;
        const char *mask2;
    } cases[] = {{"SSI", true, true, "#999"}, {"SZR", false, false, ""}, {"WTI", true, false, "00:00:00;1; "},
                 {"STM", true, true, "#999"}, {"LEC", false, false, ""}};
    for (const auto &c : cases) {
        editor.insertStep(1, QString::fromUtf8(c.cmd));
        EXPECT_EQ(editor.cellEditable(1, 2), c.col2) << c.cmd;
        EXPECT_EQ(editor.cellEditable(1, 3), c.col3) << c.cmd;
        const QString mask = editor.editMask(1, 2);
        EXPECT_TRUE(*c.mask2 ? mask.startsWith(QString::fromUtf8(c.mask2)) : mask.isEmpty()) << c.cmd;
    }
    EXPECT_EQ(editor.setParam(1, 2, QStringLiteral("5")), QString()) << "LEC takes no parameter";
    EXPECT_EQ(editor.setParam(5, 3, QStringLiteral("5")), QStringLiteral("5")) << "SSI's ramp";
    EXPECT_EQ(editor.setParam(5, 2, QStringLiteral("-20")), QStringLiteral("-20"));
    // Add, move and delete keep the order the user gives.
    editor.insertStep(6, QStringLiteral("DSP"));
    editor.moveStep(6, 1);
    QStringList cmds;
    for (const KestunStep &s : editor.steps())
        cmds << s.cmd;
    EXPECT_EQ(cmds, QStringList({"DSP", "LEC", "STM", "WTI", "SZR", "SSI"}));
    editor.deleteStep(2);
    EXPECT_EQ(editor.steps().size(), 5u);
    EXPECT_EQ(editor.steps()[1].cmd, QStringLiteral("STM"));
    editor.insertStep(1, QStringLiteral("XYZ"));
    EXPECT_EQ(editor.steps().size(), 5u) << "only commands of the table";

    // While a run goes the grid it runs stays as it is.
    const KestunSteps running = editor.steps();
    st.test_running = true;
    editor.setParam(5, 2, QStringLiteral("7"));
    editor.insertStep(1, QStringLiteral("DSP"));
    editor.deleteStep(1);
    editor.moveStep(1, 3);
    EXPECT_FALSE(editor.importFile(fixture("lf-utf8.zkp")));
    EXPECT_FALSE(editor.kzn_btn3aClick());
    EXPECT_EQ(editor.steps(), running);
}

} // namespace
