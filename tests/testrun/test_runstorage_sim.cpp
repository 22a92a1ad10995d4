// A Quick Test on vkt-sim whose database refuses rows for a while: a PostgreSQL server stopped (fast
// shutdown, as a restart does) and started again, and a full disk under the SQLite database and the data
// folder (a small tmpfs in a mount namespace of the test's own). Every point the run took is stored, in
// order, once the database takes rows again; a run whose rows are still refused at its end is not
// complete, says how many points were not stored and keeps them in a file. Link time is paced by the
// run's ticks; every wait is for records or states.
#include "simrunrig.h"

#include <fulldisk.h>
#include <privatecluster.h>
#include <rowsfile.h>

#include "core/strnglib.h"
#include "datastore/datamodule.h"
#include "datastore/runsearch.h"
#include "testdef/qtestwizardlogic.h"
#include "testdef/testheader.h"
#include "testrun/quicktestengine.h"

#include <QDir>
#include <QLocale>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kv;
using namespace kvtest;

namespace {

// The points and power-law rows of one run as stored, and a file of rows the database did not take.
struct FileRows {
    QList<QStringList> raw, pl, marks;
};

QStringList splitCsv(const QString &line)
{
    QStringList out;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            out << cell;
            cell.clear();
        } else {
            cell += c;
        }
    }
    out << cell;
    return out;
}

FileRows readRowsFile(const QString &path)
{
    FileRows rows;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList cells = splitCsv(line);
        if (cells.value(0) == QLatin1String("qor_rawdata"))
            rows.raw << cells;
        else if (cells.value(0) == QLatin1String("qor_powerlawdata"))
            rows.pl << cells;
        else if (cells.value(0) == QLatin1String("mark_used"))
            rows.marks << cells;
        else
            ADD_FAILURE() << "a line of no table: " << line.toStdString();
    }
    return rows;
}

class RunStorageOnSim : public ::testing::Test, protected SimRunRig {
protected:
    RunStorageOnSim()
    {
        // A database still away at the end is waited for a short while; the writer tries again often.
        runs.setStoreWaitMs(1000);
        data.writer().setRetryMs(100);
        runs.addEngine(engine);
        hooks.options.tmptTolText = QStringLiteral("0.5");
        link.st.All_user_doc_data_path = dataDir.path() + QLatin1Char('/');
    }
    void TearDown() override
    {
        stopSim();
        data.setStore(nullptr);
        templates.reset();
    }

    // The data module on the database as the program opens it, the run's rows through its store.
    void openDatabase(const ConnectionDescription &d)
    {
        const QString text = d.toText();
        const auto stored = [this, text] {
            ++connectionReads;
            return StoredConnection{text, {}};
        };
        dm = std::make_unique<TQorDataModule1>(link.st, link.dialogs, stored,
                                               dataDir.path(), QStringLiteral("storage%1").arg(quintptr(this)));
        ASSERT_TRUE(dm->DatabaseConnected()) << link.dialogs.texts().join('\n').toStdString();
        templates = std::make_unique<QuickTestStore>(dm->connection(), *dm->dialect());
        data.setStore(&dm->runData());
    }
    void startSim() { SimRunRig::startSim({"--serial", "K7654321", "--fluid", "powerlaw:50:0.5", "--src", "1", "--smc", "500"}); }
    // Two ramps of four speeds, a point every 5 s of a 20 s hold, and a power-law fit per ramp.
    int storeTemplate()
    {
        WizardEntries e;
        e.name = QStringLiteral("Outage");
        e.holdtime = QStringLiteral("00:00:20");
        for (int r : {50, 100, 200, 400})
            e.speeds.push_back({QString::number(r), QStringLiteral("0"), QString::number(r)});
        e.dataint = QStringLiteral("00:05");
        e.powerlaw = true;
        e.ramps = 2;
        storedTemplate = templates->insertTemplate(templateFromWizard(e, link.time.now(), QStringLiteral("sim")));
        return storedTemplate;
    }
    bool run(int templateId)
    {
        link.st.test_number = templateId;
        const HeaderResult h = createTestHeader(link.st, dm->runData(), newTestHeader(link.st, 1, link.time.now()), {});
        EXPECT_TRUE(h.ok()) << h.error.toStdString();
        dataId = h.dataId;
        link.st.test_type = 1;
        link.st.testnumber = dataId;
        return dispatcher.send(wm_executetest) != 0;
    }
    bool ended() { return link.waitFor([&] { return !runs.runInProgress(); }, 120000); }
    QString lastStatus() const { return hooks.statuses.isEmpty() ? QString() : hooks.statuses.last().first; }

