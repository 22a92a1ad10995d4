/*
 * Seeds a database with the report tests' data, written through kv::RunDataStore and a few row
 * helpers. It writes a Quick Test template, a KESTUN program and a Quick Steps template first,
 * because each run header's TestId names one of them. It then writes one run of each test type, a
 * long run and headerless rows, and returns their ids in a ReportFixture. The values probe edge
 * cases: rows stored out of order, a clock that went back, test times past 24 hours, an unreadable
 * test time and a missing header. addLongRun and addBulkRun generate large runs row by row or in
 * one SQLite statement.
 */
#include "fixturedb.h"

#include "datastore/connection.h"
#include "datastore/rundata.h"
#include "datastore/schema.h"
#include "datastore/sqlexec.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace kvtest {

namespace {

// Local date-time; ms defaults to 0, so most fixture times are whole seconds.
QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// Fills every raw-data field except DataID, which addRaw sets; the three text arguments are read
// as Latin-1.
kv::RawDataRow raw(double viscosity, double torque, double speed, double temperature, int pressure, double sstress,
                   double srate, double bathtemp, const char *dataint, const char *testtime, const char *rawdata,
                   const QDateTime &created)
{
    kv::RawDataRow r;
    r.viscosity = viscosity;
    r.torque = torque;
    r.speed = speed;
    r.temperature = temperature;
    r.pressure = pressure;
    r.sstress = sstress;
    r.srate = srate;
    r.bathtemp = bathtemp;
    r.dataint = QString::fromLatin1(dataint);
    r.testtime = QString::fromLatin1(testtime);
    r.rawdata = QString::fromLatin1(rawdata);
    r.CreateDate = created;
    return r;
}

kv::PLDataRow pl(double nprime, double kprime, double correlation, double avgtemp, const QString &testtime,
                 const QDateTime &created)
{
    kv::PLDataRow p;
    p.nprime = nprime;
    p.kprime = kprime;
    p.correlation = correlation;
    p.avgtemp = avgtemp;
    p.testtime = testtime;
    p.CreateDate = created;
    // Every power-law row gets the same display-units text.
    p.disp_units = QStringLiteral("0:0:0");
    return p;
}

// The row is taken by value, so setting DataID changes only this copy before it goes to the
// permanent tables.
void addRaw(kv::RunDataStore &store, int dataid, kv::RawDataRow r)
{
    r.DataID = dataid;
    store.addRawRow(kv::RunTables::Permanent, r);
}

void addPL(kv::RunDataStore &store, int dataid, kv::PLDataRow p)
{
    p.DataID = dataid;
    store.addPLRow(kv::RunTables::Permanent, p);
}

} // namespace

