// The datastore against real databases: every case runs on a SQLite file and on the PostgreSQL server.
#include "datastore/datamodule.h"
#include "datastore/lookuplists.h"
#include "datastore/schema.h"
#include "datastore/sqlexec.h"
#include "datastore/upgrade.h"

#include "recordingdialogs.h"
#include "testdatabase.h"
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace kv;

namespace {

// Carries milliseconds, so every CreateDate round trip also checks that sub-second precision
// survives the back end.
const QDateTime kT0(QDate(2024, 3, 9), QTime(14, 5, 6, 789));

// Each test runs once per back end. When backendAvailable says the back end is missing, SetUp
// returns and tdb stays null.
class DbTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (!kvtest::backendAvailable(GetParam()))
            return;
        tdb = std::make_unique<kvtest::TestDatabase>(GetParam(), withSchema());
    }
    // Returns true so the database gets the program's schema; EmptyDbTest and UpgradeTest return
    // false to get a bare database.
    virtual bool withSchema() const { return true; }

    QSqlDatabase db() const { return tdb->db(); }
    const Dialect &d() const { return tdb->dialect(); }

    // A data module whose stored connection is the test database.
    std::unique_ptr<TQorDataModule1> dataModule(const QString &dataFolder = {})
    {
        const QString text = tdb->description().toText();
        return std::make_unique<TQorDataModule1>(
            state, dialogs, [text] { return StoredConnection{text, {}}; }, dataFolder, tdb->uniqueName(QStringLiteral("dm")));
    }

    // Gives a null QVariant when the query returns no row.
    QVariant one(const QString &sql, const SqlBinds &binds = {}) const { return scalar(db(), d(), sql, binds).value_or(QVariant()); }
    // The table and the where-clause are pasted into the SQL text; values must go through binds.
    int count(const QString &table, const QString &where = QStringLiteral("1 = 1"), const SqlBinds &binds = {}) const
    {
        return one(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where), binds).toInt();
    }

    std::unique_ptr<kvtest::TestDatabase> tdb; // declared first: outlives everything that uses its connections
    SharedState state;
    kvtest::RecordingDialogs dialogs;
};

// Names each instantiation by its back end, for example RunIsReadBackInWriteOrder/SQLite.
std::string paramName(const ::testing::TestParamInfo<Backend> &info) { return kvtest::backendName(info.param); }

// The serial number can be varied so that concurrent writers can tag their rows and find them
// again.
TestHeaderRow header(int testtype, int testid, const QString &serial = QStringLiteral("VKT-0042"))
{
    TestHeaderRow h;
    h.ser_num = serial;
    h.test_num = QStringLiteral("240309140506");
    h.geometry = QStringLiteral("B1");
    h.tqmult = 1234.5;
    h.CreatedBy = QStringLiteral("operator");
    h.CreateDate = kT0;
    h.testtype = testtype;
    h.TestId = testid;
    return h;
}

// Most values depend on i so rows can be told apart. For i = 3: viscosity 1003.5, speed 103,
// docalc 1, testtime "00:00:15.0", rawdata "r3".
RawDataRow rawRow(int dataId, int i)
{
    RawDataRow r;
    r.DataID = dataId;
    r.viscosity = 1000.5 + i;
    r.torque = 45.6;
    r.speed = 100.0 + i;
    r.temperature = 25.0;
    r.pressure = 14;
    r.sstress = 170.2;
    r.srate = 170.23;
    r.bathtemp = 30.0;
    r.dataint = QStringLiteral("00:05.0");
    r.docalc = i % 2;
    // Pads the seconds to two digits with zeros: i = 1 gives "00:00:05.0", i = 0 gives
    // "00:00:00.0".
    r.testtime = QStringLiteral("00:00:%1.0").arg(5 * i, 2, 10, QLatin1Char('0'));
    r.rawdata = QStringLiteral("r%1").arg(i);
    r.CreateDate = kT0; // every row in the same millisecond: only the write order tells them apart
    return r;
}

PLDataRow plRow(int dataId, double nprime, const QString &testtime)
{
    PLDataRow r;
    r.DataID = dataId;
    r.nprime = nprime;
    r.kprime = 10.0;
    r.correlation = 0.99876;
    r.avgtemp = 25.0;
    r.testtime = testtime;
    r.CreateDate = kT0;
    r.disp_units = QStringLiteral("0:0:0");
    return r;
}

// ---------------------------------------------------------------------------------------------------------
// A new database

class EmptyDbTest : public DbTest {
protected:
    // Without a schema, the data module itself must create every table and seed row on first
    // connect.
    bool withSchema() const override { return false; }
};

TEST_P(EmptyDbTest, NewDatabaseGetsEveryTableColumnAndSeedRow)
{
    QTemporaryDir data;
    std::unique_ptr<TQorDataModule1> dm;
    // For SQLite the module is given no stored connection, so it falls back to the default
    // database file in its data folder.
    if (GetParam() == Backend::SQLite) {
        // Nothing stored: the default database in a data folder that does not exist yet.
        const QString folder = data.filePath(QStringLiteral("Qor/Kelvora2012"));
        dm = std::make_unique<TQorDataModule1>(
            state, dialogs, [] { return StoredConnection{}; }, folder, tdb->uniqueName(QStringLiteral("dm")));
        ASSERT_TRUE(dm->DatabaseConnected()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/kelvora.db")));
        // A database created by the module is switched to write-ahead logging.
        EXPECT_EQ(scalar(dm->connection(), *dm->dialect(), QStringLiteral("PRAGMA journal_mode"))->toString(), QStringLiteral("wal"));
    } else {
        dm = dataModule();
        ASSERT_TRUE(dm->DatabaseConnected()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    }
    QSqlDatabase c = dm->connection();
    const Dialect &dl = *dm->dialect();
    // Column names are compared in lower case and in schema order, so a back end that reports
    // identifiers folded to lower case still matches.
    for (const TableDef &t : schemaTables()) {
        QStringList expected;
        for (const ColumnDef &col : t.columns)
            expected << QString::fromLatin1(col.name).toLower();
        QStringList actual = columnNames(c, dl, QString::fromLatin1(t.name));
        for (QString &a : actual)
            a = a.toLower();
        EXPECT_EQ(actual, expected) << t.name;
    }
    auto value = [&](const QString &sql) { return scalar(c, dl, sql).value_or(QVariant()); };
    // A fresh database is stamped with the current version, so no upgrade runs on it later.
    EXPECT_EQ(value(QStringLiteral("SELECT dbid FROM qor_vktid")).toString(), DbVersion);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM qor_companyinfo")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM qor_users")).toInt(), 0);
    // The seeds are 3 groups, 5 main-form permissions, and those same 5 granted to Administrators;
    // the user table starts empty.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM qor_groups")).toInt(), 3);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM qor_permissions WHERE FormName = 'tms_MainForm' AND pAction = 'paDisable'")).toInt(), 5);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM qor_groupaccess WHERE GroupName = 'Administrators'")).toInt(), 5);
    QSqlQuery perms = execSql(c, dl, QStringLiteral("SELECT Permission FROM qor_permissions ORDER BY Permission"));
    QStringList policies;
    while (perms.next())
        policies << perms.value(0).toString();
    // The permissions sorted by the database must match MainFormPolicies element by element.
    EXPECT_EQ(policies, QStringList(MainFormPolicies.begin(), MainFormPolicies.end()));

    // Five seeded geometries, named B1 to B5 in order, each with an annulus description that marks
    // it as sample data.
    const std::vector<GeometryRow> geoms = dm->Geometries();
    ASSERT_EQ(geoms.size(), 5u);
    for (std::size_t i = 0; i < geoms.size(); ++i) {
        EXPECT_EQ(geoms[i].bob, QStringLiteral("B%1").arg(i + 1));
        EXPECT_TRUE(geoms[i].annulus.contains(QLatin1String("sample data"))) << geoms[i].annulus.toStdString();
    }
    EXPECT_FLOAT_EQ(geoms[0].src, 1.7023f);

    // Connecting again (and the main window's own connection) finds the schema and seeds nothing twice.
    perms = QSqlQuery();
    c = QSqlDatabase();
    // Connects for the security role first, then the main one; each connect checks the schema
    // again.
    ASSERT_TRUE(dm->DatabaseConnected(ConnectionRole::Security));
    ASSERT_TRUE(dm->DatabaseConnected());
    // Still 3 groups after two more connects, so the seed rows were not inserted a second time.
    EXPECT_EQ(scalar(dm->connection(), *dm->dialect(), QStringLiteral("SELECT COUNT(*) FROM qor_groups"))->toInt(), 3);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, EmptyDbTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), paramName);

