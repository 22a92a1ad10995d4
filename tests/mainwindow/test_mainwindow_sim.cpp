// The program's start and close against vkt-sim on a pseudo-terminal, offscreen, on the default SQLite
// database in a temporary data folder, with link time compressed.
#include "asuser.h"
#include "loginsteps.h"
#include "mainrig.h"
#include "closequestion.h"

#include "core/globalvars.h"
#include "datastore/connection.h"
#include "instrument/portlist.h"
#include "instrument/tmptcontrol.h"
#include "instrument/vktcomms.h"
#include "simprocess.h"
#include "testdatabase.h"
#include "widgets/portlistbox.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QToolBar>
#include <QToolBox>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kv;
using namespace kv::sim;
using namespace kvtest;

namespace {

// The framed speed-0 power command and the framed GO, each with its last byte removed, in the form
// they are compared against the simulator's logged frames.
const QByteArray motorStop = FrameCommand("PW" + GetHexSpeed(0) + "90000" + MBitsToHexStr(1, 0, 1)).chopped(1);
const QByteArray go = FrameCommand("GO").chopped(1);

// Finds the latest copy of a frame, or -1 when absent, since a stop may also have been sent
// earlier in the log.
qsizetype lastIndexOf(const QList<QByteArray> &frames, const QByteArray &frame)
{
    return frames.lastIndexOf(frame);
}

// Records what the window asks of the parts of later issues.
struct RecordingParts {
    // Records each call by name. DoLogin's startup flag is formatted as a number, so a start-up
    // login appears as "DoLogin(1)".
    struct Login : LoginPart {
        QStringList calls;
        bool accept = true;
        // during runs inside DoLogin, letting a test act while start-up waits on the login. accept
        // is what DoLogin returns; false cancels the login.
        std::function<void()> during;
        void SetupDatabase() override { calls << "SetupDatabase"; }
        bool DoLogin(bool startup) override
        {
            calls << QStringLiteral("DoLogin(%1)").arg(startup);
            if (during)
                during();
            return accept;
        }
    } login;
    struct Favorites : FavoritesPart {
        int inits = 0, saves = 0;
        void InitFavorites() override { ++inits; }
        void SaveFavorites() override { ++saves; }
    } favorites;
    struct Dashboard : DashboardPart {
        std::vector<GeometryRow> rows;
        // index stays -2 until setGeometries is called, so the first assertions can tell whether
        // it ran.
        int index = -2;
        QString temperature;
        void setGeometries(const std::vector<GeometryRow> &r, int i) override
        {
            rows = r;
            index = i;
        }
        void setTemperatureEntry(const QString &text) override { temperature = text; }
    } dashboard;
    struct Graph : GraphOptionsPart {
        QStringList loaded, saved;
        void loadGraphOptions(const QString &p) override { loaded << p; }
        void saveGraphOptions(const QString &p) override { saved << p; }
    } graph;
    struct Search : SearchPart {
        int populated = 0;
        void populateTestNameComboBox() override { ++populated; }
    } search;
    // A run controller reduced to what the close needs: the run is "stored" (the simulator's frames at
    // that moment are kept) and test_running cleared.
    struct Run : RunPart {
        SharedState *st = nullptr;
        SimProcess *sim = nullptr;
        Ttms_MainForm *window = nullptr;
        int completed = 0;
        QList<QByteArray> framesAtCompletion;
        // The answer to a close request made while the completion runs.
        std::optional<bool> secondClose;
        // Snapshots the simulator's frames, sends the window a second close event from inside the
        // completion and records whether it was accepted, then clears test_running so the first
        // close can go on. st is set by installer, which must run before any completion arrives.
        qintptr WMTestComplete(qintptr) override
        {
            ++completed;
            if (sim)
                framesAtCompletion = sim->frames();
            if (window) {
                QCloseEvent again;
                QCoreApplication::sendEvent(window, &again);
                secondClose = again.isAccepted();
            }
            st->test_running = false;
            return 0;
        }
    } run;

