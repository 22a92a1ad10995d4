// Runs through the program's own run part against vkt-sim: the real run controller started by the
// window message, rows shown as they are stored, the close with a run going, the lock-out of controls
// with a policy in force, and the live plot's graph options files.
#include "mainrig.h"
#include "closequestion.h"
#include "rowsfile.h"
#include "tickedsim.h"

#include "core/globalvars.h"
#include "datastore/rundata.h"
#include "datastore/runjournal.h"
#include "datastore/connection.h"
#include "core/filesave.h"
#include "datastore/sqlexec.h"
#include "instrument/vktcomms.h"
#include "looprig.h"
#include "simprocess.h"
#include "loginsteps.h"
#include "testrun/rundataview.h"
#include "testrun/testexecview.h"
#include "widgets/graphoptsdialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>
#include <memory>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

const QByteArray go = FrameCommand("GO").chopped(1);

class RunPartOnSim : public ::testing::Test {
protected:
    std::unique_ptr<MainRig> startProgram(std::function<void(Ttms_MainForm &)> parts = {}, bool withSecurity = false,
                                          QList<MsgButton> answers = {})
    {
        if (!sim.running()) {
            EXPECT_TRUE(sim.start(QStringList{"--serial", "SIM0001", "--fluid", "newtonian:500"} + tickedSimArgs()))
                << sim.error().toStdString();
            MainRig::setExtraPorts({sim.portPath() + "|usb|SIM0001"});
        }
        auto rig = std::make_unique<MainRig>(&env, std::move(parts), withSecurity);
        rig->dialogs.answers = answers;
        followTicks(rig->program->runPart().controller(), rig->time, sim);
        EXPECT_TRUE(rig->start());
        EXPECT_TRUE(rig->st().vktconnected);
        rig->program->runPart().addEngine(engine);
        return rig;
    }
    // Starts a Quick Test run at 100 rpm, a point every second, as the list view does.
    void startRun(MainRig &rig)
    {
        engine.onStep = planSteps({{100}, 600, QStringLiteral("00:01")});
        TestHeaderRow h;
        h.ser_num = QStringLiteral("SIM0001");
        h.test_num = QStringLiteral("RUN");
        h.CreateDate = rig.time.now();
        h.testtype = 1;
        dataId = rig.program->dataModule().runData().insertHeader(h);
        rig.st().test_type = 1;
        rig.st().test_number = 1;
        rig.st().testnumber = dataId;
        ASSERT_EQ(rig.window().send(wm_executetest, 1), 1) << rig.dialogs.texts().join('\n').toStdString();
    }
    static bool rowsStored(MainRig &rig, qint64 n)
    {
        return LinkRig::waitFor([&] { return rig.program->runPart().dataTaker().rawRowsStored() >= n; }, 20000);
    }
    std::vector<RawDataRow> storedRows(MainRig &rig)
    {
        return rig.program->dataModule().runData().rawRows(RunTables::Permanent, dataId);
    }
    static TestExecView &view(MainRig &rig) { return *rig.program->runPart().view(); }
    QString simSpeed() { return sim.command(QStringLiteral("state")).section(QLatin1Char(' '), 0, 0); }
    static QString graphFolder(MainRig &rig) { return rig.st().GraphOption_path; }

    TempEnv env;
    SimProcess sim;
    ScriptEngine engine;
    int dataId = 0;
};