    // The run's points as stored: in the order they were written, one data interval apart within a step.
    void expectInOrder(const std::vector<RawDataRow> &raw)
    {
        for (size_t i = 1; i < raw.size(); ++i) {
            EXPECT_GT(raw[i].seq, raw[i - 1].seq);
            EXPECT_GT(ReverseTime(raw[i].testtime, true), ReverseTime(raw[i - 1].testtime, true))
                << "row " << i << ": " << raw[i - 1].testtime.toStdString() << " then " << raw[i].testtime.toStdString();
        }
    }
    // No point missing: within the run, no two points further apart than two data intervals (5 s).
    static void expectNoHole(const std::vector<RawDataRow> &raw)
    {
        for (size_t i = 1; i < raw.size(); ++i)
            EXPECT_LE(ReverseTime(raw[i].testtime, true) - ReverseTime(raw[i - 1].testtime, true), 10)
                << "a hole after " << raw[i - 1].testtime.toStdString();
    }
    // The run's end once the database took every row it was late with: no box held the run, every point
    // the run took is stored, in order, with no hole and both fits; complete, nothing left waiting.
    void expectEveryPointStoredAfterTheWait(int waitedAtLeast)
    {
        EXPECT_EQ(link.dialogs.shown.size(), link.dialogs.notices) << link.dialogs.texts().join('\n').toStdString();
        const std::vector<RawDataRow> raw = dm->runData().rawRows(RunTables::Permanent, dataId);
        EXPECT_EQ(qint64(raw.size()), data.pointsTaken());
        EXPECT_GE(raw.size(), 30u);
        expectInOrder(raw);
        expectNoHole(raw);
        expectFits(dm->runData().plRows(RunTables::Permanent, dataId));
        EXPECT_EQ(lastStatus(), QStringLiteral("Quick Test Complete"));
        EXPECT_EQ(hooks.completed, QStringList{QStringLiteral("Quick Test Complete")});
        EXPECT_FALSE(data.unstored());
        ASSERT_FALSE(hooks.waiting.isEmpty());
        EXPECT_GE(*std::max_element(hooks.waiting.begin(), hooks.waiting.end()), waitedAtLeast);
        EXPECT_EQ(hooks.waiting.last(), 0);
        EXPECT_TRUE(templates->load(storedTemplate)->used_Template);
        // Everything stored, the rows file is gone.
        EXPECT_TRUE(QDir(dataDir.path()).entryList({QStringLiteral("unstored_run_*")}).isEmpty());
    }
    // The run's end once the database took rows again: one box, for the first refused point, that says
    // `said`; every point the run took stored, in order, with both fits; complete, nothing left unstored.
    void expectEveryPointStoredAfterOneBox(const QString &said)
    {
        ASSERT_EQ(link.dialogs.shown.size(), 1) << link.dialogs.texts().join('\n').toStdString();
        const QString &box = link.dialogs.shown[0].text;
        EXPECT_TRUE(box.startsWith(QStringLiteral("Error Adding Raw Data Record:  qor_rawdata  "))) << box.toStdString();
        EXPECT_TRUE(box.contains(said)) << box.toStdString();
        const std::vector<RawDataRow> raw = dm->runData().rawRows(RunTables::Permanent, dataId);
        EXPECT_EQ(qint64(raw.size()), data.pointsTaken());
        EXPECT_GE(raw.size(), 30u);
        expectInOrder(raw);
        expectFits(dm->runData().plRows(RunTables::Permanent, dataId));
        EXPECT_EQ(lastStatus(), QStringLiteral("Quick Test Complete"));
        EXPECT_FALSE(data.unstored());
    }
    // The run's two fits match the simulator's fluid.
    static void expectFits(const std::vector<PLDataRow> &pl)
    {
        ASSERT_EQ(pl.size(), 2u);
        for (const PLDataRow &p : pl) {
            EXPECT_NEAR(p.nprime, 0.5, 0.01);
            EXPECT_NEAR(p.kprime, 50.0, 1.5);
        }
    }

    QTemporaryDir dataDir;
    std::unique_ptr<TQorDataModule1> dm;
    std::unique_ptr<QuickTestStore> templates;
    int connectionReads = 0; // of the stored connection, by the data module
    QuickTestEngine engine{[this] { return templates.get(); }};
    int dataId = 0;
    int storedTemplate = 0;
};

// ---- PostgreSQL: the server stopped and started again ----

class ServerOutage : public RunStorageOnSim {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cluster.start()) << cluster.output.toStdString();
        {
            TemporaryConnection admin(cluster.description(QStringLiteral("postgres")), {});
            execSql(admin.db(), admin.dialect(), QStringLiteral("CREATE DATABASE ") + database);
        }
        openDatabase(cluster.description(database));
        ASSERT_TRUE(dm->DatabaseConnected(ConnectionRole::Security));
    }
    // Stops the server once the run has stored `after` points.
    void haltAfterStoredRows(int after)
    {
        hooks.onRawRow = [this, after](const RawDataRow &) {
            if (hooks.rawRows == after && !halted) {
                halted = true;
                EXPECT_TRUE(cluster.halt()) << cluster.output.toStdString();
            }
        };
    }

    // The data module's own connection went with the restart: a statement of its finds it lost and it is
    // opened again, as a view's would after an outage.
    void reconnectModule()
    {
        dm->connectionFailed();
        ASSERT_TRUE(link.waitFor([&] { return !dm->waitingForDatabase(); }, 60000));
        ASSERT_TRUE(dm->isConnected());
        templates = std::make_unique<QuickTestStore>(dm->connection(), *dm->dialect());
    }

    PrivateCluster cluster;
    // A name of this test's own: while its server is away, another test's server may start on its port, and
    // the run's writer must not find its database there.
    const QString database = QStringLiteral("kvoutage_%1_%2").arg(QCoreApplication::applicationPid()).arg(QRandomGenerator::global()->bounded(1000000));
    bool halted = false;
};

