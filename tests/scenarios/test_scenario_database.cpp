// The database as a lab keeps it: a backup made in Database Utilities, a run deleted from the search, the
// backup restored and the program started again with the run back (SQLite); and two workstations starting
// at the same moment on one empty PostgreSQL database, which gets its tables once and serves both.
#include "mainrig.h"

#include "core/reginisettings.h"
#include "datastore/schema.h"
#include "datastore/sqlexec.h"
#include "mainwindow/datasearchview.h"
#include "mainwindow/searchpart.h"
#include "testdatabase.h"

#include <guidriver.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

const QDateTime kT0(QDate(2026, 1, 12), QTime(10, 15, 0));
const QString restoredText =
    QStringLiteral("Data base is restored successfully. Please restart Kelvora to ensure correct operations.");

// A stored run through the program's own storage: its header and `raws` raw rows.
int addRun(TQorDataModule1 &dm, const QString &customer, int raws)
{
    TestHeaderRow h;
    h.ser_num = QStringLiteral("K6660001");
    h.test_num = QStringLiteral("T-") + customer;
    h.product = QStringLiteral("Mud");
    h.customer = customer;
    h.CreateDate = kT0;
    h.testtype = 1;
    const int run = dm.runData().insertHeader(h);
    for (int i = 0; i < raws; ++i) {
        RawDataRow r;
        r.DataID = run;
        r.speed = 100 + i;
        r.viscosity = 50 + i;
        r.testtime = QStringLiteral("00:00:%1.0").arg(i, 2, 10, QLatin1Char('0'));
        r.CreateDate = kT0.addSecs(i);
        dm.runData().addRawRow(RunTables::Permanent, r);
    }
    return run;
}

// Opens Database Utilities from the ribbon; `act` works the dialog, then OK closes it.
void databaseUtilities(MainRig &rig, const std::function<void(QDialog &)> &act)
{
    bool ran = false;
    whenModal([&](QWidget *w) {
        auto *d = qobject_cast<QDialog *>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Kelvora 2012 Database Utilities"));
        act(*d);
        child<QPushButton>(d, "ok_btn")->click();
        ran = true;
    });
    rig.window().command(QStringLiteral("advglbtn_dbutils"))->click();
    EXPECT_TRUE(ran);
}

// Waits until the button is enabled again (the job it started has finished).
bool finished(QPushButton *b) { return LinkRig::waitFor([b] { return b->isEnabled(); }, 60000); }

TEST(DatabaseScenario, ARunDeletedAfterABackupIsBackOnceTheBackupIsRestoredAndTheProgramStartsAgain)
{
    TempEnv env;
    int kept = 0, lost = 0;
    {
        MainRig rig(&env);
        ASSERT_TRUE(rig.start());
        ASSERT_TRUE(rig.window().db_connected());
        TQorDataModule1 &dm = rig.program->dataModule();
        kept = addRun(dm, QStringLiteral("Acme"), 3);
        lost = addRun(dm, QStringLiteral("Borealis"), 5);

        // A backup of both runs.
        databaseUtilities(rig, [&](QDialog &d) {
            child<QLineEdit>(&d, "BackupName")->setText(QStringLiteral("Before cleanup"));
            auto *create = child<QPushButton>(&d, "AdvSthBtnBackup");
            create->click();
            ASSERT_TRUE(finished(create));
            auto *list = child<QListWidget>(&d, "FlLstBoxBackupList");
            ASSERT_EQ(list->count(), 1);
            EXPECT_EQ(list->item(0)->text(), QStringLiteral("Before cleanup.bak"));
        });
        EXPECT_TRUE(rig.dialogs.shown.isEmpty()) << rig.dialogs.texts().join('\n').toStdString();

        // The search finds both; Borealis is ticked and deleted.
        rig.window().command(QStringLiteral("datasrch_btn"))->click();
        DataSearchPart &search = rig.program->searchPart();
        ASSERT_NE(search.view(), nullptr);
        QAbstractItemModel *grid = search.view()->grid()->model();
        ASSERT_EQ(grid->rowCount(), 2);
        int row = -1;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (search.search()->grid().cellText(r, SearchGridModel::Customer) == QLatin1String("Borealis"))
                row = r;
        ASSERT_GE(row, 0);
        ASSERT_TRUE(grid->setData(grid->index(row, SearchGridModel::DeleteData), Qt::Checked, Qt::CheckStateRole));
        rig.dialogs.answers = {MsgButton::Yes};
        child<QToolButton>(search.view(), "deldata_btn")->click();
        ASSERT_EQ(grid->rowCount(), 1);
        ASSERT_FALSE(dm.runData().header(lost));
        ASSERT_TRUE(dm.runData().rawRows(RunTables::Permanent, lost).empty());

        // The backup restored; the program asks for a restart.
        rig.dialogs.shown.clear();
        databaseUtilities(rig, [&](QDialog &d) {
            auto *list = child<QListWidget>(&d, "FlLstBoxBackupList");
            ASSERT_EQ(list->count(), 1);
            list->item(0)->setSelected(true);
            emit list->itemClicked(list->item(0));
            auto *restore = child<QPushButton>(&d, "BttnRestore");
            ASSERT_TRUE(restore->isEnabled());
            rig.dialogs.answers = {MsgButton::Yes};
            restore->click();
            ASSERT_TRUE(LinkRig::waitFor([&] { return rig.dialogs.count(restoredText) > 0 || rig.dialogs.shown.size() > 1; }, 60000));
        });
        EXPECT_EQ(rig.dialogs.count(restoredText), 1) << rig.dialogs.texts().join('\n').toStdString();
        EXPECT_TRUE(rig.window().close());
    }

    // The program started again: both runs, each with all its rows, and the search lists both.
    MainRig again(&env);
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(again.window().db_connected());
    TQorDataModule1 &dm = again.program->dataModule();
    const auto back = dm.runData().header(lost);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->customer, QStringLiteral("Borealis"));
    const auto rows = dm.runData().rawRows(RunTables::Permanent, lost);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_DOUBLE_EQ(rows.back().speed, 104);
    EXPECT_EQ(dm.runData().rawRows(RunTables::Permanent, kept).size(), 3u);
    again.window().command(QStringLiteral("datasrch_btn"))->click();
    EXPECT_EQ(again.program->searchPart().view()->grid()->model()->rowCount(), 2);
    EXPECT_TRUE(again.dialogs.shown.isEmpty()) << again.dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(again.window().close());
}

