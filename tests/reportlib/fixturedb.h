#pragma once
// Test-only database fixture for the report library: the tables the reports read, with the columns in
// their stored order (and the trailing `seq` of the row tables), on SQLite or PostgreSQL, and small
// seeding helpers. Errors throw std::runtime_error with the database's message.
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

namespace kvtest {

void createReportSchema(QSqlDatabase db);

struct HeaderSpec {
    QString ser_num, test_num, product, customer, location, fluid, geometry, CreatedBy;
    double bht = 0, tqmult = 0;
    QDateTime CreateDate;
    int testtype = 1;
    int TestId = 0;
};
struct RawSpec {
    double viscosity = 0, torque = 0, speed = 0, temperature = 0;
    int pressure = 0;
    double sstress = 0, srate = 0, bathtemp = 0;
    QString dataint, testtime, rawdata;
    QDateTime CreateDate;
};
struct PLSpec {
    double nprime = 0, kprime = 0, correlation = 0, avgtemp = 0;
    QString testtime;
    QDateTime CreateDate;
};

int addHeader(QSqlDatabase db, const HeaderSpec &h);
void addRaw(QSqlDatabase db, int dataid, const RawSpec &r);
void addPL(QSqlDatabase db, int dataid, const PLSpec &p);
// `rows` raw rows of a plausible run, written in one transaction.
void addRawRows(QSqlDatabase db, int dataid, int rows);

// One run of each test type and a few awkward ones. Values are listed in fixturedb.cpp.
struct ReportFixture {
    int quickTestRun = 0;  // 3 raw rows, 2 power-law rows
    int kestunRun = 0;     // 2 raw rows, 1 power-law row
    int quickStepsRun = 0; // 2 raw rows, no power-law rows
    int longRun = 0;       // test times past 24 hours and one unreadable test time
    int orphanRun = 0;     // raw rows without a header
    int quickTestTemplate = 0, kestunProgram = 0, quickStepsTemplate = 0;
};
ReportFixture seedReportFixture(QSqlDatabase db);

// Creates an SQLite file (WAL mode) with the schema, opened on connection `name`.
QSqlDatabase createSqliteFixture(const QString &file, const QString &name);

} // namespace kvtest