// ---------------------------------------------------------------------------------------------------------
// Runs

TEST_P(DbTest, RunIsReadBackInWriteOrder)
{
    // Headers and rows go through the data module's run store on its own connection.
    auto dm = dataModule();
    ASSERT_TRUE(dm->DatabaseConnected());
    RunDataStore &store = dm->runData();
    TestHeaderRow h = header(1, 7);
    h.customer = QStringLiteral("Acme");
    const int id = store.insertHeader(h);
    const int other = store.insertHeader(header(1, 7));
    // Two headers with identical content still get different ids.
    EXPECT_NE(id, other);

    std::vector<RawDataRow> written;
    for (int i = 0; i < 6; ++i) {
        RawDataRow r = rawRow(id, i);
        // Dates go backwards as i grows, so reading in date order would reverse the rows; only the
        // write order (seq) keeps them right.
        r.CreateDate = kT0.addMSecs(-i); // the clock was set back during the run
        written.push_back(store.addRawRow(RunTables::Permanent, r));
        // Rows of the other run are interleaved, so the read must filter by DataID and still keep
        // each run's own order.
        store.addRawRow(RunTables::Permanent, rawRow(other, 100 + i)); // interleaved rows of another run
    }
    store.addPLRow(RunTables::Permanent, plRow(id, 0.61, QStringLiteral("00:00:30.0")));
    store.addPLRow(RunTables::Permanent, plRow(id, 0.52, QStringLiteral("00:01:00.0")));

    const auto back = store.header(id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->DataID, id);
    EXPECT_EQ(back->customer, QStringLiteral("Acme"));
    EXPECT_EQ(back->ser_num, QStringLiteral("VKT-0042"));
    // A column that was never set comes back as empty, not as zero.
    EXPECT_FALSE(back->bht.has_value());
    EXPECT_DOUBLE_EQ(back->tqmult, 1234.5);
    EXPECT_EQ(back->CreateDate, kT0);
    EXPECT_EQ(back->testtype, 1);
    EXPECT_EQ(back->TestId, 7);
    // An id that no header has gives an empty optional rather than an error.
    EXPECT_FALSE(store.header(other + 1000));

    const std::vector<RawDataRow> raw = store.rawRows(RunTables::Permanent, id);
    ASSERT_EQ(raw.size(), written.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(raw[i].rawdata, QStringLiteral("r%1").arg(i));
        // The seq returned by addRawRow is the one that is stored.
        EXPECT_EQ(raw[i].seq, written[i].seq);
        EXPECT_DOUBLE_EQ(raw[i].viscosity, 1000.5 + double(i));
        EXPECT_DOUBLE_EQ(raw[i].srate, 170.2); // rounded to the column's one decimal
        EXPECT_EQ(raw[i].pressure, 14);
        EXPECT_EQ(raw[i].docalc, int(i % 2));
        EXPECT_EQ(raw[i].testtime, written[i].testtime);
        // Each row keeps its own millisecond offset, for example -5 ms for i = 5.
        EXPECT_EQ(raw[i].CreateDate, kT0.addMSecs(-qint64(i)));
    }
    const std::vector<PLDataRow> pl = store.plRows(RunTables::Permanent, id);
    ASSERT_EQ(pl.size(), 2u);
    EXPECT_DOUBLE_EQ(pl[0].nprime, 0.61);
    EXPECT_DOUBLE_EQ(pl[1].nprime, 0.52);
    EXPECT_DOUBLE_EQ(pl[0].correlation, 0.99876);
    EXPECT_EQ(pl[1].disp_units, QStringLiteral("0:0:0"));
    EXPECT_TRUE(store.plRows(RunTables::Permanent, other).empty()); // a run without power-law rows

    // The staging twins of a Quick Steps run work the same way and stay apart.
    store.addRawRow(RunTables::Staging, rawRow(other, 7));
    // The staging row is found only in the staging table, and the permanent table still holds
    // exactly the 6 interleaved rows.
    EXPECT_EQ(store.rawRows(RunTables::Staging, other).size(), 1u);
    EXPECT_EQ(store.rawRows(RunTables::Permanent, other).size(), 6u);
}