TEST_F(ServerOutage, PointsTakenWhileTheServerIsAwayAreStoredInOrderWhenItIsBack)
{
    startSim();
    const int id = storeTemplate();
    haltAfterStoredRows(6);
    ASSERT_TRUE(run(id));
    // Away until the end of the first ramp has passed: its fit is refused too.
    ASSERT_TRUE(link.waitFor([&] { return halted && (data.rowsKept() >= 14 || !runs.runInProgress()); }, 60000));
    ASSERT_GE(data.rowsKept(), 14) << "the points due while the server was away were not kept";
    ASSERT_TRUE(runs.runInProgress()) << "the run ended while the server was away";
    ASSERT_TRUE(cluster.resume()) << cluster.output.toStdString();
    ASSERT_TRUE(ended());
    ASSERT_NO_FATAL_FAILURE(reconnectModule());

    // One box, for the first refused point, saying it is kept; nothing else. Every point the run took, in
    // order, and both fits.
    ASSERT_NO_FATAL_FAILURE(expectEveryPointStoredAfterOneBox(QStringLiteral("kept")));

    // An ordinary end: complete, the template marked used, nothing left waiting.
    EXPECT_EQ(hooks.completed, QStringList{QStringLiteral("Quick Test Complete")});
    EXPECT_TRUE(hooks.notComplete.isEmpty());
    ASSERT_FALSE(hooks.waiting.isEmpty());
    EXPECT_GE(*std::max_element(hooks.waiting.begin(), hooks.waiting.end()), 14);
    EXPECT_EQ(hooks.waiting.last(), 0);
    EXPECT_TRUE(templates->load(id)->used_Template);
}

// A server that stops answering (a hung server, a stalled disk) holds neither the run nor the window: the
// points due meanwhile are taken at their times and wait, and are stored in order once it answers again.
TEST_F(ServerOutage, AServerThatStopsAnsweringHoldsNeitherTheRunNorItsPoints)
{
    startSim();
    const int id = storeTemplate();
    hooks.onRawRow = [this](const RawDataRow &) {
        if (hooks.rawRows == 6 && !halted) {
            halted = true;
            EXPECT_TRUE(cluster.pause()) << cluster.output.toStdString();
        }
    };
    ASSERT_TRUE(run(id));
    ASSERT_TRUE(link.waitFor([&] { return halted && (data.rowsKept() >= 8 || !runs.runInProgress()); }, 60000));
    ASSERT_GE(data.rowsKept(), 8) << "the points due while the server said nothing were not taken";
    ASSERT_TRUE(runs.runInProgress());
    ASSERT_TRUE(cluster.unpause()) << cluster.output.toStdString();
    ASSERT_TRUE(ended());
    ASSERT_NO_FATAL_FAILURE(expectEveryPointStoredAfterTheWait(8));
}