    // The callback MainRig runs on its window. It binds the run part to that window's state and
    // the window itself, then hands over all six parts in one installParts call. It captures this,
    // so the RecordingParts must outlive the rig.
    std::function<void(Ttms_MainForm &)> installer()
    {
        return [this](Ttms_MainForm &w) {
            run.st = &w.state();
            run.window = &w;
            MainWindowParts p;
            p.login = &login;
            p.favorites = &favorites;
            p.dashboard = &dashboard;
            p.graphOptions = &graph;
            p.search = &search;
            p.run = &run;
            w.installParts(p);
        };
    }
};

class MainWindowOnSim : public ::testing::Test {
protected:
    // Starts the simulator with the given serial, a fixed fluid and one step per poll, then
    // registers its pseudo-terminal as "path|usb|serial" so the program's port search finds it. It
    // must run before the rig starts.
    void startSim(const QString &serial = QStringLiteral("SIM0001"), const QStringList &extra = {})
    {
        ASSERT_TRUE(sim.start(QStringList{"--serial", serial, "--fluid", "newtonian:500", "--step-per-poll"} + extra))
            << sim.error().toStdString();
        MainRig::setExtraPorts({sim.portPath() + "|usb|" + serial});
    }
    // Handles events until the window has seen n more live records.
    static bool records(MainRig &r, int n)
    {
        // seen is local, so the connection is removed before returning; a later record must not
        // write to a dead variable.
        int seen = 0;
        const auto c = QObject::connect(&r.window().link(), &LinkController::liveRecordHandled, [&] { ++seen; });
        const bool ok = LinkRig::waitFor([&] { return seen >= n; }, 8000);
        QObject::disconnect(c);
        return ok;
    }
    // The program on the simulator with the motor turning at 100 rpm.
    std::unique_ptr<MainRig> startTurning(const QStringList &simArgs = {})
    {
        startSim(QStringLiteral("SIM0001"), simArgs);
        auto rig = std::make_unique<MainRig>(&env, parts.installer());
        EXPECT_TRUE(rig->start());
        EXPECT_TRUE(rig->st().vktconnected);
        GotoSpeed(rig->st(), 100, 0);
        EXPECT_TRUE(records(*rig, 4));
        // Live data index 2 is the speed read back from the instrument; 100 within 0.01 shows the
        // motor reached the requested speed.
        EXPECT_NEAR(rig->st().livedata[2], 100.0, 0.01);
        return rig;
    }
    // Closes the window; the simulator's frames from now until just before the port closed.
    QList<QByteArray> closeCapturing(MainRig &rig)
    {
        // The log is cleared first, so the returned frames are only those sent during the close.
        EXPECT_TRUE(sim.clearLog());
        QList<QByteArray> atClose;
        rig.window().beforePortClose = [&] { atClose = sim.frames(); };
        EXPECT_TRUE(rig.window().close());
        // The hook captures atClose, a local, by reference. It is reset before returning so that
        // no later port close writes to a dead variable.
        rig.window().beforePortClose = nullptr;
        return atClose;
    }
    // The simulator's motor speed ("rpm=0").
    QString simSpeed() { return sim.command(QStringLiteral("state")).section(QLatin1Char(' '), 0, 0); }
    // The folder the program makes for its options, logs and memory logs under the temporary data
    // folder.
    static QString dataRoot(const TempEnv &env) { return env.dataDir() + QStringLiteral("/Qor/Kelvora2012/"); }