TEST_P(DbTest, TwoConnectionsInsertingAtOnceEachGetTheirOwnIds)
{
    // Each of the two threads inserts 40 headers, so 80 distinct ids are expected.
    constexpr int kPerThread = 40;
    std::vector<std::pair<int, QString>> ids[2];
    QString errors[2];
    // Each thread opens its own named connection. The store is scoped and the handle reset before
    // closeConnection, so no user of the connection remains when it is removed. Errors are kept
    // per thread and checked after the join.
    auto work = [&](int n) {
        const QString name = tdb->uniqueName(QStringLiteral("writer"));
        try {
            QSqlDatabase c = openConnection(name, tdb->description(), QString());
            {
                RunDataStore store(c, d());
                for (int i = 0; i < kPerThread; ++i) {
                    const QString tag = QStringLiteral("W%1-%2").arg(n).arg(i);
                    ids[n].push_back({store.insertHeader(header(1, 1, tag)), tag});
                }
            }
            c = QSqlDatabase();
        } catch (const DbError &e) {
            errors[n] = e.text();
        }
        closeConnection(name);
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    ASSERT_TRUE(errors[0].isEmpty()) << errors[0].toStdString();
    ASSERT_TRUE(errors[1].isEmpty()) << errors[1].toStdString();
    // Every id goes into a set; a size of 2 × 40 = 80 means no id was handed to two rows.
    std::set<int> all;
    for (const auto &list : ids) {
        for (const auto &[id, tag] : list) {
            all.insert(id);
            // The id returned is the row this connection wrote.
            EXPECT_EQ(one(QStringLiteral("SELECT ser_num FROM qor_testhdr WHERE DataID = :id"), {{QStringLiteral("id"), id}}).toString(), tag);
        }
    }
    EXPECT_EQ(all.size(), std::size_t(2 * kPerThread));
}

TEST_P(DbTest, IdsAboveTheLargestForTablesWithoutIdentity)
{
    const SqlBinds prog = {{QStringLiteral("Name"), QStringLiteral("Ramp up")}, {QStringLiteral("Show"), 1}, {QStringLiteral("Used"), 0}};
    // Both inserts run in one write transaction and are committed together.
    WriteTransaction tx(db(), d());
    // insertWithNextId takes one more than the largest stored id; on the empty table that gives 1,
    // then 2.
    EXPECT_EQ(insertWithNextId(db(), d(), QStringLiteral("QOR_KESTUN_PRog_list"), QStringLiteral("testid"), prog), 1);
    EXPECT_EQ(insertWithNextId(db(), d(), QStringLiteral("QOR_KESTUN_PRog_list"), QStringLiteral("testid"), prog), 2);
    tx.commit();
    EXPECT_EQ(count(QStringLiteral("QOR_KESTUN_PRog_list")), 2);
}

// ---------------------------------------------------------------------------------------------------------
// DeleteTestData

struct TemplateTable {
    // Names, for one test type, its template table, that table's id column, and the column
    // flagging the template as used by a run.
    int testtype;
    const char *table, *idColumn, *usedColumn;
};

TEST_P(DbTest, DeleteTestDataReleasesTheUsedFlagWithTheLastRun)
{
    // One template kind per test type, 1 to 3.
    const TemplateTable templates[] = {
        {1, "qor_tsttmplparams", "testid", "used_Template"},
        {2, "QOR_KESTUN_PRog_list", "testid", "Used"},
        {3, "qor_QuickStepTemplate_list", "TestId", "Used"},
    };
    auto dm = dataModule();
    ASSERT_TRUE(dm->DatabaseConnected());
    RunDataStore &store = dm->runData();
    for (const TemplateTable &t : templates) {
        SCOPED_TRACE(t.table);
        const QString table = QString::fromLatin1(t.table);
        const SqlBinds used = {{QString::fromLatin1(t.usedColumn), 1}};
        WriteTransaction tx(db(), d());
        // Test type 2's table gets its id as the largest plus one; the other two tables return the
        // id the database assigned.
        const int tid = t.testtype == 2 ? int(insertWithNextId(db(), d(), table, QStringLiteral("testid"), used))
                                        : int(insertReturningId(db(), d(), table, QString::fromLatin1(t.idColumn), used));
        tx.commit();
        // Reads the template's used flag as the data module leaves it.
        auto flag = [&] {
            return isFlagOn(one(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :id").arg(QLatin1String(t.usedColumn), table, QLatin1String(t.idColumn)),
                                {{QStringLiteral("id"), tid}}));
        };
        // Two runs share the template, each with a raw and a power-law row. The first also has a
        // staging row, so every table is touched.
        const int first = store.insertHeader(header(t.testtype, tid));
        const int second = store.insertHeader(header(t.testtype, tid));
        for (int run : {first, second}) {
            store.addRawRow(RunTables::Permanent, rawRow(run, 1));
            store.addPLRow(RunTables::Permanent, plRow(run, 0.5, QStringLiteral("00:00:10.0")));
        }
        store.addRawRow(RunTables::Staging, rawRow(first, 2));

        EXPECT_FALSE(dm->DeleteTestData(second + 1000, tid, t.testtype)); // no such run
        EXPECT_TRUE(flag());

        EXPECT_TRUE(dm->DeleteTestData(first, tid, t.testtype));
        // All four of the first run's tables are emptied of its rows, the staging table included.
        for (const char *data : {"qor_testhdr", "qor_rawdata", "qor_powerlawdata", "qor_rawdata_temp"})
            EXPECT_EQ(count(QString::fromLatin1(data), QStringLiteral("DataID = :id"), {{QStringLiteral("id"), first}}), 0) << data;
        EXPECT_EQ(count(QStringLiteral("qor_rawdata"), QStringLiteral("DataID = :id"), {{QStringLiteral("id"), second}}), 1);
        EXPECT_TRUE(flag()); // the other run still refers to the template

        EXPECT_TRUE(dm->DeleteTestData(second, tid, t.testtype));
        // Deleting the last run that refers to the template clears its flag.
        EXPECT_FALSE(flag());
    }
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_P(DbTest, DeleteTestDataRemovesAllOfARunOrNothing)
{
    auto dm = dataModule();
    ASSERT_TRUE(dm->DatabaseConnected());
    const int run = dm->runData().insertHeader(header(1, 3));
    dm->runData().addRawRow(RunTables::Permanent, rawRow(run, 1));
    // The power-law table is gone: the third delete fails after the first two ran.
    execSql(db(), d(), QStringLiteral("DROP TABLE qor_powerlawdata"));
    // The delete reports failure and shows exactly one error box.
    EXPECT_FALSE(dm->DeleteTestData(run, 3, 1));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QLatin1String("Error Deleting Test Data:  qor_testhdr  "))) << dialogs.shown[0].text.toStdString();
    // The header and raw row are still there: the statements that succeeded were undone along with
    // the failed one.
    EXPECT_EQ(count(QStringLiteral("qor_testhdr"), QStringLiteral("DataID = :id"), {{QStringLiteral("id"), run}}), 1);
    EXPECT_EQ(count(QStringLiteral("qor_rawdata"), QStringLiteral("DataID = :id"), {{QStringLiteral("id"), run}}), 1);
}

// ---------------------------------------------------------------------------------------------------------
// Literal texts, searches and look-ups

TEST_P(DbTest, QuotesAndWildcardsAreStoredAndMatchedLiterally)
{
    auto dm = dataModule();
    ASSERT_TRUE(dm->DatabaseConnected());
    RunDataStore &store = dm->runData();
    // Adds a header whose customer and product carry the given texts, and returns its id.
    auto add = [&](const QString &customer, const QString &product, int testtype) {
        TestHeaderRow h = header(testtype, 1);
        h.customer = customer;
        h.product = product;
        return store.insertHeader(h);
    };
    // The texts hold an apostrophe, a percent sign, a semicolon with SQL words, non-ASCII letters
    // and an underscore. The underscore rows are paired with "X" rows, so an underscore acting as
    // a wildcard would show.
    const int obrien = add(QStringLiteral("O'Brien's Lab"), QStringLiteral("Resin 100% pure"), 1);
    const int other = add(QStringLiteral("Müller; DROP TABLE qor_testhdr"), QStringLiteral("Resin 1000"), 2);
    add(QStringLiteral("Fluids_Inc"), QStringLiteral("a_b"), 3);
    add(QStringLiteral("FluidsXInc"), QStringLiteral("axb"), 3);

    EXPECT_EQ(store.header(obrien)->customer, QStringLiteral("O'Brien's Lab"));
    EXPECT_EQ(store.header(other)->customer, QStringLiteral("Müller; DROP TABLE qor_testhdr"));

    // The stored-run search, built from its statement lines as the search view does.
    auto search = [&](int line, const QString &param, const QString &value) {
        const QString sql = qry_datasets[1] + QLatin1Char('\n') + qry_datasets[2] + QStringLiteral(" WHERE") + QLatin1Char('\n')
                          + qry_datasets[line] + QLatin1Char('\n') + qry_datasets[12];
        SearchResultModel &m = dm->Miscellaneous_Query();
        m.run(dm->connection(), *dm->dialect(), sql, {{param, QLatin1Char('%') + dm->dialect()->escapeLike(value) + QLatin1Char('%')}});
        QStringList found;
        for (int r = 0; r < m.rowCount(); ++r)
            found << m.value(r, QStringLiteral("product")).toString();
        return found;
    };
    // "100%" escaped matches "Resin 100% pure" but not "Resin 1000", which an unescaped % would
    // also match.
    EXPECT_EQ(search(5, QStringLiteral("parm_product"), QStringLiteral("100%")), QStringList{QStringLiteral("Resin 100% pure")});
    // An escaped underscore matches "a_b" only, not "axb".
    EXPECT_EQ(search(5, QStringLiteral("parm_product"), QStringLiteral("a_b")), QStringList{QStringLiteral("a_b")});
    // The customer filter ignores letter case, including the non-ASCII Ü against ü.
    EXPECT_EQ(search(6, QStringLiteral("parm_customer"), QStringLiteral("o'brien")), QStringList{QStringLiteral("Resin 100% pure")});
    EXPECT_EQ(search(6, QStringLiteral("parm_customer"), QStringLiteral("MÜLLER")), QStringList{QStringLiteral("Resin 1000")});
    // Reads the row left by the last search: testtype 2 shows its computed type name, and the row
    // is the run with the semicolon text.
    EXPECT_EQ(dm->Miscellaneous_Query().value(0, QStringLiteral("calc_testtype")).toString(), QStringLiteral("KESTUN Program"));
    EXPECT_EQ(dm->Miscellaneous_Query().value(0, QStringLiteral("DataID")).toInt(), other);

    // A name look-up ignores letter case.
    const QString lookup = QStringLiteral("SELECT DataID FROM qor_testhdr WHERE ") + d().equalsIgnoringCase(QStringLiteral("customer"), QStringLiteral(":c"));
    EXPECT_EQ(one(lookup, {{QStringLiteral("c"), QStringLiteral("o'BRIEN'S LAB")}}).toInt(), obrien);
    EXPECT_EQ(one(lookup, {{QStringLiteral("c"), QStringLiteral("MÜLLER; drop table QOR_TESTHDR")}}).toInt(), other);
    // Still 4 rows, so the SQL words inside the stored text never ran as SQL.
    EXPECT_EQ(count(QStringLiteral("qor_testhdr")), 4);
}

