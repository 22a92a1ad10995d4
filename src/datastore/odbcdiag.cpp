/*
 * Collects the diagnostic records an ODBC driver holds for a failed query, each as its SQLSTATE
 * and native code in text. It returns an empty list unless the driver is Qt's ODBC one and the
 * result hands out a handle of SQLHANDLE's size.
 */
#include "datastore/odbcdiag.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>

#include <sql.h>
#include <sqlext.h>

namespace kv {

QList<DbDiagnostic> odbcDiagnostics(const QSqlQuery &q)
{
    QList<DbDiagnostic> out;
    const QSqlDriver *driver = q.driver();
    if (!driver || qstrcmp(driver->metaObject()->className(), "QODBCDriver") != 0 || !q.result())
        return out;
    // The statement's handle, as the driver hands it out.
    const QVariant handle = q.result()->handle();
    if (!handle.isValid() || handle.metaType().sizeOf() != int(sizeof(SQLHANDLE)))
        return out;
    const SQLHANDLE stmt = *static_cast<const SQLHANDLE *>(handle.constData());
    if (!stmt)
        return out;
    constexpr SQLSMALLINT most = 64; // a driver that never says "no more" still ends
    // Records are numbered from 1. Reading stops at the first one SQLGetDiagRec does not return,
    // and no message buffer is passed, so only the state and the code are read.
    for (SQLSMALLINT i = 1; i <= most; ++i) {
        SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, i, state, &native, nullptr, 0, &length)))
            break;
        out.push_back({QString::fromLatin1(reinterpret_cast<const char *>(state)), QString::number(native)});
    }
    return out;
}

} // namespace kv