TEST_F(RunPartOnSim, TheViewShowsEachRowAsItIsStoredAndTheStatusBarTheRun)
{
    const auto owned = startProgram();
    MainRig &rig = *owned;
    // Opened with the instrument there but no run, the view offers no Stop.
    rig.window().ShowFrame(Ttms_MainForm::DataGraphView);
    EXPECT_FALSE(view(rig).stopAction()->isEnabled());
    startRun(rig);
    EXPECT_EQ(rig.window().currentFrame(), int(Ttms_MainForm::DataGraphView));
    EXPECT_EQ(view(rig).header()->text(), QStringLiteral("Unit/Test - Product: Data Acquistion in Progress"));
    ASSERT_TRUE(rowsStored(rig, 3));
    ASSERT_TRUE(LinkRig::waitFor([&] { return rig.window().statusPanel(3)->text().startsWith("Quick Test - "); }));
    EXPECT_TRUE(view(rig).stopAction()->isEnabled());
    // The status panel shows the run's clock as it ticks.
    const TestStatusPanel &panel = *view(rig).statusPanel();
    EXPECT_TRUE(panel.isVisibleTo(&view(rig)));
    ASSERT_TRUE(LinkRig::waitFor([&] { return panel.texts().testtime != QLatin1String("00:00:00"); }));
    EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("pnl_testtime"))->text(), panel.texts().testtime);

    // Every stored row is in the grid and on the plot, in the order stored.
    const std::vector<RawDataRow> rows = storedRows(rig);
    const QAbstractItemModel *grid = view(rig).rawGrid()->model();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(qint64(grid->rowCount()), rig.program->runPart().dataTaker().rawRowsStored());
    EXPECT_EQ(grid->rowCount(), int(rows.size()));
    EXPECT_EQ(view(rig).graphPanel()->graph()->pointCount(0), grid->rowCount());
    EXPECT_EQ(rig.program->dataModule().RawDataTable().row(0).testtime, rows.front().testtime);

    // Stop: the run completes, the view says so and the status bar goes back.
    view(rig).stopAction()->trigger();
    EXPECT_FALSE(rig.program->runPart().controller().runInProgress());
    EXPECT_EQ(engine.completions, 1);
    EXPECT_EQ(view(rig).header()->text(), QStringLiteral("Quick Test Complete"));
    EXPECT_EQ(rig.window().statusPanel(3)->text(), QStringLiteral("Quick Test Complete"));
    EXPECT_FALSE(view(rig).stopAction()->isEnabled());
    EXPECT_FALSE(panel.isVisibleTo(&view(rig)));
    rig.window().ShowFrame(-1);
    rig.window().ShowFrame(Ttms_MainForm::DataGraphView);
    EXPECT_FALSE(view(rig).stopAction()->isEnabled());
    EXPECT_EQ(storedRows(rig).size(), std::size_t(grid->rowCount()));
    EXPECT_TRUE(rig.dialogs.shown.isEmpty()) << rig.dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(rig.window().close());
}

TEST_F(RunPartOnSim, ThePowerLawPageShowsTheRunsFitsAsTheyAreStored)
{
    const auto owned = startProgram();
    MainRig &rig = *owned;
    SpeedPlan plan{{20, 50, 100}, 2, QStringLiteral("00:01")};
    plan.powerLaw = true;
    startRun(rig);
    engine.onStep = planSteps(plan);
    ASSERT_TRUE(LinkRig::waitFor([&] { return !rig.program->runPart().controller().runInProgress(); }, 30000));
    const std::vector<PLDataRow> stored = rig.program->dataModule().runData().plRows(RunTables::Permanent, dataId);
    ASSERT_EQ(stored.size(), 1u) << rig.dialogs.texts().join('\n').toStdString();
    const QAbstractItemModel *page = view(rig).powerLawPage()->grid()->model();
    ASSERT_EQ(page->rowCount(), 1);
    EXPECT_GT(stored.front().nprime, 0.0);
    EXPECT_EQ(view(rig).powerLawPage()->shearRateTexts(), (QStringList{"511.00", "170.00", "100.00", "40.00"}));
    EXPECT_TRUE(rig.window().close());
}

TEST_F(RunPartOnSim, ClosingDuringARunAnsweredYesStoresTheRunAndStopsTheMotorBeforeThePortCloses)
{
    const auto owned = startProgram();
    MainRig &rig = *owned;
    startRun(rig);
    ASSERT_TRUE(rowsStored(rig, 3));
    ASSERT_NEAR(rig.st().livedata[2], 100.0, 0.5);
    ASSERT_TRUE(sim.clearLog());

    qint64 stored = -1;
    std::size_t rowsAtClose = 0;
    QList<QByteArray> atClose;
    bool openAtClose = false;
    rig.window().beforePortClose = [&] {
        atClose = sim.frames();
        openAtClose = rig.window().link().portOpen();
        stored = rig.program->runPart().dataTaker().rawRowsStored();
        rowsAtClose = storedRows(rig).size();
    };
    rig.dialogs.answers = {MsgButton::Yes};
    EXPECT_TRUE(rig.window().close());
    rig.window().beforePortClose = nullptr;

    EXPECT_TRUE(onlyTheCloseQuestion(rig.dialogs));
    EXPECT_EQ(engine.completions, 1);
    EXPECT_FALSE(rig.st().test_running);
    // Every row the run took is stored.
    EXPECT_GE(rowsAtClose, 3u);
    EXPECT_EQ(qint64(rowsAtClose), stored);
    // The motor stop reached the instrument, with its GO, while the port was still open.
    EXPECT_TRUE(openAtClose);
    qsizetype stop = -1;
    for (qsizetype i = 0; i < atClose.size(); ++i)
        if (atClose[i].startsWith("PW00000"))
            stop = i;
    ASSERT_GE(stop, 0) << "no motor stop before the port closed";
    EXPECT_EQ(atClose.value(stop + 1), go);
    EXPECT_EQ(simSpeed(), QStringLiteral("rpm=0"));
}