TEST_P(DbTest, UserTextsAreStoredAndReadBackUnchanged)
{
    auto dm = dataModule();
    ASSERT_TRUE(dm->DatabaseConnected());
    RunDataStore &store = dm->runData();
    // SQLite takes a leading U+FEFF or U+FFFE of a UTF-16 text for a byte-order mark.
    const QString texts[] = {
        QStringLiteral("\uFEFFAcme"), QStringLiteral("\uFFFEAcme"), QStringLiteral("\uFEFF"),
        QStringLiteral("\uFFFE"),     QStringLiteral("\uFEFF\uFEFFx"), QStringLiteral("\uFFFE\uFEFFx"),
        QStringLiteral("x\uFEFF"),    QStringLiteral("Müller Ω 😀"), QStringLiteral("plain"),
    };
    // The same texts also go through the lookup-list model as the editable grid would write them.
    LookupListModel customers(db(), d());
    customers.setList(1);
    for (const QString &t : texts) {
        SCOPED_TRACE(t.toUtf8().toHex().toStdString());
        // A header (one statement with bound values), a run row (the run store's prepared insert), a
        // look-up by the text (a bound search value) and a lookup-list entry (the editable grid's model).
        TestHeaderRow h = header(1, 7);
        h.customer = t;
        const int id = store.insertHeader(h);
        EXPECT_EQ(store.header(id)->customer, t);
        RawDataRow r = rawRow(id, 0);
        r.rawdata = t;
        store.addRawRow(RunTables::Permanent, r);
        EXPECT_EQ(store.rawRows(RunTables::Permanent, id).at(0).rawdata, t);
        EXPECT_EQ(one(QStringLiteral("SELECT DataID FROM qor_testhdr WHERE customer = :c"), {{QStringLiteral("c"), t}}).toInt(), id);

        // Appends a row after the last one, writes the text into column 1 and submits it to the
        // database.
        const int row = customers.rowCount();
        ASSERT_TRUE(customers.insertRow(row));
        ASSERT_TRUE(customers.setData(customers.index(row, 1), t));
        ASSERT_TRUE(customers.submitAll()) << customers.lastError().text().toStdString();
        QStringList names;
        for (int i = 0; i < customers.rowCount(); ++i)
            names << customers.data(customers.index(i, 1)).toString().trimmed();
        EXPECT_TRUE(names.contains(t.trimmed()));
        // The new entry comes back as the model's last row.
        EXPECT_EQ(customers.data(customers.index(customers.rowCount() - 1, 1)).toString().trimmed(), t.trimmed());
    }
}

