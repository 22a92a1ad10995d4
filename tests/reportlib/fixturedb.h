#pragma once
// The report tests' runs, written through the data store onto a database with the program's schema.
// Errors throw kv::DbError.
#include "datastore/dialect.h"

#include <QSqlDatabase>
#include <QString>

namespace kvtest {

// One run of each test type and a few awkward ones. Values are listed in fixturedb.cpp.
struct ReportFixture {
    int quickTestRun = 0;  // 3 raw rows, 2 power-law rows
    int kestunRun = 0;     // 2 raw rows, 1 power-law row
    int quickStepsRun = 0; // 2 raw rows, no power-law rows
    int longRun = 0;       // test times past 24 hours and one unreadable test time
    int orphanRun = 0;     // raw rows without a header
    int quickTestTemplate = 0, kestunProgram = 0, quickStepsTemplate = 0;
};
ReportFixture seedReportFixture(QSqlDatabase db, const kv::Dialect &d);

// A header of a Quick Test run with `rows` raw rows (one every 0.3 s) and 20 power-law rows; its data id.
int addLongRun(QSqlDatabase db, const kv::Dialect &d, int rows);

// The same run written with one SQLite statement, for runs of a million rows and more (SQLite only).
int addBulkRun(QSqlDatabase db, const kv::Dialect &d, int rows);

// A new SQLite database with the program's schema, open on connection `name`, and the connection text the
// program would pass for it.
struct SqliteDatabase {
    QSqlDatabase db;
    QString connectionText;
};
SqliteDatabase createSqliteDatabase(const QString &file, const QString &name);

} // namespace kvtest