TEST_F(RunPartOnSim, ClosingDuringARunAnsweredNoLeavesTheRunAndTheSpeedAlone)
{
    const auto owned = startProgram();
    MainRig &rig = *owned;
    startRun(rig);
    ASSERT_TRUE(rowsStored(rig, 2));
    rig.window().show();
    ASSERT_TRUE(sim.clearLog());
    rig.dialogs.answers = {MsgButton::No};
    EXPECT_FALSE(rig.window().close());
    EXPECT_TRUE(onlyTheCloseQuestion(rig.dialogs));
    EXPECT_TRUE(rig.window().isVisible());
    EXPECT_TRUE(rig.st().test_running);
    EXPECT_EQ(engine.completions, 0);
    // The run goes on storing rows at the same speed.
    const qint64 before = rig.program->runPart().dataTaker().rawRowsStored();
    ASSERT_TRUE(rowsStored(rig, before + 2));
    EXPECT_NEAR(rig.st().livedata[2], 100.0, 0.5);
    for (const QByteArray &f : sim.frames())
        EXPECT_FALSE(f.startsWith("PW00000")) << f.toStdString();
    EXPECT_NEAR(simSpeed().section(QLatin1Char('='), 1).toDouble(), 100.0, 0.5);
    // A later close, answered Yes, ends it.
    rig.dialogs.answers = {MsgButton::Yes};
    EXPECT_TRUE(rig.window().close());
    EXPECT_EQ(engine.completions, 1);
}

// Rows wait for a database whose file another connection has locked, and no folder takes a file of them (the
// folders are not folders): the close's question and the status bar say they are in memory only, and why; no
// text says they are kept.
TEST_F(RunPartOnSim, RowsNoFolderTakesAreSaidToBeInMemoryOnly)
{
    const auto owned = startProgram();
    MainRig &rig = *owned;
    const QString notAFolder = env.path(QStringLiteral("not-a-folder"));
    {
        QFile f(notAFolder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    RunDataTaker &data = rig.program->runPart().dataTaker();
    data.setRowsFileFolders({notAFolder + QStringLiteral("/data"), notAFolder + QStringLiteral("/Documents")});
    ConnectionDescription d;
    d.backend = Backend::SQLite;
    d.database = rig.program->dataModule().connection().databaseName();
    TemporaryConnection locker(d, QString());
    startRun(rig);
    ASSERT_TRUE(rowsStored(rig, 1));
    execSql(locker.db(), locker.dialect(), QStringLiteral("BEGIN IMMEDIATE"));
    ASSERT_TRUE(LinkRig::waitFor([&] { return data.rowsInMemoryOnly() >= 2; }, 60000));
    EXPECT_EQ(data.rowsKept(), 0);
    EXPECT_TRUE(data.waitingFiles().isEmpty());
    const QString tip = rig.window().databasePanel()->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("in memory only"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(systemReason(ENOTDIR))) << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("kept"))) << tip.toStdString();

    rig.window().show();
    rig.dialogs.answers = {MsgButton::No};
    EXPECT_FALSE(rig.window().close());
    ASSERT_EQ(rig.dialogs.texts().size(), 1);
    const QString asked = rig.dialogs.texts().first();
    EXPECT_TRUE(asked.startsWith(closeQuestion)) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("for the database in memory only"))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(systemReason(ENOTDIR))) << asked.toStdString();
    EXPECT_FALSE(asked.contains(QStringLiteral("kept in"))) << asked.toStdString();

    // The database takes them again: nothing waits, nothing is said to.
    locker.db().rollback();
    ASSERT_TRUE(LinkRig::waitFor([&] { return data.rowsInMemoryOnly() == 0 && data.rowsKept() == 0; }, 60000));
    EXPECT_FALSE(rig.window().databasePanel()->isVisibleTo(&rig.window()));
    rig.dialogs.answers = {MsgButton::Yes};
    EXPECT_TRUE(rig.window().close());
}