// A text stored with a leading U+FEFF is compared as it is stored by the program's own SQLite text
// functions (LIKE, lower): a search for what begins with "aa" does not find it, and a look-up that ignores
// letter case tells it from "AA".
TEST_P(DbTest, ALeadingByteOrderMarkIsComparedAsStored)
{
    if (tdb && GetParam() != Backend::SQLite)
        GTEST_SKIP() << "the program's own text functions are SQLite's";
    auto dm = dataModule();
    ASSERT_TRUE(dm->DatabaseConnected());
    RunDataStore &store = dm->runData();
    const QString bom = QStringLiteral("\uFEFF");
    auto add = [&](const QString &customer) {
        TestHeaderRow h = header(1, 1);
        h.customer = customer;
        return store.insertHeader(h);
    };
    const int marked = add(bom + QStringLiteral("aa"));
    const int plain = add(QStringLiteral("AA"));
    // Both ways the program compares texts: LIKE, and its case-insensitive equality.
    const QString like = QStringLiteral("customer LIKE :v");
    const QString same = d().equalsIgnoringCase(QStringLiteral("customer"), QStringLiteral(":v"));
    auto found = [&](const QString &where, const QString &value) {
        QSqlQuery q = execSql(db(), d(), QStringLiteral("SELECT DataID FROM qor_testhdr WHERE %1 ORDER BY DataID").arg(where),
                              {{QStringLiteral("v"), value}});
        QList<int> ids;
        while (q.next())
            ids << q.value(0).toInt();
        return ids;
    };
    // The mark counts as one ordinary character. "aa%" misses the marked row, while "%aa" and
    // "_aa" reach past the mark. Equality with "aa" finds only "AA", and the mark alone matches
    // nothing.
    const struct {
        QString where, value;
        QList<int> rows;
    } cases[] = {
        {like, QStringLiteral("aa%"), {plain}},
        {like, QStringLiteral("%aa"), {marked, plain}},
        {like, QStringLiteral("_aa"), {marked}},
        {like, bom + QStringLiteral("%"), {marked}},
        {same, QStringLiteral("aa"), {plain}},
        {same, bom + QStringLiteral("AA"), {marked}},
        {same, bom, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(found(c.where, c.value), c.rows) << c.where.toStdString() << " " << c.value.toUtf8().toHex().toStdString();
    // lower() changes the letters and leaves the leading mark in place.
    EXPECT_EQ(one(QStringLiteral("SELECT lower(customer) FROM qor_testhdr WHERE DataID = :id"), {{QStringLiteral("id"), marked}})
                  .toString(),
              bom + QStringLiteral("aa"));
}

TEST_P(DbTest, StoredTextsBecomeNumbersOnlyWhenTheyAreNumbers)
{
    if (tdb && GetParam() != Backend::SQLite)
        GTEST_SKIP() << "only SQLite keeps a text in a number column";
    auto dm = dataModule();
    ASSERT_TRUE(dm->DatabaseConnected());
    RunDataStore &store = dm->runData();
    // A text written straight into a number column, and the number the store should read from it,
    // or nullopt when it must refuse.
    struct Case {
        const char *table;
        const char *column;
        QString stored;
        std::optional<double> read; // nullopt: refused, naming the column
    };
    // Only whole numbers that fit the type are accepted, and "980,5" is read with its comma as
    // 980.5. Suffixes, hex, an embedded NUL, empty text, 99999999999 in an int, 2.5 in an integer
    // column, inf and nan are all refused.
    const Case cases[] = {
        {"qor_testhdr", "TestId", QStringLiteral("12"), 12},
        {"qor_testhdr", "TestId", QStringLiteral("12abc"), std::nullopt},
        {"qor_testhdr", "TestId", QStringLiteral("0x10"), std::nullopt},
        {"qor_testhdr", "TestId", QString::fromLatin1("4\0garbage", 9), std::nullopt},
        {"qor_testhdr", "TestId", QStringLiteral(""), std::nullopt},
        {"qor_testhdr", "TestId", QStringLiteral("99999999999"), std::nullopt}, // beyond an int
        {"qor_testhdr", "testtype", QStringLiteral("2.5"), std::nullopt},
        {"qor_testhdr", "tqmult", QStringLiteral("inf"), std::nullopt},
        {"qor_testhdr", "tqmult", QStringLiteral("980,5"), 980.5},
        {"qor_rawdata", "pressure", QStringLiteral("14 psi"), std::nullopt},
        {"qor_rawdata", "docalc", QStringLiteral("1x"), std::nullopt},
        {"qor_rawdata", "viscosity", QStringLiteral("nan"), std::nullopt},
        {"qor_rawdata", "viscosity", QStringLiteral("12.5cP"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column + " = " + c.stored.toStdString());
        const int id = store.insertHeader(header(1, 7));
        store.addRawRow(RunTables::Permanent, rawRow(id, 0));
        // Bound as text, so SQLite keeps in the numeric column any value that does not convert,
        // and the reader meets it.
        execSql(db(), d(), QStringLiteral("UPDATE %1 SET %2 = :v WHERE DataID = :id").arg(QLatin1String(c.table), QLatin1String(c.column)),
                {{QStringLiteral("v"), c.stored}, {QStringLiteral("id"), id}});
        // Header columns are read through store.header, raw-data columns through rawRows.
        const bool header = QLatin1String(c.table) == QLatin1String("qor_testhdr");
        try {
            double got = 0;
            if (header) {
                const TestHeaderRow h = store.header(id).value();
                got = QLatin1String(c.column) == QLatin1String("TestId") ? h.TestId
                      : QLatin1String(c.column) == QLatin1String("testtype") ? h.testtype : h.tqmult;
            } else {
                const RawDataRow r = store.rawRows(RunTables::Permanent, id).at(0);
                got = QLatin1String(c.column) == QLatin1String("pressure") ? r.pressure
                      : QLatin1String(c.column) == QLatin1String("docalc") ? r.docalc : r.viscosity;
            }
            // The read succeeded, so the case must be one that expects a number.
            ASSERT_TRUE(c.read) << "read as " << got;
            EXPECT_EQ(got, *c.read);
        } catch (const DbError &e) {
            EXPECT_FALSE(c.read) << e.text().toStdString();
            // The refusal names the table and column before saying what was stored.
            EXPECT_TRUE(e.text().startsWith(QStringLiteral("%1.%2: the stored value").arg(QLatin1String(c.table), QLatin1String(c.column))))
                << e.text().toStdString();
        }
    }
}

TEST_P(DbTest, SearchResultEditsGoToTheHeader)
{
    auto dm = dataModule();
    ASSERT_TRUE(dm->DatabaseConnected());
    const int run = dm->runData().insertHeader(header(1, 1));
    SearchResultModel &m = dm->Miscellaneous_Query();
    m.run(dm->connection(), *dm->dialect(), qry_datasets[1] + qry_datasets[2] + QLatin1Char(' ') + qry_datasets[12], {});
    ASSERT_EQ(m.rowCount(), 1);
    const int productCol = fieldIndex(m.fields(), QStringLiteral("product"));
    // Header columns such as product can be edited in the result; the key DataID cannot.
    EXPECT_TRUE(m.flags(m.index(0, productCol)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m.flags(m.index(0, fieldIndex(m.fields(), QStringLiteral("DataID")))) & Qt::ItemIsEditable);

    // The edit is written through to the header row, quotes included.
    EXPECT_TRUE(m.setData(m.index(0, productCol), QStringLiteral("Gear oil 'B'")));
    EXPECT_EQ(dm->runData().header(run)->product, QStringLiteral("Gear oil 'B'"));
    // 51 characters are refused. Both the model's value and the stored header keep the previous
    // text, and lastError says why.
    EXPECT_FALSE(m.setData(m.index(0, productCol), QString(51, QLatin1Char('x')))); // longer than the column
    EXPECT_FALSE(m.lastError().isEmpty());
    EXPECT_EQ(m.value(0, QStringLiteral("product")).toString(), QStringLiteral("Gear oil 'B'"));
    EXPECT_EQ(dm->runData().header(run)->product, QStringLiteral("Gear oil 'B'"));
}

// ---------------------------------------------------------------------------------------------------------
// Computed fields and values beyond their columns

TEST_P(DbTest, ComputedFieldsShowStoredValuesInDisplayUnits)
{
    auto dm = dataModule();
    ASSERT_TRUE(dm->DatabaseConnected());
    RunDataStore &store = dm->runData();
    const int run = store.insertHeader(header(1, 1));
    // Two rows differ only in their time; the second has an empty time, which should display as 0.
    RawDataRow r = rawRow(run, 0);
    r.temperature = 25.0;
    r.bathtemp = 30.0;
    r.testtime = QStringLiteral("00:01:30.5");
    store.addRawRow(RunTables::Permanent, r);
    r.testtime = QString(); // an empty time shows 0
    store.addRawRow(RunTables::Permanent, r);
    store.addPLRow(RunTables::Permanent, plRow(run, 0.5, QStringLiteral("01:00:00.0")));

    // Display in Fahrenheit, with times divided by 60. The stored 25 °C and 30 °C show as 77 and
    // 86, and the power-law time "01:00:00.0" (3600 s) shows as 60.
    state.tmpt_units = QLatin1Char('F');
    state.time_divisor = 60;
    state.units.new_kunits = K_PrimeUnits::nspm;
    state.units.new_vunits = ViscosityUnits::cp;
    state.units.new_tunits = TemperatureUnits::F;
    // Shear rates 1, 10, 100 and 1000 give u1 to u4. With K' = 1 N·s^n/m² and n' = 0.5: 1000,
    // 1000/√10 ≈ 316.23, 100 and 1000/√1000 ≈ 31.62 cP.
    state.AtShearRates[1] = 1;
    state.AtShearRates[2] = 10;
    state.AtShearRates[3] = 100;
    state.AtShearRates[4] = 1000;
    dm->loadRawData(RunTables::Permanent, run);
    dm->loadPLData(RunTables::Permanent, run);

    const RawDataModel &raw = dm->RawDataTable();
    ASSERT_EQ(raw.rowCount(), 2);
    EXPECT_DOUBLE_EQ(raw.value(0, QStringLiteral("calc_temperature")).toDouble(), 77.0);
    EXPECT_DOUBLE_EQ(raw.value(0, QStringLiteral("calc_bathtemp")).toDouble(), 86.0);
    EXPECT_DOUBLE_EQ(raw.value(0, QStringLiteral("temperature")).toDouble(), 25.0); // stored value unchanged
    EXPECT_DOUBLE_EQ(raw.value(0, QStringLiteral("TotalTime")).toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(raw.value(1, QStringLiteral("TotalTime")).toDouble(), 0.0);
    // The time column's header carries the unit text for the divisor set above.
    EXPECT_EQ(dm->Query_RawData().headerData(fieldIndex(raw.fields(), QStringLiteral("TotalTime")), Qt::Horizontal).toString(),
              QStringLiteral("Time "));

    const PLDataModel &pl = dm->PLDataTable();
    ASSERT_EQ(pl.rowCount(), 1);
    // K' of 10 dyn·s^n/cm² is 1 N·s^n/m²; with n' = 0.5 the viscosity is 10 P x rate^-0.5.
    EXPECT_NEAR(pl.value(0, QStringLiteral("calc_Kprime")).toDouble(), 1.0, 1e-12);
    EXPECT_NEAR(pl.value(0, QStringLiteral("u1")).toDouble(), 1000.0, 1e-9);
    EXPECT_NEAR(pl.value(0, QStringLiteral("u2")).toDouble(), 316.227766, 1e-6);
    EXPECT_NEAR(pl.value(0, QStringLiteral("u3")).toDouble(), 100.0, 1e-9);
    EXPECT_NEAR(pl.value(0, QStringLiteral("u4")).toDouble(), 31.6227766, 1e-6);
    EXPECT_DOUBLE_EQ(pl.value(0, QStringLiteral("calc_avgtemp")).toDouble(), 77.0);
    EXPECT_DOUBLE_EQ(pl.value(0, QStringLiteral("totaltime")).toDouble(), 60.0);
    EXPECT_DOUBLE_EQ(pl.value(0, QStringLiteral("kprime")).toDouble(), 10.0);

    // The computed values follow the shared state when they are read, so changing units needs no
    // reload.
    state.tmpt_units = QLatin1Char('C');
    EXPECT_DOUBLE_EQ(raw.value(0, QStringLiteral("calc_temperature")).toDouble(), 25.0);
}

TEST_P(DbTest, ValuesBeyondTheirColumnAreStoredAtTheLimit)
{
    // A store built directly on the test database, without a data module.
    RunDataStore store(db(), d());
    const int run = store.insertHeader(header(1, 1));
    RawDataRow r = rawRow(run, 0);
    // Each value lies past its column: 1e10 becomes 99999999.9, 123456.78 becomes 99999.9, 12.25
    // rounds to 12.3 at one decimal, and -1234 becomes -999.9.
    r.viscosity = 1e10; // the formulas' over-range mark
    r.sstress = 123456.78;
    r.torque = 12.25; // SQLite would keep every decimal
    r.temperature = -1234.0;
    const RawDataRow stored = store.addRawRow(RunTables::Permanent, r);
    const RawDataRow back = store.rawRows(RunTables::Permanent, run).at(0);
    // Both the row addRawRow returns and the row read back carry the clamped values, so the caller
    // sees what was stored.
    for (const RawDataRow &x : {stored, back}) {
        EXPECT_DOUBLE_EQ(x.viscosity, 99999999.9);
        EXPECT_DOUBLE_EQ(x.sstress, 99999.9);
        EXPECT_DOUBLE_EQ(x.torque, 12.3);
        EXPECT_DOUBLE_EQ(x.temperature, -999.9);
    }
    // A text longer than its column is refused on every back end; nothing is stored.
    r.rawdata = QString(41, QLatin1Char('x'));
    EXPECT_THROW(store.addRawRow(RunTables::Permanent, r), DbError);
    // Still only the first row: the refused insert left nothing behind.
    EXPECT_EQ(count(QStringLiteral("qor_rawdata")), 1);
    // The store goes on after a refused row.
    r.rawdata = QStringLiteral("ok");
    store.addRawRow(RunTables::Permanent, r);
    EXPECT_EQ(count(QStringLiteral("qor_rawdata")), 2);
}

// ---------------------------------------------------------------------------------------------------------
// Data module operations and their messages

TEST_P(DbTest, OpenTableAndUpdateQueryReportFailures)
{
    auto dm = dataModule();
    ASSERT_TRUE(dm->DatabaseConnected());
    std::unique_ptr<QSqlTableModel> table;
    // The five seeded geometries.
    EXPECT_TRUE(dm->DoOpenTable(QStringLiteral("qor_geometry"), table));
    EXPECT_EQ(table->rowCount(), 5);
    EXPECT_TRUE(dm->DoOpenTable(QStringLiteral("QOR_KESTUN_PRog_list"), table)); // mixed-case name
    // A missing table fails with one error box naming it.
    EXPECT_FALSE(dm->DoOpenTable(QStringLiteral("qor_nosuchtable"), table));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QLatin1String("Error Opening Table:  qor_nosuchtable  ")));

    // Two template names where an unescaped % would make "Visc_100%" also match "Visc_1000".
    insertReturningId(db(), d(), QStringLiteral("qor_tsttmplparams"), QStringLiteral("testid"),
                      {{QStringLiteral("name"), QStringLiteral("Visc_100%")}, {QStringLiteral("Show_Template"), 1}, {QStringLiteral("CreateDate"), d().dateTimeValue(kT0)}});
    insertReturningId(db(), d(), QStringLiteral("qor_tsttmplparams"), QStringLiteral("testid"),
                      {{QStringLiteral("name"), QStringLiteral("Visc_1000")}, {QStringLiteral("Show_Template"), 1}, {QStringLiteral("CreateDate"), d().dateTimeValue(kT0)}});
    // Both templates of type 1, in id order.
    const std::vector<TemplateName> names = dm->TemplateNames(1);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].name.trimmed(), QStringLiteral("Visc_100%"));
    EXPECT_LT(names[0].id, names[1].id);
    SqlDataset qtest(QStringLiteral("qtest_query"), QStringList(qry_testlist.begin(), qry_testlist.end()));
    // The lower-case pattern with escaped % and _ matches only "Visc_100%", showing the search
    // ignores case and treats those signs literally.
    EXPECT_TRUE(dm->UpdateQuery(qtest, {QStringLiteral("%") + d().escapeLike(QStringLiteral("visc_100%")) + QStringLiteral("%")}));
    ASSERT_EQ(qtest.rowCount(), 1);
    EXPECT_EQ(qtest.record(0).value(QStringLiteral("name")).toString().trimmed(), QStringLiteral("Visc_100%"));

    SqlDataset broken(QStringLiteral("kzn_query"), {QStringLiteral("SELECT nothing FROM nowhere")});
    EXPECT_FALSE(dm->UpdateQuery(broken, {}));
    // The box says why.
    const QString box = dialogs.shown.last().text;
    const QString prefix = QStringLiteral("Error updating query: kzn_query  ");
    EXPECT_TRUE(box.startsWith(prefix)) << box.toStdString();
    // The box carries a reason beyond the fixed prefix, at least a few characters long.
    EXPECT_GT(box.trimmed().size(), prefix.size() + 5) << box.toStdString();

    // Datasets of callers let go of the connection before it closes.
    table.reset();
    qtest.clear();
    // After the close, the module is disconnected and its run store throws instead of using a
    // closed connection.
    dm->CloseDatabases();
    EXPECT_FALSE(dm->isConnected());
    EXPECT_THROW(dm->runData(), DbError);
}

TEST(DataModule, ConnectionFailuresAreShownAsDatabaseErrors)
{
    SharedState state;
    kvtest::RecordingDialogs dialogs;
    struct Case {
        QString stored;
        QString dataFolder;
        QString message;
    };
    // The cases are: no stored connection at all; text that cannot be parsed as a connection; a
    // PostgreSQL port; and a SQLite file under /proc, where no file can be created. Each must fail
    // with an error box beginning with the given text.
    const Case cases[] = {
        {QString(), QString(),
         QStringLiteral("Database Error: Kelvora has not been pointed to a database.  Please go to the Security menu and "
                        "select Database to set this up.")},
        {QStringLiteral("Provider=SQLOLEDB.1;Data Source"), QString(), QStringLiteral("Database Error: The stored database connection cannot be read")},
        // Nothing listens on port 1.
        {QStringLiteral("backend=postgresql;host=127.0.0.1;port=1;database=x;user=u"), QString(), QStringLiteral("Database Error: ")},
        {QStringLiteral("backend=sqlite;database=/proc/kelvora/kelvora.db"), QString(), QStringLiteral("Database Error: ")},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString stored = c.stored;
        // A separate connection name per case, so the modules do not share a connection.
        TQorDataModule1 dm(state, dialogs, [stored] { return StoredConnection{stored, {}}; }, c.dataFolder,
                           QStringLiteral("conntest%1").arg(n++));
        EXPECT_FALSE(dm.DatabaseConnected()) << stored.toStdString();
        ASSERT_FALSE(dialogs.shown.isEmpty());
        EXPECT_EQ(dialogs.shown.last().kind, MsgKind::Error);
        EXPECT_TRUE(dialogs.shown.last().text.startsWith(c.message)) << dialogs.shown.last().text.toStdString();
        EXPECT_FALSE(dm.isConnected());
    }
}

// A PostgreSQL server that stops answering is noticed within seconds: every connection's socket carries
// the client library's keepalive probes and a time-out for unacknowledged data; options stored with the
// connection set their own values.
TEST(DataModule, PostgresConnectionsBoundHowLongASilentServerCanHoldThem)
{
    if (!kvtest::backendAvailable(Backend::PostgreSQL))
        return;
    kvtest::TestDatabase tdb(Backend::PostgreSQL);
    // Connection options and the socket values they should give. Empty options give the program's
    // defaults; the second case overrides the idle time and the user time-out, and keeps the other
    // defaults.
    struct Case {
        QString options;
        int idle, interval, count, userTimeout;
    };
    const Case cases[] = {
        {QString(), postgres_keepalive_idle_s, postgres_keepalive_interval_s, postgres_keepalive_count, postgres_tcp_user_timeout_ms},
        {QStringLiteral("keepalives_idle=30;tcp_user_timeout=4000"), 30, postgres_keepalive_interval_s, postgres_keepalive_count, 4000},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.toStdString());
        ConnectionDescription d = tdb.description();
        d.options = c.options;
        const QString name = tdb.uniqueName(QStringLiteral("keepalive%1").arg(n++));
        // The sockets to the server's port.
        const auto sockets = [port = d.port] {
            std::set<int> out;
            for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System)) {
                sockaddr_storage peer{};
                socklen_t len = sizeof peer;
                if (getpeername(fd.toInt(), reinterpret_cast<sockaddr *>(&peer), &len) == 0 && peer.ss_family == AF_INET &&
                    ntohs(reinterpret_cast<sockaddr_in *>(&peer)->sin_port) == port)
                    out.insert(fd.toInt());
            }
            return out;
        };
        // Taken before opening, so the connection's socket is the one that is new afterwards.
        const std::set<int> before = sockets();
        {
            QSqlDatabase db = openConnection(name, d, QString());
            // The connection's own socket: the one it added.
            std::set<int> added;
            for (int fd : sockets())
                if (!before.count(fd))
                    added.insert(fd);
            ASSERT_EQ(added.size(), 1u) << "no new socket to port " << d.port;
            const int socketFd = *added.begin();
            const auto option = [socketFd](int level, int name) {
                int value = -1;
                socklen_t len = sizeof value;
                // Gives -2 when getsockopt fails, a value no case expects, so a failed read shows
                // as a mismatch.
                return getsockopt(socketFd, level, name, &value, &len) == 0 ? value : -2;
            };
            EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
            EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), c.idle);
            EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), c.interval);
            EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), c.count);
            EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), c.userTimeout);
        }
        // Removed only after the handle's scope has ended, so no QSqlDatabase copy is left.
        closeConnection(name);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Upgrade

