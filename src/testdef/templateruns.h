#pragma once
// What a run needs of its template or program, read anew from the database: another workstation may have
// deleted it since this one listed it. A template or program a stored run refers to is never deleted.
#include "datastore/dialect.h"

#include <QSqlDatabase>
#include <QString>

#include <variant>

namespace kv {

// The header rows of a test type (1 Quick Test, 2 KESTUN, 3 Quick Steps) that name testid; inside the
// caller's transaction when there is one. Throws DbError.
int storedRuns(const QSqlDatabase &db, const Dialect &d, int testtype, int testid);

// Inside a delete's transaction: holds the template's row (lockTemplateRow) and throws DbError, which
// names why, when a stored run refers to testid, so a run started since the user was asked keeps its
// template.
void refuseDeleteWithRuns(const QSqlDatabase &db, const Dialect &d, int testtype, int testid);

// "The <kind> <id> does not exist." (kind: "Quick Test template", ...).
QString missingTemplateText(int testtype, int testid);
// "The <kind> cannot be read: <reason>".
QString unreadableTemplateText(int testtype, const QString &reason);

// What store.load(testid) gives a run of testtype: the template or program, or why there is none.
template <class Store>
auto loadForRun(Store &store, int testtype, int testid) -> std::variant<typename decltype(store.load(testid))::value_type, QString>
{
    try {
        if (auto t = store.load(testid))
            return std::move(*t);
    } catch (const DbError &e) {
        return unreadableTemplateText(testtype, e.text());
    }
    return missingTemplateText(testtype, testid);
}

} // namespace kv