TEST_F(RunPartOnSim, TheSystemEndingTheProgramDuringTheCloseQuestionEndsItWithoutFurtherQuestions)
{
    const auto owned = startProgram();
    MainRig &rig = *owned;
    startRun(rig);
    ASSERT_TRUE(rowsStored(rig, 2));
    rig.window().show();
    ASSERT_TRUE(sim.clearLog());
    rig.st().optschanged = true;
    // The user is asked whether to exit; before anyone answers, the session ends (the box is closed,
    // which answers No).
    rig.dialogs.whileShown = [&] {
        rig.dialogs.whileShown = nullptr;
        rig.window().endSession();
    };
    rig.dialogs.answers = {MsgButton::No};
    std::size_t rowsAtClose = 0;
    qint64 taken = -1;
    rig.window().beforePortClose = [&] {
        rowsAtClose = storedRows(rig).size();
        taken = rig.program->runPart().dataTaker().rawRowsStored();
    };
    EXPECT_FALSE(rig.window().close());
    // The close runs again, this time without asking anything: the run is completed and stored, the motor
    // stopped, the port closed, and the window goes.
    ASSERT_TRUE(LinkRig::waitFor([&] { return !rig.window().isVisible(); }, 20000));
    EXPECT_TRUE(onlyTheCloseQuestion(rig.dialogs)) << "no save-options question either";
    EXPECT_EQ(engine.completions, 1);
    EXPECT_FALSE(rig.st().test_running);
    rig.window().beforePortClose = nullptr;
    EXPECT_GE(rowsAtClose, 2u);
    EXPECT_EQ(qint64(rowsAtClose), taken);
    EXPECT_FALSE(rig.window().link().portOpen());
    bool stopped = false;
    for (const QByteArray &f : sim.frames())
        stopped = stopped || f.startsWith("PW00000");
    EXPECT_TRUE(stopped);
    EXPECT_EQ(simSpeed(), QStringLiteral("rpm=0"));
}

TEST_F(RunPartOnSim, ARunLocksControlsAndItsEndNeverUndoesAPolicy)
{
    // The program's own log-in: the first administrator, then a standard user, who may not calibrate.
    createFirstAdmin();
    const auto owned = startProgram({}, true);
    MainRig &rig = *owned;
    Ttms_MainForm &w = rig.window();
    ASSERT_TRUE(addStandardUserBob(*rig.program->security()));
    logInThroughWindow(w, QStringLiteral("bob"), QStringLiteral("b0b"));
    ASSERT_EQ(rig.st().curr_user, QStringLiteral("bob"));

    QWidget *calibrate = w.ribbonToolBar(QStringLiteral("advtlbr_cal"));
    ASSERT_FALSE(calibrate->isEnabled());
    // What the user may use before the run.
    QHash<QWidget *, bool> before;
    for (const QString &name : RunPanel::lockedDuringRun())
        for (QWidget *c : w.findChildren<QWidget *>(name))
            before.insert(c, c->isEnabled());
    ASSERT_GT(std::count(before.cbegin(), before.cend(), true), 3);

    startRun(rig);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_FALSE(it.key()->isEnabled()) << it.key()->objectName().toStdString();
    ASSERT_TRUE(rowsStored(rig, 1));
    view(rig).stopAction()->trigger();
    ASSERT_FALSE(rig.program->runPart().controller().runInProgress());

    // The controls come back as they were; the ones the user may not use stay off.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(it.key()->isEnabled(), it.value()) << it.key()->objectName().toStdString();
    EXPECT_FALSE(calibrate->isEnabled());
    EXPECT_FALSE(w.ribbonToolBar(QStringLiteral("advtlbr_admin"))->isEnabled());
    EXPECT_TRUE(w.close());
}