// A database of an older structure: the version record and the power-law tables, with no seq column and,
// unless asked for, no disp_units column. Two power-law rows are written out of time order.
void makeOldDatabase(const QSqlDatabase &db, const Dialect &d, const QString &dbid, bool withDispUnits)
{
    // The older power-law columns: no seq column, and disp_units only when asked for.
    std::vector<ColumnDef> pl = {{"DataID", ColKind::Int},          {"nprime", ColKind::Numeric, 9, 5},
                                 {"kprime", ColKind::Numeric, 9, 5}, {"correlation", ColKind::Numeric, 9, 5},
                                 {"avgtemp", ColKind::Numeric, 4, 1}, {"testtime", ColKind::NVarChar, 11},
                                 {"CreateDate", ColKind::DateTime}};
    if (withDispUnits)
        pl.push_back({"disp_units", ColKind::VarChar, 6});
    QStringList cols;
    for (const ColumnDef &c : pl)
        cols << d.columnDefinition(c);
    execSql(db, d, QStringLiteral("CREATE TABLE qor_vktid (%1)").arg(d.columnDefinition({"dbid", ColKind::NVarChar, 20})));
    insertRow(db, d, QStringLiteral("qor_vktid"), {{QStringLiteral("dbid"), dbid}});
    for (const char *t : {"qor_powerlawdata", "qor_powerlawdata_temp"})
        execSql(db, d, QStringLiteral("CREATE TABLE %1 (%2)").arg(QLatin1String(t), cols.join(QStringLiteral(", "))));
    // The row for i = 1 (nprime 0.2, kT0 + 1 s) is written before the one for i = 0 (nprime 0.1,
    // kT0), so write order and time order disagree.
    for (int i : {1, 0})
        insertRow(db, d, QStringLiteral("qor_powerlawdata"),
                  {{QStringLiteral("DataID"), 9}, {QStringLiteral("nprime"), 0.1 * (i + 1)}, {QStringLiteral("CreateDate"), d.dateTimeValue(kT0.addSecs(i))}});
}