ReportFixture seedReportFixture(QSqlDatabase db, const kv::Dialect &d)
{
    ReportFixture f;
    kv::RunDataStore store(db, d);

    // Quick Test template; its speeds stored out of order.
    f.quickTestTemplate =
        int(kv::insertReturningId(db, d, QStringLiteral("qor_tsttmplparams"), QStringLiteral("testid"),
                                  {{"name", QStringLiteral("QT Ramp")},
                                   {"numspeeds", 3},
                                   {"holdtime", QStringLiteral("00:30")},
                                   {"dotemp", 1},
                                   {"temperature", 50.0},
                                   {"tempramptime", 10},
                                   {"waitfortemp", 0},
                                   {"temprpm", 100.0},
                                   {"tempinterval", QStringLiteral("00:10")},
                                   {"mixstep", 1},
                                   {"mixrpm", 600.0},
                                   {"mixtime", QStringLiteral("01:00")},
                                   {"mixinterval", QStringLiteral("00:05")},
                                   {"datamode", 1},
                                   {"rampdataint", QStringLiteral("00:05")},
                                   {"powerlaw", 1},
                                   {"numramps", 2},
                                   {"CreateDate", at(2023, 12, 1, 9, 30, 0)},
                                   {"CreatedBy", QStringLiteral("lab1")},
                                   {"Show_Template", 1},
                                   {"used_Template", 1}}));
    // Speed rows are inserted with spdindex 2, 1, 3, so a report that lists them 1, 2, 3 must sort
    // by index.
    for (const auto &[idx, speed, srate] : {std::tuple{2, 200.0, 340.5}, {1, 100.0, 170.2}, {3, 300.0, 510.7}})
        kv::insertRow(
            db, d, QStringLiteral("qor_tsttmplspds"),
            {{"testid", f.quickTestTemplate}, {"spdindex", idx}, {"speed", speed}, {"spdint", 5}, {"srate", srate}});

    // KESTUN program 7; its steps stored out of order.
    f.kestunProgram = 7;
    // The KESTUN program id is fixed at 7, not generated; its steps refer to it both by testid and
    // by the name "KZ Heat".
    kv::insertRow(db, d, QStringLiteral("QOR_KESTUN_PRog_list"),
                  {{"testid", f.kestunProgram},
                   {"Name", QStringLiteral("KZ Heat")},
                   {"Show", 1},
                   {"Used", 1},
                   {"CreateDate", at(2023, 11, 5, 14, 0, 0)},
                   {"CreatedBy", QStringLiteral("lab2")}});
    // Steps use index 2, 1, 3; step 3 has an empty first parameter and a null-string second one.
    for (const auto &[idx, cmd, p1] : {std::tuple{2, "SSI", "100"}, {1, "WTI", "00:01:00"}, {3, "NUL", ""}})
        kv::insertRow(db, d, QStringLiteral("qor_kestunprogs"),
                      {{"name", QStringLiteral("KZ Heat")},
                       {"stpindex", idx},
                       {"cmd", QString::fromLatin1(cmd)},
                       {"param1", QString::fromLatin1(p1)},
                       {"param2", QString()},
                       {"CreateDate", at(2023, 11, 5, 14, 0, 0)},
                       {"CreatedBy", QStringLiteral("lab2")},
                       {"testid", f.kestunProgram}});

    // Quick Steps template with two steps, stored out of order.
    f.quickStepsTemplate =
        int(kv::insertReturningId(db, d, QStringLiteral("qor_QuickStepTemplate_list"), QStringLiteral("TestId"),
                                  {{"name", QStringLiteral("QS Steps")},
                                   {"Show", 1},
                                   {"Used", 1},
                                   {"CreateDate", at(2023, 10, 9, 8, 15, 0)},
                                   {"CreatedBy", QStringLiteral("lab3")}}));
    // Each step's binds are written with the template's testid added in front; the second listed
    // step has index 1, so order again differs from index.
    for (const kv::SqlBinds &step : {kv::SqlBinds{{"stpindex", 2},
                                                  {"name", QStringLiteral("Hold")},
                                                  {"RPM", 300.0},
                                                  {"srate", 510.7},
                                                  {"spd_time", 5},
                                                  {"hold_spd_duration", QStringLiteral("00:10:00")},
                                                  {"temp_control", 1},
                                                  {"waitfor_temp", 0},
                                                  {"temperature", 80.0},
                                                  {"temp_ramp_duration", 120},
                                                  {"datamode", 1},
                                                  {"data_intervals", QStringLiteral("00:30")},
                                                  {"Powerlaw", 1}},
                                     kv::SqlBinds{{"stpindex", 1},
                                                  {"name", QStringLiteral("Start")},
                                                  {"RPM", 100.0},
                                                  {"srate", 170.2},
                                                  {"spd_time", 5},
                                                  {"hold_spd_duration", QStringLiteral("00:01:00")},
                                                  {"temp_control", 0},
                                                  {"waitfor_temp", 0},
                                                  {"temperature", 25.0},
                                                  {"temp_ramp_duration", 0},
                                                  {"datamode", 0},
                                                  {"data_intervals", QStringLiteral("00:05")},
                                                  {"Powerlaw", 0}}})
        kv::insertRow(db, d, QStringLiteral("qor_QstSteps"), kv::SqlBinds{{"testid", f.quickStepsTemplate}} + step);

    // One header object is reused for all four runs. Only the fields set before each insertHeader
    // change, so geometry B2 and multiplier 2.0, set for the KESTUN run, also reach the Quick
    // Steps and long runs.
    kv::TestHeaderRow h;
    h.ser_num = QStringLiteral("VKT1234567");
    h.test_num = QStringLiteral("240102030405");
    h.product = QStringLiteral("Gel A");
    h.customer = QStringLiteral("Acme Drilling");
    h.location = QStringLiteral("Pad 7");
    h.fluid = QStringLiteral("Water");
    h.bht = 150.5;
    h.geometry = QStringLiteral("B1");
    h.tqmult = 1.5;
    h.CreatedBy = QStringLiteral("lab1");
    h.CreateDate = at(2024, 1, 2, 3, 4, 5, 678);
    h.testtype = 1;
    h.TestId = f.quickTestTemplate;
    // insertHeader returns the run's id, which becomes the DataID of every raw and power-law row
    // of the run.
    f.quickTestRun = store.insertHeader(h);
    // Written in this order; the third row's clock went back, so only the write order is right.
    addRaw(
        store, f.quickTestRun,
        raw(120.5, 12.3, 100, 25.0, 300, 50.2, 170.2, 30.0, "00:05", "00:00:05.5", "RAW1", at(2024, 1, 2, 3, 4, 11)));
    addRaw(store, f.quickTestRun,
           raw(110.0, 20.0, 200, 40.0, 310, 80.0, 340.5, 0.0, "00:05", "00:00:06.5", "RAW2", at(2024, 1, 2, 3, 4, 12)));
    // The third row is dated before the first two, so CreateDate order disagrees with write order.
    // It also has a negative temperature, zero pressure and a comma decimal in its test time,
    // which reads as 62.5 s.
    addRaw(store, f.quickTestRun,
           raw(100.0, 30.0, 300, -10.0, 0, 99.9, 510.7, 45.5, "00:05", "00:01:02,5", "RAW3", at(2024, 1, 2, 3, 4, 10)));
    // n' 0.5 and K' 10, then n' 1 and K' 2; at 100 1/s the first gives 10 * 100^-0.5 = 1 P and the
    // second 2 P at any rate.
    addPL(store, f.quickTestRun, pl(0.5, 10.0, 0.99, 25.0, QStringLiteral("00:00:30.0"), at(2024, 1, 2, 3, 5, 0)));
    addPL(store, f.quickTestRun, pl(1.0, 2.0, 0.95, 50.0, QStringLiteral("00:10:00.4"), at(2024, 1, 3, 0, 10, 0)));

    // The KESTUN run: testtype 2 and TestId 7 tie it to the program, and its bob and multiplier
    // differ from the Quick Test run's.
    h.test_num = QStringLiteral("K-1");
    h.testtype = 2;
    h.TestId = f.kestunProgram;
    h.geometry = QStringLiteral("B2");
    h.tqmult = 2.0;
    f.kestunRun = store.insertHeader(h);
    addRaw(store, f.kestunRun,
           raw(50.0, 5.0, 100, 60.0, 0, 20.0, 170.2, 61.0, "00:10", "00:00:10.0", "K1", at(2024, 2, 1, 10, 0, 10)));
    addRaw(store, f.kestunRun,
           raw(45.0, 9.0, 200, 70.0, 0, 36.0, 340.5, 71.0, "00:10", "00:00:20.0", "K2", at(2024, 2, 1, 10, 0, 20)));
    // A single power-law row; the full report of this run hides its power-law sheet.
    addPL(store, f.kestunRun, pl(0.8, 3.0, 0.97, 65.0, QStringLiteral("00:00:20.0"), at(2024, 2, 1, 10, 0, 21)));

    h.test_num = QStringLiteral("S-1");
    h.testtype = 3;
    h.TestId = f.quickStepsTemplate;
    // The Quick Steps run gets raw rows only, so its power-law sheet holds just the header row.
    f.quickStepsRun = store.insertHeader(h);
    addRaw(store, f.quickStepsRun,
           raw(70.0, 7.0, 100, 25.0, 150, 30.0, 170.2, 25.5, "00:30", "00:00:30.0", "S1", at(2024, 2, 2, 11, 0, 30)));
    addRaw(store, f.quickStepsRun,
           raw(65.0, 8.0, 300, 80.0, 160, 40.0, 510.7, 80.5, "00:30", "00:11:00.0", "S2", at(2024, 2, 2, 11, 11, 0)));

    // The long run reuses the Quick Test template. Its test times reach 24 hours after rounding
    // and pass 100 hours, and the third cannot be read at all.
    h.test_num = QStringLiteral("L-1");
    h.testtype = 1;
    h.TestId = f.quickTestTemplate;
    f.longRun = store.insertHeader(h);
    addRaw(store, f.longRun,
           raw(90.0, 9.0, 100, 25.0, 0, 30.0, 170.2, 0, "10:00", "23:59:59.6", "L1", at(2024, 4, 2, 0, 0, 0)));
    addRaw(store, f.longRun,
           raw(91.0, 9.1, 100, 25.0, 0, 30.0, 170.2, 0, "10:00", "100:00:00.5", "L2", at(2024, 4, 5, 4, 0, 0)));
    addRaw(store, f.longRun,
           raw(92.0, 9.2, 100, 25.0, 0, 30.0, 170.2, 0, "10:00", "not a time", "L3", at(2024, 4, 5, 4, 0, 1)));
    // Power-law test time of 25 hours, 90000 s, past one day.
    addPL(store, f.longRun, pl(0.7, 4.0, 0.9, 25.0, QStringLiteral("25:00:00.0"), at(2024, 4, 3, 1, 0, 0)));

    // Rows of a run whose header is gone.
    f.orphanRun = 999;
    // No header is written with id 999, so these rows belong to no run and the report must manage
    // without one.
    addRaw(store, f.orphanRun,
           raw(10.0, 1.0, 50, 20.0, 0, 5.0, 85.1, 0, "00:01", "00:00:01.0", "O1", at(2024, 5, 1, 0, 0, 1)));
    return f;
}