TEST_F(ServerOutage, AServerStillAwayAtTheEndLeavesTheRunNotCompleteUntilItsPointsAreStoredFromTheirFile)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    startSim();
    const int id = storeTemplate();
    haltAfterStoredRows(6);
    ASSERT_TRUE(run(id));
    ASSERT_TRUE(ended());
    QLocale::setDefault(QLocale::c());

    ASSERT_TRUE(data.unstored().has_value());
    const RunDataTaker::Unstored u = *data.unstored();
    EXPECT_GE(u.points, data.pointsTaken() - 8);
    EXPECT_EQ(u.powerLawRows, 2);
    EXPECT_TRUE(u.markPending);
    const QString count = QString::number(u.points);

    // Not complete, and says how many points.
    const QString status = QStringLiteral("Quick Test Not Complete - %1 points not stored").arg(count);
    EXPECT_EQ(lastStatus(), status);
    EXPECT_EQ(hooks.notComplete, QStringList{status});
    EXPECT_TRUE(hooks.completed.isEmpty());
    const QString box = link.dialogs.texts().last();
    EXPECT_TRUE(box.contains(QStringLiteral("did not take %1 of its %2 points").arg(count).arg(data.pointsTaken())))
        << box.toStdString();
    ASSERT_FALSE(u.file.isEmpty()) << u.fileError.toStdString();
    EXPECT_TRUE(box.contains(u.file)) << box.toStdString();
    EXPECT_TRUE(u.file.startsWith(dataDir.path())) << u.file.toStdString();

    // The file holds them in the order taken, with numbers no locale changes, and the template's mark.
    const FileRows kept = readRowsFile(u.file);
    ASSERT_EQ(kept.raw.size(), u.points);
    ASSERT_EQ(kept.pl.size(), 2);
    EXPECT_EQ(kept.marks, QList<QStringList>{(QStringList{"mark_used", "1", QString::number(id)})});
    int previous = -1;
    for (const QStringList &r : kept.raw) {
        ASSERT_EQ(r.size(), 15) << r.join('|').toStdString();
        EXPECT_EQ(r[1].toInt(), dataId);
        bool ok = false;
        const double speed = r[4].toDouble(&ok);
        EXPECT_TRUE(ok) << r[4].toStdString();
        EXPECT_TRUE(speed > 40 && speed < 410) << speed;
        const int t = ReverseTime(r[12], true);
        EXPECT_GT(t, previous) << r[12].toStdString();
        previous = t;
    }
    for (const QStringList &p : kept.pl) {
        bool ok = false;
        EXPECT_NEAR(p[2].toDouble(&ok), 0.5, 0.01);
        EXPECT_TRUE(ok) << p[2].toStdString();
    }

    // The server back, the writer stores them into the run, each once and in order, marks the template and
    // removes the file; the window is told.
    ASSERT_TRUE(cluster.resume()) << cluster.output.toStdString();
    ASSERT_TRUE(link.waitFor([&] { return !hooks.keptStored.isEmpty(); }, 60000));
    EXPECT_EQ(hooks.keptStored, (QList<QPair<int, QString>>{{dataId, u.file}}));
    // The run is complete after all, and says so where it said it was not.
    ASSERT_EQ(hooks.storedLater.size(), 1);
    EXPECT_EQ(hooks.storedLater.first().first, dataId);
    EXPECT_EQ(hooks.storedLater.first().second, QStringLiteral("Quick Test Complete"));
    EXPECT_EQ(lastStatus(), QStringLiteral("Quick Test Complete"));
    EXPECT_FALSE(data.unstored().has_value());
    EXPECT_FALSE(QFile::exists(u.file));
    EXPECT_EQ(hooks.waiting.last(), 0);
    ASSERT_NO_FATAL_FAILURE(reconnectModule());
    const std::vector<RawDataRow> stored = dm->runData().rawRows(RunTables::Permanent, dataId);
    EXPECT_EQ(qint64(stored.size()), data.pointsTaken());
    expectInOrder(stored);
    expectNoHole(stored);
    expectFits(dm->runData().plRows(RunTables::Permanent, dataId));
    EXPECT_TRUE(templates->load(id)->used_Template);
}

TEST_F(ServerOutage, EveryConnectionWorksAgainWhenTheServerIsBackWithoutARestart)
{
    // A stored run to find.
    RawDataRow row;
    row.DataID = dm->runData().insertHeader(newTestHeader(link.st, 1, link.time.now()));
    row.speed = 100;
    row.testtime = QStringLiteral("00:00:05.0");
    row.CreateDate = link.time.now();
    dm->runData().addRawRow(RunTables::Permanent, row);
    StoredRunSearch search(*dm, link.dialogs, dispatcher);
    const QStringList all(kSearchTerms, QString()), ands(kSearchTerms, QStringLiteral("and"));
    ASSERT_TRUE(search.FillDataTree(1, all, ands));
    ASSERT_EQ(search.grid().rowCount(), 1);

    ASSERT_TRUE(cluster.halt()) << cluster.output.toStdString();
    EXPECT_FALSE(search.FillDataTree(1, all, ands));
    EXPECT_TRUE(dm->waitingForDatabase());
    ASSERT_TRUE(cluster.resume()) << cluster.output.toStdString();
    // Nobody asks: the module finds the server back by itself.
    ASSERT_TRUE(link.waitFor([&] { return !dm->waitingForDatabase(); }, 60000));

    // The search, the run's store (its statements prepared anew), the template store on the same
    // connection and the window's own security connection all work.
    ASSERT_TRUE(search.FillDataTree(1, all, ands)) << link.dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(search.grid().rowCount(), 1);
    row.testtime = QStringLiteral("00:00:10.0");
    EXPECT_GT(dm->runData().addRawRow(RunTables::Permanent, row).seq, 0);
    EXPECT_EQ(dm->runData().rawRows(RunTables::Permanent, row.DataID).size(), 2u);
    EXPECT_NO_THROW(storeTemplate());
    ASSERT_TRUE(dm->isConnected(ConnectionRole::Security));
    EXPECT_TRUE(scalar(dm->connection(ConnectionRole::Security), *dm->dialect(ConnectionRole::Security),
                       QStringLiteral("SELECT COUNT(*) FROM qor_testhdr"))
                    .has_value());
}

