// A Quick Test on vkt-sim whose database refuses rows for a while: a PostgreSQL server stopped (fast
// shutdown, as a restart does) and started again, and a full disk under the SQLite database and the data
// folder (a small tmpfs in a mount namespace of the test's own). Every point the run took is stored, in
// order, once the database takes rows again; a run whose rows are still refused at its end is not
// complete, says how many points were not stored and keeps them in a file. Link time is paced by the
// run's ticks; every wait is for records or states.
#include "simrunrig.h"

#include <fulldisk.h>
#include <privatecluster.h>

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
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kv;
using namespace kvtest;

namespace {

// The points and power-law rows of one run as stored, and a file of rows the database did not take.
struct FileRows {
    QList<QStringList> raw, pl;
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
        else
            ADD_FAILURE() << "a line of no table: " << line.toStdString();
    }
    return rows;
}

class RunStorageOnSim : public ::testing::Test, protected SimRunRig {
protected:
    RunStorageOnSim()
    {
        runs.addEngine(engine);
        hooks.options.tmptTolText = QStringLiteral("0.5");
        link.st.All_user_doc_data_path = dataDir.path() + QLatin1Char('/');
    }
    void TearDown() override
    {
        stopSim();
        data.setStore(nullptr);
        data.setRecovery(nullptr);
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
        data.setRecovery(&dm->writeRecovery());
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
        return templates->insertTemplate(templateFromWizard(e, link.time.now(), QStringLiteral("sim")));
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
};

// ---- PostgreSQL: the server stopped and started again ----

class ServerOutage : public RunStorageOnSim {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cluster.start()) << cluster.output.toStdString();
        {
            TemporaryConnection admin(cluster.description(QStringLiteral("postgres")), {});
            execSql(admin.db(), admin.dialect(), QStringLiteral("CREATE DATABASE kvoutage"));
        }
        openDatabase(cluster.description(QStringLiteral("kvoutage")));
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

    PrivateCluster cluster;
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
    EXPECT_TRUE(dm->waitingForDatabase());
    ASSERT_TRUE(cluster.resume()) << cluster.output.toStdString();
    ASSERT_TRUE(ended());

    // One box, for the first refused point, saying it is kept; nothing else. Every point the run took, in
    // order, and both fits.
    ASSERT_NO_FATAL_FAILURE(expectEveryPointStoredAfterOneBox(QStringLiteral("kept")));

    // An ordinary end: complete, the template marked used, nothing left waiting.
    EXPECT_EQ(hooks.completed, QStringList{QStringLiteral("Quick Test Complete")});
    EXPECT_TRUE(hooks.notComplete.isEmpty());
    ASSERT_FALSE(hooks.waiting.isEmpty());
    EXPECT_GE(*std::max_element(hooks.waiting.begin(), hooks.waiting.end()), 14);
    EXPECT_EQ(hooks.waiting.last(), 0);
    EXPECT_FALSE(dm->waitingForDatabase());
    EXPECT_TRUE(templates->load(id)->used_Template);
}

TEST_F(ServerOutage, AServerStillAwayAtTheEndLeavesTheRunNotCompleteWithItsPointsInAFile)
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
    EXPECT_EQ(u.points, data.pointsTaken() - 6);
    EXPECT_EQ(u.powerLawRows, 2);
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

    // The file holds them in the order taken, with numbers no locale changes.
    const FileRows kept = readRowsFile(u.file);
    ASSERT_EQ(kept.raw.size(), u.points);
    ASSERT_EQ(kept.pl.size(), 2);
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

    // What the server took before it went stays, and the server back, the data module is too.
    ASSERT_TRUE(cluster.resume()) << cluster.output.toStdString();
    ASSERT_TRUE(link.waitFor([&] { return !dm->waitingForDatabase(); }, 60000));
    const std::vector<RawDataRow> stored = dm->runData().rawRows(RunTables::Permanent, dataId);
    ASSERT_EQ(stored.size(), 6u);
    EXPECT_LT(ReverseTime(stored.back().testtime, true), ReverseTime(kept.raw.front()[12], true));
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

TEST_F(DiskFull, ADiskStillFullAtTheEndLeavesTheRunNotCompleteWithItsPointsInAFile)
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
    EXPECT_EQ(u.points, data.pointsTaken() - 8);
    EXPECT_EQ(lastStatus(), QStringLiteral("Quick Test Not Complete - %1 points not stored").arg(u.points));
    EXPECT_TRUE(hooks.completed.isEmpty());
    EXPECT_TRUE(link.dialogs.texts().last().contains(u.file)) << link.dialogs.texts().join('\n').toStdString();
    // The data folder is on the full disk: the file is in the next folder that takes it, and none is
    // left empty in the data folder.
    EXPECT_EQ(QFileInfo(u.file).absolutePath(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_TRUE(QDir(disk).entryList({QStringLiteral("unstored_*")}, QDir::Files | QDir::Hidden).isEmpty());
    // The database keeps what it took; the file the rest, in order after it.
    makeRoom();
    const std::vector<RawDataRow> stored = dm->runData().rawRows(RunTables::Permanent, dataId);
    ASSERT_EQ(stored.size(), 8u);
    const FileRows kept = readRowsFile(u.file);
    ASSERT_EQ(kept.raw.size(), u.points);
    EXPECT_EQ(kept.pl.size(), u.powerLawRows);
    EXPECT_LT(ReverseTime(stored.back().testtime, true), ReverseTime(kept.raw.front()[12], true));
}

} // namespace
