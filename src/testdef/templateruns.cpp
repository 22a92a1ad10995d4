/*
 * Gives the words that name a test type in messages, counts the stored run headers that refer to a
 * template or program, and refuses a delete while any exist. refuseDeleteWithRuns takes the
 * template row's lock before it counts, so within the caller's transaction the count and the
 * delete see the same runs.
 */
#include "testdef/templateruns.h"

#include "datastore/rundata.h"
#include "datastore/sqlexec.h"

namespace kv {

namespace {

// Any type other than 1, 2 or 3 reads as plain "template".
QString kindOf(int testtype)
{
    switch (testtype) {
    case 1: return QStringLiteral("Quick Test template");
    case 2: return QStringLiteral("KESTUN program");
    case 3: return QStringLiteral("Quick Steps template");
    }
    return QStringLiteral("template");
}

} // namespace

int storedRuns(const QSqlDatabase &db, const Dialect &d, int testtype, int testid)
{
    const auto n = scalar(db, d, QStringLiteral("SELECT COUNT(*) FROM qor_testhdr WHERE TestId = :id AND testtype = :type"),
                          {{QStringLiteral("id"), testid}, {QStringLiteral("type"), testtype}});
    // No value from the count reads as 0 runs.
    return n ? n->toInt() : 0;
}

void refuseDeleteWithRuns(const QSqlDatabase &db, const Dialect &d, int testtype, int testid)
{
    // A run that starts meanwhile waits for the delete, or the delete for its header.
    lockTemplateRow(db, d, testtype, testid);
    if (storedRuns(db, d, testtype, testid) > 0)
        throw DbError(QStringLiteral("The %1 %2 was not deleted: a test has been run with it since it was chosen. "
                                     "Hide it instead.")
                          .arg(kindOf(testtype))
                          .arg(testid));
}

QString missingTemplateText(int testtype, int testid)
{
    // For example type 2 and id 7 give "The KESTUN program 7 does not exist."
    return QStringLiteral("The %1 %2 does not exist.").arg(kindOf(testtype)).arg(testid);
}

QString unreadableTemplateText(int testtype, const QString &reason)
{
    return QStringLiteral("The %1 cannot be read: ").arg(kindOf(testtype)) + reason;
}

} // namespace kv