// While the server is away the data module tries the server its connection was opened on; the site's stored
// connection (settings files it reads, and writes the user's copy of) is not read again at every attempt.
TEST_F(ServerOutage, TheServerIsWatchedForAsTheConnectionWasOpenedWithoutReadingTheSettingsAgain)
{
    const int reads = connectionReads;
    ASSERT_TRUE(cluster.halt()) << cluster.output.toStdString();
    ASSERT_TRUE(dm->connectionFailed());
    EXPECT_TRUE(dm->waitingForDatabase());
    ASSERT_TRUE(cluster.resume()) << cluster.output.toStdString();
    ASSERT_TRUE(link.waitFor([&] { return !dm->waitingForDatabase(); }, 60000));
    EXPECT_EQ(connectionReads, reads);
    EXPECT_TRUE(dm->isConnected());
    EXPECT_TRUE(dm->isConnected(ConnectionRole::Security));
}

// ---- SQLite: a full disk ----

class DiskFull : public RunStorageOnSim {
protected:
    // In the test's own run: runs it again in a mount namespace of its own and reports its result. In
    // that run: mounts a small tmpfs and opens the database on it; the data folder is on it too, as
    // in the default set-up, and the user's documents folder beside it.
    bool inNamespace()
    {
        if (!fullDisk.enter(dataDir.path() + QStringLiteral("/disk"))) {
            skipped = fullDisk.skipped();
            return false;
        }
        disk = fullDisk.path();
        link.st.All_user_doc_data_path = disk + QLatin1Char('/');
        qputenv("HOME", QFile::encodeName(dataDir.path() + QStringLiteral("/home")));
        ConnectionDescription d;
        d.backend = Backend::SQLite;
        d.database = disk + QStringLiteral("/kelvora.db");
        openDatabase(d);
        return !HasFatalFailure();
    }
    void TearDown() override
    {
        RunStorageOnSim::TearDown();
        dm.reset();
    }
    void fill()
    {
        fullDisk.fill();
        full = true;
    }
    void makeRoom()
    {
        fullDisk.makeRoom();
        full = false;
    }
    // Fills the disk once the run has stored `after` points.
    void fillAfterStoredRows(int after)
    {
        hooks.onRawRow = [this, after](const RawDataRow &) {
            if (hooks.rawRows == after && !filledOnce) {
                filledOnce = true;
                fill();
            }
        };
    }

    kvtest::FullDisk fullDisk;
    QString disk, skipped;
    bool full = false, filledOnce = false;
};

TEST_F(DiskFull, PointsDueWhileTheDiskIsFullAreStoredInOrderOnceThereIsRoomAgain)
{
    if (!inNamespace()) {
        if (!skipped.isEmpty())
            GTEST_SKIP() << skipped.toStdString();
        return;
    }
    startSim();
    const int id = storeTemplate();
    fillAfterStoredRows(8);
    ASSERT_TRUE(run(id));
    ASSERT_TRUE(link.waitFor([&] { return filledOnce && (data.rowsKept() >= 10 || !runs.runInProgress()); }, 60000));
    ASSERT_GE(data.rowsKept(), 10) << "the points due on the full disk were not kept";
    ASSERT_TRUE(runs.runInProgress());
    makeRoom();
    ASSERT_TRUE(ended());

    // Shown at once, not lost in silence.
    ASSERT_NO_FATAL_FAILURE(expectEveryPointStoredAfterOneBox(QStringLiteral("full")));
    EXPECT_EQ(hooks.waiting.last(), 0);
}