QString dbidOf(const QSqlDatabase &db, const Dialect &d)
{
    return scalar(db, d, QStringLiteral("SELECT dbid FROM qor_vktid")).value_or(QVariant()).toString();
}

bool hasDispUnits(const QSqlDatabase &db, const Dialect &d, const char *table)
{
    return hasColumn(db, d, QString::fromLatin1(table), QStringLiteral("disp_units"));
}

class UpgradeTest : public DbTest {
protected:
    bool withSchema() const override { return false; }
};

// Each case starts from its stored version and says whether disp_units is already present, what
// upgradeDatabase returns, and the version and column afterwards.
TEST_P(UpgradeTest, OlderLevelsGetTheColumnThenTheVersionOnce)
{
    const struct {
        const char *dbid;
        bool hadColumn;
        UpgradeResult result;
        const char *dbidAfter;
        bool columnAfter;
    } cases[] = {
        {"3.0.5", false, UpgradeResult::Upgraded, "3.0.26", true},
        {"  3.0.5  ", false, UpgradeResult::Upgraded, "3.0.26", true}, // blanks ignored
        {"3.0.8", false, UpgradeResult::Upgraded, "3.0.26", true},
        {"3.0.5", true, UpgradeResult::Upgraded, "3.0.26", true},      // only the version is rewritten
        {"3.0.9", false, UpgradeResult::Upgraded, "3.0.26", false},    // 9 itself needs no column
        {"3.0.24", true, UpgradeResult::Upgraded, "3.0.26", true},
        {"3.0.25", true, UpgradeResult::Upgraded, "3.0.26", true},
        {"3.0.26", true, UpgradeResult::UpToDate, "3.0.26", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.dbid) + (c.hadColumn ? " with disp_units" : ""));
        // A fresh database for every case.
        kvtest::TestDatabase old(GetParam(), false);
        const QSqlDatabase odb = old.db();
        makeOldDatabase(odb, old.dialect(), QString::fromLatin1(c.dbid), c.hadColumn);
        QSqlDatabase conn = old.db();
        // Upgrades to the current version, adding disp_units only where the case needs it.
        EXPECT_EQ(upgradeDatabase(conn, old.dialect(), dialogs), c.result);
        EXPECT_EQ(dbidOf(odb, old.dialect()), QString::fromLatin1(c.dbidAfter));
        EXPECT_EQ(hasDispUnits(odb, old.dialect(), "qor_powerlawdata"), c.columnAfter);
        EXPECT_EQ(hasDispUnits(odb, old.dialect(), "qor_powerlawdata_temp"), c.columnAfter);
        // The next start finds nothing to do.
        EXPECT_EQ(upgradeDatabase(conn, old.dialect(), dialogs), UpgradeResult::UpToDate);
        EXPECT_EQ(dbidOf(odb, old.dialect()), QString::fromLatin1(c.dbidAfter));
    }
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_P(UpgradeTest, DataModuleUpgradesAtStartAndOldRowsStayReadable)
{
    // An old database at 3.0.8 with no schema tables: the module must upgrade it and must not
    // treat it as new.
    makeOldDatabase(db(), d(), QStringLiteral("3.0.8"), false);
    auto dm = dataModule();
    ASSERT_TRUE(dm->DatabaseConnected()); // an existing database: no schema is made over it
    // The upgrade runs here and shows no box.
    dm->UpdateDbaseLevel();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dbidOf(db(), d()), DbVersion);
    // The upgrade adds no tables that the old database lacked.
    EXPECT_FALSE(tableExists(db(), d(), QStringLiteral("qor_testhdr")));
    // Without seq the rows of a run come back in time order; new rows carry their display units.
    dm->runData().addPLRow(RunTables::Permanent, [] {
        PLDataRow r = plRow(9, 0.3, QStringLiteral("00:00:03.0"));
        r.CreateDate = kT0.addSecs(5);
        return r;
    }());
    const std::vector<PLDataRow> rows = dm->runData().plRows(RunTables::Permanent, 9);
    ASSERT_EQ(rows.size(), 3u);
    // The two old rows come back in time order, 0.1 then 0.2, though 0.2 was written first; the
    // new row follows at kT0 + 5 s.
    EXPECT_DOUBLE_EQ(rows[0].nprime, 0.1);
    EXPECT_DOUBLE_EQ(rows[1].nprime, 0.2);
    EXPECT_DOUBLE_EQ(rows[2].nprime, 0.3);
    EXPECT_EQ(rows[2].disp_units, QStringLiteral("0:0:0"));
}

