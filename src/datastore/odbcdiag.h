#pragma once
// What an ODBC driver says of a statement that failed: every diagnostic record of the statement, with its
// SQLSTATE and the server's code (Qt's error keeps only some of them).
#include "datastore/dialect.h"

#include <QList>

class QSqlQuery;

namespace kv {

// The diagnostics of the query's last failure when its driver is the ODBC one; none for other drivers. Read
// them before anything else runs on the query.
QList<DbDiagnostic> odbcDiagnostics(const QSqlQuery &q);

} // namespace kv