// Header of a long Quick Test run.
kv::TestHeaderRow longRunHeader()
{
    // Only geometry, multiplier, type and date are set; every other header field, TestId included,
    // keeps its default.
    kv::TestHeaderRow h;
    h.geometry = QStringLiteral("B1");
    h.tqmult = 1.0;
    h.testtype = 1;
    h.CreateDate = at(2024, 3, 1, 8, 0, 0);
    return h;
}

int addLongRun(QSqlDatabase db, const kv::Dialect &d, int rows)
{
    kv::RunDataStore store(db, d);
    const kv::TestHeaderRow h = longRunHeader();
    // The header, all raw rows and the power-law rows share one transaction, committed only after
    // the last row.
    kv::WriteTransaction tx(db, d);
    const int id = store.insertHeader(h);
    for (int i = 0; i < rows; ++i) {
        // Row i sits at 0.3 i s, kept in whole tenths to avoid float drift. For example, i = 12345
        // gives 37035 tenths and 3703 whole seconds, which prints as 01:01:43.5; hours above 99
        // print with more digits.
        const int tenths = i * 3;
        const int whole = tenths / 10;
        const QString tt = QStringLiteral("%1:%2:%3.%4")
                               .arg(whole / 3600, 2, 10, QLatin1Char('0'))
                               .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
                               .arg(whole % 60, 2, 10, QLatin1Char('0'))
                               .arg(tenths % 10);
        kv::RawDataRow r;
        r.DataID = id;
        // Each column cycles with its own period (50, 80, 500, 20, 7 and 30 rows), so neighbouring
        // rows differ.
        r.viscosity = 100.0 + i % 50;
        r.torque = 10.0 + i % 80;
        r.speed = 100.0 + i % 500;
        r.temperature = 25.0 + i % 20;
        r.pressure = 300 + i % 7;
        r.sstress = 50.0 + i % 30;
        r.srate = 170.2;
        r.bathtemp = 30.0;
        r.dataint = QStringLiteral("00:01");
        r.testtime = tt;
        r.rawdata = QStringLiteral("R%1 0123 0456 0789 0AB").arg(i);
        // CreateDate advances 300 ms per row from the header's date, in step with the test time.
        r.CreateDate = h.CreateDate.addMSecs(qint64(i) * 300);
        store.addRawRow(kv::RunTables::Permanent, r);
    }
    // Twenty power-law rows at minutes 00 to 19, all dated at the header's time.
    for (int i = 0; i < 20; ++i)
        addPL(
            store, id,
            pl(0.5, 10.0 + i, 0.99, 25.0, QStringLiteral("00:%1:00.0").arg(i, 2, 10, QLatin1Char('0')), h.CreateDate));
    tx.commit();
    return id;
}