    TempEnv env;
    SimProcess sim;
    RecordingParts parts;
};

TEST_F(MainWindowOnSim, StartMakesTheFoldersAndTheDaysMemoryLogFindsTheInstrumentAndSetsTheCaption)
{
    startSim();
    QByteArray firstLog;
    {
        // The inner block destroys the first rig before the second one starts on the same
        // environment and the same day's log.
        MainRig rig(&env, parts.installer());
        QSignalSpy done(&rig.window(), &Ttms_MainForm::startupDone);
        ASSERT_TRUE(rig.start());
        EXPECT_EQ(done.size(), 1);
        // The empty name checks the root folder itself.
        for (const char *sub : {"", "GraphOption", "PLlog", "VKTMemLog"})
            EXPECT_TRUE(QFileInfo(dataRoot(env) + QLatin1String(sub)).isDir()) << sub;
        // The rig's clock starts on 15 January 2026.
        EXPECT_EQ(rig.st().LogPathAndFileName, dataRoot(env) + QStringLiteral("VKTMemLog/errorLog_01_15_2026.txt"));
        EXPECT_TRUE(rig.st().vktconnected);
        // The caption carries the serial the instrument reported; the ribbon shows the same text.
        EXPECT_EQ(rig.window().windowTitle(),
                  QStringLiteral("VKT S/N: SIM0001 Varnok Engineering Labs - Kelvora 2012  BETA - V3.0.24"));
        EXPECT_EQ(rig.window().ribbonCaption(), rig.window().windowTitle());
        // Port 1 is the instrument port the search found. The same number is written to the
        // registry, which reads 0 again once the close gives the port up.
        EXPECT_EQ(rig.window().link().activeport, 1);
        EXPECT_EQ(ReadActivePortFromRegistry(), 1);
        EXPECT_TRUE(rig.window().db_connected());
        EXPECT_FALSE(rig.st().zkstarting);
        // The instrument commands follow the connection; the DATA panel the database.
        EXPECT_TRUE(rig.window().ribbonToolBar(QStringLiteral("advtlbr_calchk"))->isEnabled());
        EXPECT_TRUE(rig.window().command(QStringLiteral("btn_qkaccess"))->isEnabled());
        EXPECT_TRUE(rig.window().findChild<QToolBox *>(QStringLiteral("advnvbr_Main"))->isItemEnabled(3));
        // The parts were asked in order; the geometry list is the seeded bobs, the first one chosen.
        EXPECT_EQ(parts.login.calls, (QStringList{"SetupDatabase", "DoLogin(1)"}));
        EXPECT_EQ(parts.favorites.inits, 1);
        // The geometry rows arrive in a std::vector, hence the unsigned count.
        ASSERT_EQ(parts.dashboard.rows.size(), 5u);
        EXPECT_EQ(parts.dashboard.index, 0);
        EXPECT_EQ(rig.st().geometry.bob, QStringLiteral("B1"));
        EXPECT_EQ(parts.dashboard.temperature, QStringLiteral("25.0"));
        EXPECT_EQ(parts.search.populated, 1);
        EXPECT_EQ(parts.graph.loaded, QStringList{rig.st().GraphOption_path});
        // Live records are awaited before the log is read, so start-up and link activity have had
        // time to be written.
        ASSERT_TRUE(records(rig, 3));
        QFile log(rig.st().LogPathAndFileName);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        firstLog = log.readAll();
        EXPECT_TRUE(firstLog.contains("SIM0001"));
        EXPECT_TRUE(rig.window().close());
        EXPECT_EQ(ReadActivePortFromRegistry(), 0); // the port given up
        EXPECT_EQ(parts.favorites.saves, 1);
        EXPECT_EQ(parts.graph.saved, QStringList{rig.st().GraphOption_path});
    }
    // A second start on the same day appends to that day's log.
    MainRig again(&env);
    ASSERT_TRUE(again.start());
    EXPECT_TRUE(again.st().vktconnected);
    QFile log(again.st().LogPathAndFileName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray both = log.readAll();
    // The first run's content is kept unchanged at the front, and new lines follow it.
    EXPECT_TRUE(both.startsWith(firstLog));
    EXPECT_GT(both.size(), firstLog.size());
    EXPECT_TRUE(again.window().close());
}

// The day's memory log in a data folder others may change, where someone put a link to a file of the
// technician's at its name: the program keeps its log in the technician's own folder, the file the link
// leads to stays as it was, and the technician is told once, in a notice that holds nobody.
TEST_F(MainWindowOnSim, ALinkAtTheDaysMemoryLogIsNotFollowedAndTheTechnicianIsToldOnce)
{
    const QString memLog = dataRoot(env) + QStringLiteral("VKTMemLog");
    ASSERT_TRUE(QDir().mkpath(memLog));
    // Mode 01777 makes the folder writable by all users with the sticky bit set, like a shared
    // temporary folder.
    ASSERT_EQ(::chmod(QFile::encodeName(memLog).constData(), 01777), 0);
    const QString profile = env.path(QStringLiteral("home/.profile"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(profile).absolutePath()));
    {
        QFile f(profile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("export PATH\n");
    }
    // A link with the day's log name that leads to the technician's profile file.
    ASSERT_TRUE(QFile::link(profile, memLog + QStringLiteral("/errorLog_01_15_2026.txt")));
    startSim();
    MainRig rig(&env, parts.installer());
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(records(rig, 3));
    // The log moves into a subfolder of the shared folder named with the user's numeric id.
    EXPECT_EQ(rig.st().LogPathAndFileName,
              memLog + QStringLiteral("/kelvora2012-%1/errorLog_01_15_2026.txt").arg(::getuid()));
    QFile log(rig.st().LogPathAndFileName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("SIM0001"));
    QFile kept(profile);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The profile file the link pointed to still holds exactly its original line.
    EXPECT_EQ(kept.readAll(), QByteArray("export PATH\n"));
    const QStringList told = rig.dialogs.texts().filter(QStringLiteral("The memory log is kept in your own folder"));
    EXPECT_EQ(told.size(), 1) << qPrintable(rig.dialogs.texts().join(QLatin1Char('\n')));
    // notices counts the notices shown. One means the technician was told exactly once, without a
    // blocking question.
    EXPECT_EQ(rig.dialogs.notices, 1);
    EXPECT_TRUE(rig.window().close());
}

TEST_F(MainWindowOnSim, ClosingDuringARunAnsweredYesStoresTheRunThenStopsTheMotorBeforeThePortCloses)
{
    const auto owned = startTurning();
    MainRig &rig = *owned;
    // Giving the run part the simulator lets the completion snapshot the frames sent up to that
    // moment.
    parts.run.sim = &sim;
    rig.st().test_running = true;
    ASSERT_TRUE(sim.clearLog());

    QList<QByteArray> atClose;
    bool openAtClose = false;
    // Records the frames, and whether the port was still open, at the moment just before the port
    // closes.
    rig.window().beforePortClose = [&] {
        atClose = sim.frames();
        openAtClose = rig.window().link().portOpen();
    };
    // The answer given to the close question, which is asked because a run is in progress.
    rig.dialogs.answers = {MsgButton::Yes};
    EXPECT_TRUE(rig.window().close());

    // One question: the close request made during the close was ignored.
    EXPECT_TRUE(onlyTheCloseQuestion(rig.dialogs));
    // The close request sent from inside the completion was refused, not nested.
    EXPECT_EQ(parts.run.secondClose, std::optional<bool>(false));
    // The run was completed while the motor still turned, and only then was it stopped.
    EXPECT_EQ(parts.run.completed, 1);
    EXPECT_FALSE(rig.st().test_running);
    // No stop had been sent when the run was stored, so the data was taken with the motor still
    // turning.
    EXPECT_EQ(parts.run.framesAtCompletion.indexOf(motorStop), -1);
    EXPECT_TRUE(openAtClose);
    const qsizetype stop = lastIndexOf(atClose, motorStop);
    ASSERT_GE(stop, 0) << "the motor stop reached the instrument before the port closed";
    // The stop is followed directly by its GO.
    EXPECT_EQ(atClose.value(stop + 1), go);
    EXPECT_FALSE(rig.window().link().portOpen());
    EXPECT_EQ(simSpeed(), QStringLiteral("rpm=0"));
}

TEST_F(MainWindowOnSim, TheMotorStopIsWrittenDirectlyWhenTheQueueDoesNotDrain)
{
    const auto owned = startTurning();
    MainRig &rig = *owned;
    // The instrument stops answering: the queued stop never goes out on its own.
    ASSERT_TRUE(sim.silence(1000));
    const QList<QByteArray> atClose = closeCapturing(rig);
    // The last frames written are the stop and its GO.
    const qsizetype stop = atClose.lastIndexOf(motorStop);
    ASSERT_GE(stop, 0);
    EXPECT_EQ(atClose.value(stop + 1), go);
    // Nothing follows the stop and its GO, so they were the last frames written before the port
    // closed.
    EXPECT_EQ(stop + 2, atClose.size());
    // The queued stop that never went out is removed from the transmit buffer, not left behind.
    EXPECT_TRUE(rig.st().transmit_buffer.isEmpty());
    EXPECT_EQ(simSpeed(), QStringLiteral("rpm=0"));
}

TEST_F(MainWindowOnSim, ClosingWithAnOstrelBathSendsItsStandByFrameBeforeThePortCloses)
{
    const auto owned = startTurning({"--bath", "ostrel"});
    MainRig &rig = *owned;
    // These two settings select the bath whose standby frame the close must send.
    rig.window().accessory().acctype_index = 3; // "OstrelBath"
    rig.st().AccInfo.acc_bath_type = 2;
    // The standby frame is built with the same framing helpers used for commands, so it can be
    // compared with the logged frames.
    const QByteArray standby = FrameCommand("AW" + ProcessCommAndOutput(5, 2, 2.0, QByteArray())).chopped(1);
    const QList<QByteArray> atClose = closeCapturing(rig);
    const qsizetype stop = atClose.indexOf(motorStop);
    ASSERT_GE(stop, 0);
    // The standby goes out after the motor stop.
    EXPECT_GT(atClose.indexOf(standby), stop);
}

TEST_F(MainWindowOnSim, ClosingDuringARunAnsweredNoChangesNothing)
{
    const auto owned = startTurning();
    MainRig &rig = *owned;
    rig.st().test_running = true;
    // The window is shown so that isVisible can prove the close was undone.
    rig.window().show();
    ASSERT_TRUE(sim.clearLog());
    rig.dialogs.answers = {MsgButton::No};
    EXPECT_FALSE(rig.window().close());
    EXPECT_TRUE(onlyTheCloseQuestion(rig.dialogs));
    EXPECT_TRUE(rig.window().isVisible());
    EXPECT_EQ(parts.run.completed, 0);
    EXPECT_TRUE(rig.st().test_running);
    // Records keep arriving at 100 rpm, no stop was sent, the port stays open and the registry
    // still holds port 1.
    ASSERT_TRUE(records(rig, 3));
    EXPECT_NEAR(rig.st().livedata[2], 100.0, 0.01);
    EXPECT_EQ(sim.frames().indexOf(motorStop), -1);
    EXPECT_TRUE(rig.window().link().portOpen());
    EXPECT_EQ(ReadActivePortFromRegistry(), 1);
    // The program goes on; a later close ends it.
    rig.st().test_running = false;
    EXPECT_TRUE(rig.window().close());
}

TEST_F(MainWindowOnSim, ASecondCopyFindsNoInstrumentAndLeavesTheFirstAlone)
{
    startSim();
    MainRig first(&env);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.st().vktconnected);
    // The first copy holds the port and its registry record.
    ASSERT_EQ(ReadActivePortFromRegistry(), 1);
    {
        MainRig second(&env);
        ASSERT_TRUE(second.start());
        EXPECT_FALSE(second.st().vktconnected);
        // The second copy finds no free instrument, keeps port 0 and shows a caption with an empty
        // serial.
        EXPECT_EQ(second.window().link().activeport, 0);
        EXPECT_EQ(second.window().windowTitle(),
                  QStringLiteral("VKT S/N:  Varnok Engineering Labs - Kelvora 2012  BETA - V3.0.24"));
        // The first copy's record stays.
        EXPECT_EQ(ReadActivePortFromRegistry(), 1);
        EXPECT_TRUE(second.window().close());
        // Closing the second copy leaves the first copy's record untouched.
        EXPECT_EQ(ReadActivePortFromRegistry(), 1);
    }
    // The first copy never noticed.
    ASSERT_TRUE(records(first, 5));
    EXPECT_TRUE(first.st().vktconnected);
    EXPECT_EQ(sim.maxInFlight(), 1);
    EXPECT_TRUE(first.window().close());
    EXPECT_EQ(ReadActivePortFromRegistry(), 0);
}

TEST_F(MainWindowOnSim, TheUsersPickInThePortListConnectsAndSetsTheCaption)
{
    startSim();
    MainRig rig(&env);
    ASSERT_TRUE(rig.start());
    // The port list box holds "None" at index 0, followed by each found port labelled with its
    // kind.
    auto *box = rig.window().findChild<PortListBox *>(QStringLiteral("COMPortcb"));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QStringLiteral("None"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("USB: ") + sim.portPath());
    EXPECT_EQ(box->currentIndex(), 1); // the port the search found

    // "None" closes the port.
    emit box->activated(0);
    EXPECT_FALSE(rig.window().link().portOpen());
    EXPECT_FALSE(rig.st().vktconnected);
    EXPECT_EQ(box->currentIndex(), 0);

    // Picking the instrument again connects it; the caption loses its "BETA".
    box->setCurrentIndex(1);
    emit box->activated(1);
    // The reconnection is asynchronous, so the test waits for it.
    ASSERT_TRUE(LinkRig::waitFor([&] { return rig.st().vktconnected; }));
    ASSERT_TRUE(LinkRig::waitFor([&] { return !rig.window().windowTitle().contains(QStringLiteral("BETA")); }));
    EXPECT_EQ(rig.window().windowTitle(),
              QStringLiteral("VKT S/N: SIM0001 Varnok Engineering Labs - Kelvora 2012  - V3.0.24"));
    EXPECT_TRUE(rig.window().ribbonToolBar(QStringLiteral("advtlbr_calchk"))->isEnabled());

    // "Scan for Ports" with the port open asks first; No changes nothing.
    rig.dialogs.answers = {MsgButton::No};
    // With the port open, the scan asks first. The recorded question is its wording.
    rig.window().command(QStringLiteral("advglbtn_scanports"))->click();
    EXPECT_EQ(rig.dialogs.texts().last(),
              QStringLiteral("Port scan will interrupt existing connection. Are you sure you want to scan for ports."));
    EXPECT_TRUE(rig.window().link().portOpen());
    EXPECT_EQ(box->currentIndex(), 1);
    // Yes closes the port and lists the ports again.
    rig.dialogs.answers = {MsgButton::Yes};
    // After Yes, the port is closed and the list rebuilt. The selection returns to "None" because
    // the closed port counts as no connection.
    rig.window().command(QStringLiteral("advglbtn_scanports"))->click();
    EXPECT_FALSE(rig.window().link().portOpen());
    EXPECT_FALSE(rig.st().vktconnected);
    EXPECT_EQ(box->count(), 2);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_TRUE(rig.window().close());
}

// ---- starts that go wrong ----

class MainWindowStart : public ::testing::Test {
protected:
    // Runs for every test in this fixture.
    MainWindowStart() { kvtest::useGivableDatabaseGroup(); }
    TempEnv env;
    RecordingParts parts;
};

TEST_F(MainWindowStart, WithoutADatabaseOnlyTheConnectionCommandRuns)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--step-per-poll"}));
    MainRig::setExtraPorts({sim.portPath()});
    struct Case {
        bool admin;
        int dialogRuns;
        QString message;
    };
    // A user who is not an administrator gets no connection dialog, only a message saying
    // administrator rights are needed. An administrator gets the dialog once, and here it is
    // cancelled. Each case uses new parts and a new rig on the shared environment.
    for (const Case &c : {Case{false, 0, QStringLiteral("In order to connect to a different database, Kelvora 2012 has "
                                                        "to be run as an administrator. ")},
                          Case{true, 1, QString()}}) {
        RecordingParts p;
        MainRig rig(&env, p.installer());
        // The stored connection points at a PostgreSQL server that refuses it, so the start-up
        // connection fails.
        ASSERT_TRUE(rig.program->settings().SaveConnection1(storedConnection(refusedPostgres(), QStringLiteral("pw"))));
        rig.admin = c.admin;
        rig.chooseConnection = [](QWidget *) { return false; }; // the dialog is cancelled
        ASSERT_TRUE(rig.start());
        ASSERT_FALSE(rig.dialogs.texts().isEmpty());
        EXPECT_TRUE(rig.dialogs.texts().first().startsWith(QStringLiteral("Database Error: ")));
        EXPECT_EQ(rig.connectionDialogRuns, c.dialogRuns);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(rig.dialogs.texts().last(), c.message);
        }
        // The reduced state: no login, no search, no options, the DATA panel and instrument commands off.
        EXPECT_FALSE(rig.window().db_connected());
        EXPECT_TRUE(p.login.calls.isEmpty());
        EXPECT_EQ(p.favorites.inits, 0);
        EXPECT_EQ(p.search.populated, 0);
        // No frames reached the simulator, so the instrument was never contacted without a
        // database.
        EXPECT_TRUE(sim.frames().isEmpty());
        EXPECT_FALSE(rig.st().vktconnected);
        EXPECT_FALSE(rig.window().findChild<QToolBox *>(QStringLiteral("advnvbr_Main"))->isItemEnabled(3));
        EXPECT_FALSE(rig.window().ribbonToolBar(QStringLiteral("advtlbr_calchk"))->isEnabled());
        EXPECT_EQ(rig.window().windowTitle(), applicationTitle());
        EXPECT_TRUE(rig.window().close());
        EXPECT_EQ(p.favorites.saves, 0);
        EXPECT_EQ(p.graph.saved.size(), 1); // the plot's options are still written
    }
}