// ---- two workstations on one new PostgreSQL database ----

struct Workstation {
    QProcess proc;
    QStringList lines;
    bool said(const QString &start)
    {
        proc.waitForReadyRead(0);
        while (proc.canReadLine())
            lines << QString::fromUtf8(proc.readLine()).trimmed();
        for (const QString &l : std::as_const(lines))
            if (l.startsWith(start))
                return true;
        return false;
    }
    QString line(const QString &start) const
    {
        for (const QString &l : lines)
            if (l.startsWith(start))
                return l;
        return {};
    }
};

int rowCount(const QSqlDatabase &db, const Dialect &d, const QString &table)
{
    return scalar(db, d, QStringLiteral("SELECT COUNT(*) FROM ") + table).value_or(QVariant(-1)).toInt();
}

TEST(DatabaseScenario, TwoWorkstationsStartingTogetherOnAnEmptyPostgresDatabaseCreateItsTablesOnceAndBothStart)
{
    if (!backendAvailable(Backend::PostgreSQL))
        return;
    TestDatabase site(Backend::PostgreSQL, false);
    ASSERT_FALSE(tableExists(site.db(), site.dialect(), QStringLiteral("qor_vktid")));
    // The site's connection in the system settings both workstations read; each has its own user
    // settings and data folder.
    TempEnv env;
    RecordingDialogs dialogs;
    ASSERT_TRUE(RegIniSettings(dialogs).SaveConnection1(storedConnection(site.description(), QString())));

    Workstation ws[2];
    for (int i = 0; i < 2; ++i) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), env.path(QStringLiteral("ws%1/config").arg(i)));
        e.insert(QStringLiteral("XDG_DATA_HOME"), env.path(QStringLiteral("ws%1/data").arg(i)));
        e.insert(QStringLiteral("XDG_CONFIG_DIRS"), env.systemConfigDir());
        ws[i].proc.setProcessEnvironment(e);
        ws[i].proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ws[i].proc.start(QStringLiteral(KV_WORKSTATION), {});
    }
    // Both windows exist; then both start at once.
    for (Workstation &w : ws)
        ASSERT_TRUE(LinkRig::waitFor([&] { return w.said(QStringLiteral("READY")); }, 60000)) << w.lines.join('|').toStdString();
    for (Workstation &w : ws)
        w.proc.write("go\n");
    for (Workstation &w : ws)
        w.proc.waitForBytesWritten(10000);
    for (Workstation &w : ws) {
        ASSERT_TRUE(LinkRig::waitFor([&] { return w.said(QStringLiteral("ENDED")); }, 90000)) << w.lines.join('|').toStdString();
        ASSERT_TRUE(w.proc.state() == QProcess::NotRunning || w.proc.waitForFinished(30000));
        EXPECT_EQ(w.proc.exitCode(), 0);
    }

    // The seeded rows exist once, as on a database made by one program.
    TestDatabase reference(Backend::SQLite);
    const int bobs = rowCount(reference.db(), reference.dialect(), QStringLiteral("qor_geometry"));
    ASSERT_GT(bobs, 0);
    for (const Workstation &w : ws)
        EXPECT_EQ(w.line(QStringLiteral("STARTED")), QStringLiteral("STARTED 1 %1").arg(bobs)) << "started without a box";
    for (const char *table : {"qor_vktid", "qor_companyinfo", "qor_permissions", "qor_groups", "qor_groupaccess", "qor_geometry"})
        EXPECT_EQ(rowCount(site.db(), site.dialect(), QLatin1String(table)),
                  rowCount(reference.db(), reference.dialect(), QLatin1String(table)))
            << table;
    EXPECT_EQ(scalar(site.db(), site.dialect(), QStringLiteral("SELECT dbid FROM qor_vktid")).value_or(QVariant()).toString(), DbVersion);
}

} // namespace