TEST_F(RunPartOnSim, GraphOptionsAreWrittenAtCloseAndReadAtStart)
{
    {
        const auto owned = startProgram();
        MainRig &rig = *owned;
        ASSERT_TRUE(QFileInfo::exists(QDir(graphFolder(rig)).filePath("def~plt.cfg")));
        EXPECT_FALSE(QFileInfo::exists(QDir(graphFolder(rig)).filePath("user~plt.cfg")));
        DataGraph *graph = view(rig).graphPanel()->graph();
        GraphOptions look = graph->ReadGraph(rig.st().autoscale);
        look.Title_text = QStringLiteral("Line 4 viscosity");
        graph->WriteGraph(look);
        EXPECT_TRUE(rig.window().close());
        EXPECT_TRUE(QFileInfo::exists(QDir(graphFolder(rig)).filePath("user~plt.cfg")));
    }
    const auto owned = startProgram();
    MainRig &rig = *owned;
    EXPECT_EQ(view(rig).graphPanel()->graph()->ReadGraph(rig.st().autoscale).Title_text, QStringLiteral("Line 4 viscosity"));
    EXPECT_TRUE(rig.dialogs.shown.isEmpty()) << rig.dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(rig.window().close());
}

// A run whose rows the database had not taken when the program ended left them in its rows file: the next
// start asks, and stores them into their run (the file goes) or leaves the file and says where it is.
TEST_F(RunPartOnSim, ARowsFileLeftByAnEarlierRunIsStoredIntoItsRunWhenTheTechnicianAgrees)
{
    for (const MsgButton answer : {MsgButton::No, MsgButton::Yes}) {
        SCOPED_TRACE(answer == MsgButton::Yes ? "Yes" : "No");
        QString file, folder;
        {
            const auto owned = startProgram();
            MainRig &rig = *owned;
            TestHeaderRow h;
            h.CreateDate = rig.time.now();
            h.testtype = 1;
            TQorDataModule1 &dm = rig.program->dataModule();
            dataId = dm.runData().insertHeader(h);
            folder = rig.st().All_user_doc_data_path;
            std::vector<RunJob> jobs;
            for (int second : {5, 10, 15}) {
                RawDataRow r;
                r.DataID = dataId;
                r.speed = 100;
                r.testtime = QStringLiteral("00:00:%1.0").arg(second, 2, 10, QLatin1Char('0'));
                r.CreateDate = h.CreateDate.addSecs(second);
                jobs.push_back({RunTables::Permanent, r});
            }
            QString error;
            file = writeRowsFile(dataId, RunRowsJournal::databaseOf(ConnectionSettings::of(dm.connection(), Backend::SQLite)), {folder}, jobs,
                                 &error, rig.time.now());
            ASSERT_FALSE(file.isEmpty()) << error.toStdString();
            EXPECT_TRUE(rig.window().close());
        }
        const auto owned = startProgram({}, false, {answer});
        MainRig &rig = *owned;
        ASSERT_FALSE(rig.dialogs.shown.isEmpty());
        const RecordingDialogs::Shown &asked = rig.dialogs.shown.last();
        EXPECT_EQ(asked.kind, MsgKind::Confirmation);
        EXPECT_TRUE(asked.text.contains(file)) << asked.text.toStdString();
        if (answer == MsgButton::No) {
            EXPECT_TRUE(QFile::exists(file));
            EXPECT_TRUE(storedRows(rig).empty());
            EXPECT_TRUE(rig.window().statusBar()->currentMessage().contains(file))
                << rig.window().statusBar()->currentMessage().toStdString();
            QFile::remove(file);
        } else {
            ASSERT_TRUE(LinkRig::waitFor([&] { return !QFile::exists(file); }, 60000));
            const std::vector<RawDataRow> rows = storedRows(rig);
            ASSERT_EQ(rows.size(), 3u);
            EXPECT_EQ(rows.back().testtime, QStringLiteral("00:00:15.0"));
        }
        EXPECT_TRUE(rig.window().close());
    }
}