TEST_F(MainWindowStart, ANewConnectionChosenAtStartIsUsedAtOnce)
{
    MainRig rig(&env, parts.installer());
    ASSERT_TRUE(rig.program->settings().SaveConnection1(storedConnection(refusedPostgres(), QStringLiteral("pw"))));
    rig.admin = true;
    const QString file = env.path(QStringLiteral("chosen.db"));
    // The chooser saves a SQLite connection to a new file and reports success, so start-up
    // connects to it at once and login goes ahead.
    rig.chooseConnection = [&](QWidget *) {
        ConnectionDescription d = ConnectionDescription::defaultSqlite(QString());
        d.database = file;
        return rig.program->settings().SaveConnection1(storedConnection(d, QString()));
    };
    ASSERT_TRUE(rig.start());
    EXPECT_TRUE(rig.window().db_connected());
    EXPECT_EQ(parts.login.calls, (QStringList{"SetupDatabase", "DoLogin(1)"}));
    EXPECT_EQ(rig.program->dataModule().connection().databaseName(), file);
    EXPECT_TRUE(rig.window().close());
}

TEST_F(MainWindowStart, WithoutADatabaseTheConnectionCommandStaysUsableAndItsChoiceIsUsedAtTheNextStart)
{
    const QString file = env.path(QStringLiteral("chosen.db"));
    {
        // The program's own log-in and policies: nobody can log in without a database.
        MainRig rig(&env, {}, true);
        ASSERT_TRUE(rig.program->settings().SaveConnection1(storedConnection(refusedPostgres(), QStringLiteral("pw"))));
        rig.admin = true;
        // At start the dialog is cancelled; from the ribbon it chooses a database that refuses too, then a
        // new SQLite file.
        QList<std::optional<ConnectionDescription>> choices{std::nullopt, refusedPostgres()};
        ConnectionDescription sqlite = ConnectionDescription::defaultSqlite(QString());
        sqlite.database = file;
        choices << sqlite;
        rig.chooseConnection = [&](QWidget *) {
            const std::optional<ConnectionDescription> c = choices.takeFirst();
            return c && rig.program->settings().SaveConnection1(storedConnection(*c, QStringLiteral("pw")));
        };
        ASSERT_TRUE(rig.start());
        ASSERT_FALSE(rig.window().db_connected());
        EXPECT_EQ(rig.connectionDialogRuns, 1);

        Ttms_MainForm &w = rig.window();
        QAbstractButton *database = w.command(QStringLiteral("advglwbtn_dbopts"));
        // The Database command stays enabled without a database, so the connection can still be
        // changed.
        EXPECT_TRUE(database->isEnabled());
        // The rest of the administrator's bar stays locked while nobody is logged in.
        for (const char *locked : {"advglwbtn_users", "advglbtn_policy", "advglbtn_dbutils"})
            EXPECT_FALSE(w.command(QLatin1String(locked))->isEnabled()) << locked;

        // Clearing the dialogs leaves only the messages from the ribbon's command to be checked.
        rig.dialogs.shown.clear();
        database->click();
        EXPECT_EQ(rig.connectionDialogRuns, 2);
        ASSERT_EQ(rig.dialogs.texts().size(), 1);
        EXPECT_TRUE(rig.dialogs.texts().first().startsWith(QStringLiteral("Database Error Creating Connection: ")))
            << rig.dialogs.texts().first().toStdString();
        // The failed connection is reported as an error, and the window stays without a database.
        EXPECT_EQ(rig.dialogs.shown.first().kind, MsgKind::Error);
        EXPECT_FALSE(w.db_connected());

        database->click();
        EXPECT_EQ(rig.connectionDialogRuns, 3);
        EXPECT_TRUE(w.db_connected());
        EXPECT_TRUE(w.close());
    }
    // The next start uses the new database: the first administrator is made there and logs in.
    MainRig next(&env, {}, true);
    // The first administrator is created in the chosen database before the next start, so that
    // start can log in as admin.
    createFirstAdmin();
    ASSERT_TRUE(next.start());
    EXPECT_TRUE(next.window().db_connected());
    EXPECT_EQ(next.program->dataModule().connection().databaseName(), file);
    // No dialog runs, because the stored connection works.
    EXPECT_EQ(next.connectionDialogRuns, 0);
    EXPECT_EQ(next.st().curr_user, QStringLiteral("admin"));
    EXPECT_TRUE(next.window().close());
}

