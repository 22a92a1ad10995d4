#pragma once
// The report library's own database connection, opened from the connection text the program passes.
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace kv {

struct ReportConnectionSpec {
    QString driver;   // Qt driver: QSQLITE, QPSQL, QODBC
    QString database; // file (SQLite), database name, or ODBC connection string
    QString host;
    int port = -1;
    QString user;
    QString password;
    QString options;
};

// Reads the connection text: a plain SQLite file path, or "DRIVER;KEY=VALUE;..." with the keys
// DATABASE, HOST, PORT, USER, PASSWORD, OPTIONS (any case; a value may be enclosed in braces, "}}"
// standing for "}"). nullopt, with the reason, for a text that names no database.
std::optional<ReportConnectionSpec> parseConnectionText(const QString &text, QString *error = nullptr);

// Opens the named connection (replacing one of that name); an SQLite file is opened read-only and is
// never created. On failure the connection is removed again and the reason returned in error.
bool openReportConnection(const QString &name, const QString &text, QString *error);
// Closes and removes the named connection.
void closeReportConnection(const QString &name);

} // namespace kv