namespace {

// A rows file that is not what the program wrote for its run: each is named with its reason at the next
// start, nothing of it is stored, and the file stays as it was.
struct ForgedFile {
    const char *name;
    // The file's jobs for run dataId (another stored run: other; its template: templateId).
    std::vector<RunJob> (*jobs)(int dataId, int other, int templateId);
    int fileRun; // 0: the file is run dataId's; else the DataID its name gives
    const char *reason;
};

RawDataRow forgedRow(int dataId, int second)
{
    RawDataRow r;
    r.DataID = dataId;
    r.speed = 100;
    r.testtime = QStringLiteral("00:00:%1.0").arg(second, 2, 10, QLatin1Char('0'));
    r.CreateDate = QDateTime(QDate(2026, 12, 1), QTime(10, 0, second));
    return r;
}

// A stored run of the template "Line 4", as its header is stored.
TestHeaderRow runOfLine4(MainRig &rig)
{
    RunDataStore &store = rig.program->dataModule().runData();
    TestHeaderRow h;
    h.TestId = int(insertReturningId(store.database(), store.dialect(), QStringLiteral("qor_tsttmplparams"), QStringLiteral("testid"),
                                     {{QStringLiteral("name"), QStringLiteral("Line 4")}}));
    h.CreateDate = rig.time.now();
    h.testtype = 1;
    h.DataID = store.insertHeader(h);
    return h;
}

// The jobs left in run dataId's rows file in the data folder, as a run that ended before they were stored.
void leaveRowsFile(MainRig &rig, int dataId, const std::vector<RunJob> &jobs, QString &file)
{
    QString error;
    file = writeRowsFile(dataId, RunRowsJournal::databaseOf(ConnectionSettings::of(rig.program->dataModule().connection(), Backend::SQLite)),
                         {rig.st().All_user_doc_data_path}, jobs, &error, rig.time.now());
    ASSERT_FALSE(file.isEmpty()) << error.toStdString();
}

const ForgedFile kForged[] = {
    {"ARowOfAnotherRun",
     [](int d, int o, int) { return std::vector<RunJob>{{RunTables::Permanent, forgedRow(d, 5)}, {RunTables::Permanent, forgedRow(o, 10)}}; },
     0, "names run DataID"},
    {"ARunThatDoesNotExist", [](int, int, int) { return std::vector<RunJob>{{RunTables::Permanent, forgedRow(77, 5)}}; }, 77,
     "there is no test DataID 77"},
    {"AnotherTemplatesMark",
     [](int d, int, int t) { return std::vector<RunJob>{{RunTables::Permanent, forgedRow(d, 5)}, {RunTables::Permanent, TemplateMark{1, t + 1}}}; },
     0, "as used"},
    {"AMoveOfAQuickTest",
     [](int d, int, int) { return std::vector<RunJob>{{RunTables::Staging, forgedRow(d, 5)}, {RunTables::Staging, StagedMove{d}}}; }, 0,
     "no Quick Steps test"},
};

} // namespace