TEST_F(MainWindowStart, ACancelledLoginEndsTheProgramBeforeAnyLaterStep)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--step-per-poll"}));
    MainRig::setExtraPorts({sim.portPath()});
    // The login is cancelled, so start returns false and every later step is skipped.
    parts.login.accept = false;
    MainRig rig(&env, parts.installer());
    EXPECT_FALSE(rig.start());
    EXPECT_EQ(parts.login.calls, (QStringList{"SetupDatabase", "DoLogin(1)"}));
    EXPECT_EQ(parts.favorites.inits, 0);
    EXPECT_TRUE(parts.dashboard.rows.empty());
    // No frames were sent, so the instrument was never opened.
    EXPECT_TRUE(sim.frames().isEmpty());
    EXPECT_EQ(parts.search.populated, 0);
}

TEST_F(MainWindowStart, ACloseRequestDuringStartUpClosesTheWindowOnceTheStepsHaveRun)
{
    MainRig rig(&env, parts.installer());
    std::optional<bool> closedAtOnce;
    // The close is requested from inside the login. It returns false and is held until the
    // start-up steps finish, then the window closes.
    parts.login.during = [&] { closedAtOnce = rig.window().close(); };
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(closedAtOnce, std::optional<bool>(false));
    EXPECT_EQ(parts.search.populated, 1);
    EXPECT_TRUE(LinkRig::waitFor([&] { return !rig.window().isVisible(); }));
    // The deferred close still saves the favourites, once.
    EXPECT_EQ(parts.favorites.saves, 1);
}