TEST_F(DiskFull, ADiskStillFullAtTheEndLeavesTheRunNotCompleteUntilThereIsRoom)
{
    if (!inNamespace()) {
        if (!skipped.isEmpty())
            GTEST_SKIP() << skipped.toStdString();
        return;
    }
    startSim();
    const int id = storeTemplate();
    fillAfterStoredRows(8);
    ASSERT_TRUE(run(id));
    ASSERT_TRUE(ended());

    ASSERT_TRUE(data.unstored().has_value());
    const RunDataTaker::Unstored u = *data.unstored();
    EXPECT_GE(u.points, data.pointsTaken() - 10);
    EXPECT_EQ(lastStatus(), QStringLiteral("Quick Test Not Complete - %1 points not stored").arg(u.points));
    EXPECT_TRUE(hooks.completed.isEmpty());
    EXPECT_TRUE(link.dialogs.texts().last().contains(u.file)) << link.dialogs.texts().join('\n').toStdString();
    // The data folder is on the full disk: the file is in the next folder that takes it, and none is
    // left empty in the data folder.
    EXPECT_EQ(QFileInfo(u.file).absolutePath(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_TRUE(QDir(disk).entryList({QStringLiteral("unstored_*")}, QDir::Files | QDir::Hidden).isEmpty());
    const FileRows kept = readRowsFile(u.file);
    ASSERT_EQ(kept.raw.size(), u.points);
    EXPECT_EQ(kept.pl.size(), u.powerLawRows);
    // Room again: the rows go into the run after those it took, each once; the file goes.
    makeRoom();
    ASSERT_TRUE(link.waitFor([&] { return !hooks.keptStored.isEmpty(); }, 60000));
    EXPECT_FALSE(QFile::exists(u.file));
    const std::vector<RawDataRow> stored = dm->runData().rawRows(RunTables::Permanent, dataId);
    EXPECT_EQ(qint64(stored.size()), data.pointsTaken());
    expectInOrder(stored);
    EXPECT_TRUE(templates->load(id)->used_Template);
}

// ---- SQLite: the write lock held by another connection ----

class LockedFile : public RunStorageOnSim {
protected:
    void SetUp() override
    {
        file = ConnectionDescription::defaultSqlite(dataDir.path());
        openDatabase(file);
    }
    QSqlDatabase other() { return second->db(); }
    // Another connection takes the file's write lock (once the run has stored `after` rows).
    void lock()
    {
        if (!second)
            second = std::make_unique<TemporaryConnection>(file, QString());
        execSql(second->db(), second->dialect(), QStringLiteral("BEGIN IMMEDIATE"));
        locked = true;
    }
    void lockAfterStoredRows(int after)
    {
        hooks.onRawRow = [this, after](const RawDataRow &) {
            if (hooks.rawRows == after && !locked)
                lock();
        };
    }
    // A rule of the database's refuses the first ramp's fit: the database will never take that row.
    void refuseTheFirstFit()
    {
        execSql(dm->connection(), *dm->dialect(),
                QStringLiteral("CREATE TRIGGER refuse_early_fit BEFORE INSERT ON qor_powerlawdata "
                               "WHEN (SELECT COUNT(*) FROM qor_rawdata WHERE DataID = NEW.DataID) < 24 "
                               "BEGIN SELECT RAISE(ABORT, 'no fit before the second ramp'); END"));
    }
    void unlock()
    {
        ASSERT_TRUE(locked);
        execSql(second->db(), second->dialect(), QStringLiteral("COMMIT"));
        locked = false;
    }
    // A run of the template stored yesterday whose `rows` points, 5 s apart, were left in its rows file.
    void leaveEarlierRunsRows(int templateId, int rows, int &earlierId, QString &rowsFile)
    {
        TestHeaderRow earlier;
        earlier.CreateDate = link.time.now().addDays(-1);
        earlier.testtype = 1;
        earlier.TestId = templateId;
        earlierId = dm->runData().insertHeader(earlier);
        std::vector<RunJob> jobs;
        for (int second = 5; second <= 5 * rows; second += 5) {
            RawDataRow r;
            r.DataID = earlierId;
            r.speed = 300;
            r.testtime = QStringLiteral("00:00:%1.0").arg(second, 2, 10, QLatin1Char('0'));
            r.CreateDate = earlier.CreateDate.addSecs(second);
            jobs.push_back({RunTables::Permanent, r});
        }
        QString error;
        rowsFile = writeRowsFile(earlierId, RunRowsJournal::databaseOf(ConnectionSettings::of(dm->connection(), Backend::SQLite)),
                                 {dataDir.path()}, jobs, &error, earlier.CreateDate);
        ASSERT_FALSE(rowsFile.isEmpty()) << error.toStdString();
    }
    // Another copy of the program started on the same database and folders.
    std::unique_ptr<RunDataTaker> anotherCopy()
    {
        auto copy = std::make_unique<RunDataTaker>(link.st, link.time, link.dialogs, otherFits);
        copy->setRowsFileFolders(data.rowsFileFolders());
        copy->setStore(&dm->runData());
        return copy;
    }

    ConnectionDescription file;
    std::unique_ptr<TemporaryConnection> second;
    bool locked = false;
    RecordingFitReport otherFits;
};

// Another connection on the same file (a backup, another workstation on a shared file) holds its write lock
// longer than the driver waits: the run goes on, its points wait, and are stored in order once it lets go.
TEST_F(LockedFile, AWriteLockHeldElsewhereHoldsNeitherTheRunNorItsPoints)
{
    startSim();
    const int id = storeTemplate();
    lockAfterStoredRows(6);
    ASSERT_TRUE(run(id));
    ASSERT_TRUE(link.waitFor([&] { return locked && (data.rowsKept() >= 8 || !runs.runInProgress()); }, 60000));
    ASSERT_GE(data.rowsKept(), 8) << "the points due while the file was locked were not taken";
    ASSERT_TRUE(runs.runInProgress());
    // The rows that wait are on disk as they wait.
    ASSERT_TRUE(link.waitFor([&] { return !QDir(dataDir.path()).entryList({QStringLiteral("unstored_run_*")}).isEmpty(); }));
    unlock();
    ASSERT_TRUE(ended());
    ASSERT_NO_FATAL_FAILURE(expectEveryPointStoredAfterTheWait(8));
}

// An earlier run's rows file stored while a run goes on (accepted at start, then a run started): its rows go
// into their own run and never into the live run's view.
TEST_F(LockedFile, RowsOfAnEarlierRunStoredDuringARunStayOutOfItsLiveView)
{
    startSim();
    const int id = storeTemplate();
    int earlierId = 0;
    QString file;
    ASSERT_NO_FATAL_FAILURE(leaveEarlierRunsRows(id, 5, earlierId, file));

    QList<int> shownRuns;
    bool storing = false;
    hooks.onRawRow = [&](const RawDataRow &r) {
        shownRuns << r.DataID;
        if (hooks.rawRows == 2 && !storing) {
            storing = true;
            std::vector<RunDataTaker::KeptFile> kept = data.keptFiles();
            ASSERT_EQ(kept.size(), 1u);
            QString why;
            EXPECT_TRUE(data.storeKeptFile(kept[0], &why)) << why.toStdString();
        }
    };
    ASSERT_TRUE(run(id));
    ASSERT_TRUE(ended());
    ASSERT_TRUE(storing);
    ASSERT_TRUE(link.waitFor([&] { return !QFile::exists(file); }));
    EXPECT_EQ(dm->runData().rawRows(RunTables::Permanent, earlierId).size(), 5u);
    EXPECT_EQ(shownRuns.count(earlierId), 0) << "rows of the earlier run were shown in the live view";
    EXPECT_EQ(qint64(hooks.rawRows), data.rawRowsStored());
    EXPECT_EQ(qint64(dm->runData().rawRows(RunTables::Permanent, dataId).size()), data.rawRowsStored());
}

// A row the database will never take (here a rule of the database's refuses the first ramp's fit): it is set
// aside on disk with its reason and the technician told, every row behind it is stored at once, and the run
// does not end complete.
TEST_F(LockedFile, ARowTheDatabaseNeverTakesIsSetAsideAndTheRunsOtherRowsAreStored)
{
    startSim();
    const int id = storeTemplate();
    refuseTheFirstFit();
    ASSERT_TRUE(run(id));
    ASSERT_TRUE(ended());

    EXPECT_EQ(lastStatus(), QStringLiteral("Quick Test Not Complete - 1 power-law rows not stored"));
    const std::vector<RawDataRow> raw = dm->runData().rawRows(RunTables::Permanent, dataId);
    EXPECT_EQ(qint64(raw.size()), data.pointsTaken());
    EXPECT_GE(raw.size(), 24u);
    EXPECT_EQ(dm->runData().plRows(RunTables::Permanent, dataId).size(), 1u);
    // Told once, with the row's reason and where it is kept.
    const QStringList told = link.dialogs.texts().filter(QStringLiteral("set aside"));
    ASSERT_FALSE(told.isEmpty()) << link.dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("no fit before the second ramp"))) << told.first().toStdString();
    const QStringList refused = QDir(dataDir.path()).entryList({QStringLiteral("refused_run_*")}, QDir::Files);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(told.first().contains(refused.first())) << told.first().toStdString();
    QFile kept(QDir(dataDir.path()).filePath(refused.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray text = kept.readAll();
    EXPECT_TRUE(text.contains("no fit before the second ramp")) << text.toStdString();
    EXPECT_EQ(text.count("qor_powerlawdata,"), 1) << text.toStdString();
    // Nothing waits: the rows file went, and the next start has nothing to ask.
    EXPECT_TRUE(QDir(dataDir.path()).entryList({QStringLiteral("unstored_run_*")}, QDir::Files).isEmpty());
    EXPECT_EQ(data.rowsKept(), 0);
}

// Another copy of the program on the same machine, database and data folder starts while a run's rows wait
// in their file: the file is the running copy's, and the other copy neither offers nor stores it. Every point
// is stored once.
TEST_F(LockedFile, ARunsRowsFileIsNotOfferedToAnotherCopyWhileTheRunHasIt)
{
    startSim();
    const int id = storeTemplate();
    lockAfterStoredRows(4);
    ASSERT_TRUE(run(id));
    // A busy machine may file rows before the lock: the lock is what keeps them waiting.
    ASSERT_TRUE(link.waitFor([&] { return (locked && !data.waitingFiles().isEmpty()) || !runs.runInProgress(); }, 60000));
    ASSERT_TRUE(runs.runInProgress());
    const QString rowsFile = data.waitingFiles().value(0);

    const auto other = anotherCopy();
    EXPECT_TRUE(other->keptFiles().empty()) << "the running copy's rows file " << rowsFile.toStdString() << " was offered";
    unlock();
    ASSERT_TRUE(ended());
    ASSERT_NO_FATAL_FAILURE(expectEveryPointStoredAfterTheWait(1));
    EXPECT_TRUE(other->keptFiles().empty());
}

// A row the database will never take whose file of its own cannot be made (every name for it taken): its line
// in the run's rows file is its only copy on a disk, so that file stays when the run's other rows are stored,
// the technician is told so, and the next start offers it again, adding only what is not stored.
TEST_F(LockedFile, ARowSetAsideWithNoFileOfItsOwnKeepsTheRowsFileForTheNextStart)
{
    startSim();
    const int id = storeTemplate();
    refuseTheFirstFit();
    // The data folder alone, where every name for the file of refused rows will be taken.
    data.setRowsFileFolders({dataDir.path()});
    lockAfterStoredRows(2);
    ASSERT_TRUE(run(id));
    // The first ramp's fit waits in the rows file behind the ramp's points.
    QString rowsFile;
    ASSERT_TRUE(link.waitFor(
        [&] {
            rowsFile = data.waitingFiles().value(0);
            QFile f(rowsFile);
            return (locked && !rowsFile.isEmpty() && f.open(QIODevice::ReadOnly) && f.readAll().contains("\nqor_powerlawdata,")) ||
                   !runs.runInProgress();
        },
        60000));
    ASSERT_TRUE(runs.runInProgress());
    // Every name for the file of refused rows is taken.
    const QString refusedName = QFileInfo(rowsFile).fileName().replace(QStringLiteral("unstored_run_"), QStringLiteral("refused_run_"));
    QStringList taken{refusedName};
    for (int k = 2; k <= 100; ++k)
        taken << refusedName.chopped(4) + QStringLiteral("_%1.csv").arg(k);
    for (const QString &n : taken)
        ASSERT_TRUE(QDir(QFileInfo(rowsFile).absolutePath()).mkdir(n));
    unlock();
    ASSERT_TRUE(ended());

    EXPECT_EQ(lastStatus(), QStringLiteral("Quick Test Not Complete - 1 power-law rows not stored"));
    const qint64 raw = qint64(dm->runData().rawRows(RunTables::Permanent, dataId).size());
    EXPECT_EQ(raw, data.pointsTaken());
    EXPECT_EQ(dm->runData().plRows(RunTables::Permanent, dataId).size(), 1u);
    const QStringList told = link.dialogs.texts().filter(QStringLiteral("set aside"));
    ASSERT_FALSE(told.isEmpty()) << link.dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(told.first().contains(rowsFile)) << told.first().toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("kept for the next start"))) << told.first().toStdString();
    ASSERT_TRUE(QFile::exists(rowsFile)) << "the only copy of the row set aside went with its rows file";

    // The next start: the file is offered (its lock ended with the run's storing) and stored, each row once.
    for (const QString &n : taken)
        ASSERT_TRUE(QDir(QFileInfo(rowsFile).absolutePath()).rmdir(n));
    const auto next = anotherCopy();
    std::vector<RunDataTaker::KeptFile> kept = next->keptFiles();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].file, rowsFile);
    EXPECT_EQ(kept[0].refusal, QString());
    QString why;
    ASSERT_TRUE(next->storeKeptFile(kept[0], &why)) << why.toStdString();
    ASSERT_TRUE(link.waitFor([&] { return RunRowsJournal::find(data.rowsFileFolders()).isEmpty(); }, 60000));
    EXPECT_EQ(qint64(dm->runData().rawRows(RunTables::Permanent, dataId).size()), raw);
    // The second ramp's points are in: the database takes the first fit now.
    EXPECT_EQ(dm->runData().plRows(RunTables::Permanent, dataId).size(), 2u);
}