TEST_P(UpgradeTest, UnreadableVersionIsReportedAndNothingChanges)
{
    // A version with only two parts cannot be read. It is reported, and neither the version nor
    // the columns change.
    makeOldDatabase(db(), d(), QStringLiteral("3.0"), false);
    QSqlDatabase c = db();
    EXPECT_EQ(upgradeDatabase(c, d(), dialogs), UpgradeResult::Unreadable);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("The database version \"3.0\" in qor_vktid cannot be read; the database was not upgraded."));
    EXPECT_EQ(dbidOf(db(), d()), QStringLiteral("3.0"));
    EXPECT_FALSE(hasDispUnits(db(), d(), "qor_powerlawdata"));
}

TEST_P(UpgradeTest, FailingStepLeavesLevelAndColumnsUnchanged)
{
    makeOldDatabase(db(), d(), QStringLiteral("3.0.5"), false);
    // The standard steps, plus one more at level 9 that adds disp_units a second time and so must
    // fail.
    std::vector<Migration> steps = standardMigrations();
    // A later step that fails: adding the same column a second time.
    steps.push_back({9, QStringLiteral("again"), [](const QSqlDatabase &c, const Dialect &dl, Dialogs &dg) {
                         return CreateQuery(c, dl, dg, SQLCommandTypes::AddField, QStringLiteral("qor_powerlawdata"),
                                            QStringLiteral("disp_units"), QStringLiteral("varchar(6)"), QString(), NullStrArray);
                     }});
    QSqlDatabase c = db();
    // The failure undoes the earlier steps: the version stays 3.0.5 and neither power-law table
    // gains the column.
    EXPECT_EQ(upgradeDatabase(c, d(), dialogs, steps), UpgradeResult::Failed);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QLatin1String("qor_powerlawdata:  Error adding new field.  "))) << dialogs.shown[0].text.toStdString();
    EXPECT_EQ(dbidOf(db(), d()), QStringLiteral("3.0.5"));
    EXPECT_FALSE(hasDispUnits(db(), d(), "qor_powerlawdata"));
    EXPECT_FALSE(hasDispUnits(db(), d(), "qor_powerlawdata_temp"));
    // Fixed, the next start upgrades.
    EXPECT_EQ(upgradeDatabase(c, d(), dialogs), UpgradeResult::Upgraded);
}

TEST_P(UpgradeTest, TwoConnectionsUpgradingTogetherMigrateOnce)
{
    makeOldDatabase(db(), d(), QStringLiteral("3.0.5"), false);
    // applied counts step runs across both threads; started counts upgraders whose connection is
    // open.
    std::atomic<int> applied{0};
    std::atomic<int> started{0};
    const bool pg = GetParam() == Backend::PostgreSQL;
    const kvtest::TestDatabase &t = *tdb;

    std::vector<Migration> steps;
    for (const Migration &m : standardMigrations()) {
        // Each step is wrapped to count its runs and to hold its lock until the other upgrader
        // overlaps. The original apply is captured by value because m lives only for the loop.
        steps.push_back({m.level, m.what, [&, apply = m.apply](const QSqlDatabase &c, const Dialect &dl, Dialogs &dg) {
                             ++applied;
                             // Hold the lock until the other upgrader has arrived (on PostgreSQL: until it
                             // waits for the lock), so the two really overlap.
                             QElapsedTimer timer;
                             timer.start();
                             // On PostgreSQL, an ungranted advisory lock in pg_locks shows that
                             // the other upgrader is waiting. The check uses its own connection,
                             // since c is inside the upgrade.
                             if (pg) {
                                 const QString watchName = t.uniqueName(QStringLiteral("watch"));
                                 QSqlDatabase watch = openConnection(watchName, t.description(), QString());
                                 // Each wait gives up after 10 s, so a run where the two never
                                 // overlap still ends.
                                 while (timer.elapsed() < 10000
                                        && scalar(watch, dl, QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"))
                                                   ->toInt() == 0)
                                     QThread::msleep(5);
                                 watch = QSqlDatabase();
                                 closeConnection(watchName);
                             } else {
                                 // On SQLite, the step waits until both threads have opened their
                                 // connection.
                                 while (timer.elapsed() < 10000 && started.load() < 2)
                                     QThread::msleep(5);
                             }
                             return apply(c, dl, dg);
                         }});
    }

    UpgradeResult results[2];
    QStringList messages[2];
    auto work = [&](int n) {
        const QString name = tdb->uniqueName(QStringLiteral("upgrader"));
        kvtest::RecordingDialogs own;
        {
            QSqlDatabase c = openConnection(name, t.description(), QString());
            // Counted after the connection opens, so the SQLite wait knows both upgraders can
            // reach the database.
            ++started;
            results[n] = upgradeDatabase(c, t.dialect(), own, steps);
        }
        closeConnection(name);
        messages[n] = own.texts();
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    // Each step ran once in total, so the second upgrader found the work already done.
    EXPECT_EQ(applied.load(), int(standardMigrations().size())); // every step once, by one of them
    EXPECT_TRUE(messages[0].isEmpty()) << messages[0].join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages[1].isEmpty()) << messages[1].join(QLatin1Char('\n')).toStdString();
    // One thread reports Upgraded and the other UpToDate, in either order.
    EXPECT_EQ(std::set<UpgradeResult>({results[0], results[1]}), std::set<UpgradeResult>({UpgradeResult::Upgraded, UpgradeResult::UpToDate}));
    EXPECT_EQ(dbidOf(db(), d()), DbVersion);
    EXPECT_TRUE(hasDispUnits(db(), d(), "qor_powerlawdata"));
}

INSTANTIATE_TEST_SUITE_P(Backends, DbTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), paramName);
INSTANTIATE_TEST_SUITE_P(Backends, UpgradeTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), paramName);

} // namespace