TEST_F(MainWindowStart, AGeometryTableErrorIsShownAndStartUpGoesOn)
{
    {
        // A first run creates the database. Its geometry table is then dropped so that the next
        // start fails to read it.
        MainRig first(&env);
        ASSERT_TRUE(first.start());
        QSqlQuery q(first.program->dataModule().connection());
        ASSERT_TRUE(q.exec(QStringLiteral("DROP TABLE qor_geometry")));
        EXPECT_TRUE(first.window().close());
    }
    MainRig rig(&env, parts.installer());
    ASSERT_TRUE(rig.start());
    // The table error is shown once as an error, and start-up still initialises the favourites and
    // the search.
    ASSERT_EQ(rig.dialogs.texts().size(), 1);
    EXPECT_TRUE(rig.dialogs.texts().first().startsWith(QStringLiteral("Geometry Table Error: ")));
    EXPECT_EQ(rig.dialogs.shown.first().kind, MsgKind::Error);
    EXPECT_EQ(parts.favorites.inits, 1);
    EXPECT_EQ(parts.search.populated, 1);
    EXPECT_TRUE(rig.window().close());
}

TEST_F(MainWindowStart, AMemoryLogFolderThatCannotBeMadeIsReportedAndStartUpGoesOn)
{
    // A file where the folder should be: nobody, not even root, can make the folder.
    ASSERT_TRUE(QDir().mkpath(env.dataDir() + QStringLiteral("/Qor/Kelvora2012")));
    QFile blocker(env.dataDir() + QStringLiteral("/Qor/Kelvora2012/VKTMemLog"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MainRig rig(&env, parts.installer());
    QSignalSpy done(&rig.window(), &Ttms_MainForm::startupDone);
    ASSERT_TRUE(rig.start());
    ASSERT_FALSE(rig.dialogs.shown.isEmpty());
    // The failure is reported as information. Start-up still finishes, with login, search and the
    // startupDone signal.
    EXPECT_EQ(rig.dialogs.shown.first().kind, MsgKind::Information);
    EXPECT_TRUE(rig.dialogs.texts().first().startsWith(QStringLiteral("EInOutError error raised, with message : ")));
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(parts.login.calls.size(), 2);
    EXPECT_EQ(parts.search.populated, 1);
    // No simulator runs here, so the caption has no serial.
    EXPECT_EQ(rig.window().windowTitle(), QStringLiteral("VKT S/N:  Varnok Engineering Labs - Kelvora 2012  BETA - V3.0.24"));
    EXPECT_TRUE(rig.window().close());
}

} // namespace