// An earlier run's rows stored at a start while no test runs, the database refusing them for a while: the box
// says where they stay, and speaks of no test going on.
TEST_F(LockedFile, KeptRowsRefusedWithNoTestRunningSayWhereTheyStay)
{
    int earlierId = 0;
    QString rowsFile;
    ASSERT_NO_FATAL_FAILURE(leaveEarlierRunsRows(storeTemplate(), 1, earlierId, rowsFile));
    lock();

    std::vector<RunDataTaker::KeptFile> kept = data.keptFiles();
    ASSERT_EQ(kept.size(), 1u);
    QString why;
    ASSERT_TRUE(data.storeKeptFile(kept[0], &why)) << why.toStdString();
    ASSERT_TRUE(link.waitFor([&] { return !link.dialogs.shown.isEmpty(); }, 60000));
    const QString box = link.dialogs.shown.first().text;
    EXPECT_TRUE(box.startsWith(QStringLiteral("Error Adding Raw Data Record:  qor_rawdata  "))) << box.toStdString();
    EXPECT_FALSE(box.contains(QStringLiteral("test goes on"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("The rows of test DataID %1 stay in their file").arg(earlierId))) << box.toStdString();
    unlock();
    ASSERT_TRUE(link.waitFor([&] { return !QFile::exists(rowsFile); }, 60000));
    EXPECT_EQ(dm->runData().rawRows(RunTables::Permanent, earlierId).size(), 1u);
}

} // namespace