TEST_F(RunPartOnSim, ARowsFileThatIsNotItsRunsOwnIsNamedWithItsReasonAndLeftAlone)
{
    for (const ForgedFile &c : kForged) {
        SCOPED_TRACE(c.name);
        QString file;
        int run = 0, other = 0, templateId = 0;
        {
            const auto owned = startProgram();
            MainRig &rig = *owned;
            const TestHeaderRow h = runOfLine4(rig);
            run = h.DataID;
            templateId = h.TestId;
            other = rig.program->dataModule().runData().insertHeader(h);
            const int fileRun = c.fileRun ? c.fileRun : run;
            ASSERT_NO_FATAL_FAILURE(leaveRowsFile(rig, fileRun, c.jobs(run, other, templateId), file));
            EXPECT_TRUE(rig.window().close());
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();

        const auto owned = startProgram({}, false, {MsgButton::Yes, MsgButton::Yes});
        MainRig &rig = *owned;
        ASSERT_EQ(rig.dialogs.shown.size(), 1) << rig.dialogs.texts().join('\n').toStdString();
        const RecordingDialogs::Shown &told = rig.dialogs.shown.first();
        EXPECT_EQ(told.kind, MsgKind::Error);
        EXPECT_TRUE(told.text.contains(file)) << told.text.toStdString();
        EXPECT_TRUE(told.text.contains(QLatin1String(c.reason))) << told.text.toStdString();
        QCoreApplication::processEvents();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
        f.close();
        RunDataStore &store = rig.program->dataModule().runData();
        for (int id : {run, other, 77})
            EXPECT_TRUE(store.rawRows(RunTables::Permanent, id).empty()) << id;
        EXPECT_EQ(scalar(rig.program->dataModule().connection(), store.dialect(),
                         QStringLiteral("SELECT COUNT(*) FROM qor_tsttmplparams WHERE used_Template = 1"))
                      ->toInt(),
                  0);
        EXPECT_TRUE(rig.window().close());
        QFile::remove(file);
    }
}

// A rows file whose last line was cut short by a crash: the question names the run, its template and date and
// the rows it holds; Yes stores the whole rows, never the torn one, which is kept beside the file and named.
TEST_F(RunPartOnSim, ATornLastLineIsNoRowAndIsKeptBesideTheFile)
{
    QString file;
    int run = 0;
    {
        const auto owned = startProgram();
        MainRig &rig = *owned;
        const TestHeaderRow h = runOfLine4(rig);
        run = h.DataID;
        PLDataRow pl;
        pl.DataID = run;
        pl.testtime = QStringLiteral("00:00:20.0");
        pl.CreateDate = h.CreateDate.addSecs(20);
        pl.disp_units = QStringLiteral("1:0:2");
        const std::vector<RunJob> jobs = {{RunTables::Permanent, forgedRow(run, 5)}, {RunTables::Permanent, forgedRow(run, 10)},
                                          {RunTables::Permanent, pl}};
        ASSERT_NO_FATAL_FAILURE(leaveRowsFile(rig, run, jobs, file));
        EXPECT_TRUE(rig.window().close());
    }
    // The power cut: the last line loses its end.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() - 4));
    f.close();

    const auto owned = startProgram({}, false, {MsgButton::Yes});
    MainRig &rig = *owned;
    ASSERT_EQ(rig.dialogs.shown.size(), 1) << rig.dialogs.texts().join('\n').toStdString();
    const QString asked = rig.dialogs.shown.first().text;
    for (const QString &part : {file, QStringLiteral("DataID %1").arg(run), QStringLiteral("Line 4"), QStringLiteral("2 rows"),
                                QStringLiteral("1 line of it is no row")})
        EXPECT_TRUE(asked.contains(part)) << part.toStdString() << " not in: " << asked.toStdString();
    // The file is written anew without its torn line while its rows are stored; no rows file is left after.
    ASSERT_TRUE(LinkRig::waitFor([&] { return RunRowsJournal::find({QFileInfo(file).absolutePath()}).isEmpty(); }, 60000));
    RunDataStore &store = rig.program->dataModule().runData();
    EXPECT_EQ(store.rawRows(RunTables::Permanent, run).size(), 2u);
    EXPECT_TRUE(store.plRows(RunTables::Permanent, run).empty());
    const QStringList beside = QDir(QFileInfo(file).absolutePath()).entryList({QStringLiteral("unreadable_run_*")}, QDir::Files);
    ASSERT_EQ(beside.size(), 1);
    QFile kept(QFileInfo(file).absoluteDir().filePath(beside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("qor_powerlawdata"));
    EXPECT_TRUE(rig.window().close());
}

TEST_F(RunPartOnSim, ADamagedUserFileLeavesThePlotAsItWasAndSaysSo)
{
    QString folder;
    GraphOptions designed;
    {
        const auto owned = startProgram();
        folder = graphFolder(*owned);
        designed = view(*owned).graphPanel()->graph()->ReadGraph(owned->st().autoscale);
        EXPECT_TRUE(owned->window().close());
    }
    QFile user(QDir(folder).filePath("user~plt.cfg"));
    ASSERT_TRUE(user.open(QIODevice::WriteOnly | QIODevice::Truncate));
    user.write("[TEXT]\nTitle_Text=x\n[GENER");
    user.close();

    const auto owned = startProgram();
    MainRig &rig = *owned;
    EXPECT_TRUE(rig.window().started());
    ASSERT_EQ(rig.dialogs.shown.size(), 1);
    EXPECT_TRUE(rig.dialogs.texts().first().contains(QStringLiteral("user~plt.cfg"))) << rig.dialogs.texts().first().toStdString();
    EXPECT_EQ(view(rig).graphPanel()->graph()->ReadGraph(rig.st().autoscale).Title_text, designed.Title_text);
    EXPECT_TRUE(rig.window().close());
}

} // namespace