// Writes the same header and raw rows as addLongRun, but the rows are generated inside the
// database, and no power-law rows are written.
int addBulkRun(QSqlDatabase db, const kv::Dialect &d, int rows)
{
    kv::RunDataStore store(db, d);
    kv::TestHeaderRow h = longRunHeader();
    h.test_num = QStringLiteral("BULK-1");
    kv::WriteTransaction tx(db, d);
    const int id = store.insertHeader(h);
    // A row every 0.3 s, as addLongRun writes them.
    QSqlQuery q(db);
    // n runs from 0 up to rows - 1; because the base SELECT 0 is unconditional, a rows value of 0
    // still writes one row. Integer division reproduces addLongRun's test-time text. The literal
    // base time must equal longRunHeader's CreateDate so that the two generators agree. printf and
    // strftime tie the statement to SQLite.
    q.prepare(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
        "INSERT INTO qor_rawdata (DataID, viscosity, torque, speed, temperature, pressure, sstress, srate, bathtemp, "
        "dataint, docalc, testtime, rawdata, CreateDate) "
        "SELECT ?, 100 + i % 50, 10 + i % 80, 100 + i % 500, 25 + i % 20, 300 + i % 7, 50 + i % 30, 170.2, 30, "
        "'00:01', 0, printf('%02d:%02d:%02d.%d', i * 3 / 10 / 3600, i * 3 / 10 / 60 % 60, i * 3 / 10 % 60, i * 3 % 10), "
        "'R' || i || ' 0123 0456 0789 0AB', strftime('%Y-%m-%d %H:%M:%f', '2024-03-01 08:00:00', '+' || (i * 0.3) || "
        "' seconds') FROM n"));
    // Binds follow placeholder order: the row count inside the CTE, then the DataID in the SELECT.
    q.addBindValue(rows);
    q.addBindValue(id);
    // Throwing skips tx.commit(), so none of the rows are committed.
    if (!q.exec())
        throw kv::DbError(q.lastError().text());
    tx.commit();
    return id;
}

// Opens connection name on file and creates the schema. The connection stays registered until the
// caller closes it by name. The returned text is the description the report library is given.
SqliteDatabase createSqliteDatabase(const QString &file, const QString &name)
{
    kv::ConnectionDescription desc;
    desc.backend = kv::Backend::SQLite;
    desc.database = file;
    QSqlDatabase db = kv::openConnection(name, desc, {});
    kv::createSchema(db, *kv::makeDialect(kv::Backend::SQLite));
    return {db, desc.toText()};
}

} // namespace kvtest
