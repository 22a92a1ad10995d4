/*
 * Keeps KESTUN programs in two tables: one list row per program (id, name, shown and used flags,
 * creator, date) and one steps row per step, keyed by testid with a 1-based stpindex. Each write
 * runs inside a WriteTransaction that is committed only after every statement has run. Each read
 * looks up the named connection anew and throws DbError once the rows are read if the query
 * failed. Deleting first refuses a program with stored runs, then removes its steps and then its
 * list row.
 */
#include "testdef/kestunstore.h"

#include "datastore/schema.h"
#include "datastore/sqlexec.h"
#include "datastore/values.h"
#include "testdef/templateruns.h"

#include <QSqlError>
#include <QSqlQuery>

namespace kv {

namespace {

const QString listTable = QStringLiteral("QOR_KESTUN_PRog_list");
const QString stepsTable = QStringLiteral("qor_kestunprogs");

// Fixed-width columns pad with blanks on some back ends.
QString text(const QVariant &v) { return v.toString().trimmed(); }

// Reads the columns by position (testid, name, show, used, create date, creator), so every query
// handed to it must select them in that order.
KestunProgramRow readRow(const QSqlQuery &q)
{
    KestunProgramRow r;
    r.testid = storedInt(q.value(0), QStringLiteral("QOR_KESTUN_PRog_list.testid"));
    r.name = text(q.value(1));
    r.show = isFlagOn(q.value(2));
    r.used = isFlagOn(q.value(3));
    r.CreateDate = dbDateTime(q.value(4));
    r.CreatedBy = text(q.value(5));
    return r;
}

// Used after the q.next() loop, because next() returning false does not by itself tell the end of
// the rows from a failed fetch.
void checkDone(const QSqlQuery &q)
{
    if (q.lastError().isValid())
        throw DbError(q.lastError());
}

} // namespace

// Only the connection name is kept, and db() looks it up with open set to false on each call.
KestunStore::KestunStore(const QSqlDatabase &db, const Dialect &d) : connection_(db.connectionName()), d_(d) {}

QSqlDatabase KestunStore::db() const { return QSqlDatabase::database(connection_, false); }

// The name is trimmed once and stored the same way in both tables; the new id comes from
// insertWithNextId on testid.
int KestunStore::saveProgram(const QString &name, const KestunSteps &steps, const QString &user, const QDateTime &now)
{
    const QSqlDatabase db_ = db();
    WriteTransaction tx(db_, d_);
    const QString n = name.trimmed();
    const int id = int(insertWithNextId(db_, d_, listTable, QStringLiteral("testid"),
                                        {{QStringLiteral("Name"), n},
                                         {QStringLiteral("Show"), Dialect::bitValue(true)},
                                         {QStringLiteral("Used"), Dialect::bitValue(false)},
                                         {QStringLiteral("CreateDate"), now},
                                         {QStringLiteral("CreatedBy"), user}}));
    // Steps a program deleted by an older version left under this id are no part of the new program.
    execSql(db_, d_, QStringLiteral("DELETE FROM qor_kestunprogs WHERE testid = :testid"), {{QStringLiteral("testid"), id}});
    // Steps are numbered in their order from 1, so three steps get stpindex 1, 2 and 3.
    int index = 0;
    for (const KestunStep &s : steps)
        insertRow(db_, d_, stepsTable,
                  {{QStringLiteral("name"), n},
                   {QStringLiteral("stpindex"), ++index},
                   {QStringLiteral("cmd"), s.cmd},
                   {QStringLiteral("param1"), s.param1},
                   {QStringLiteral("param2"), s.param2},
                   {QStringLiteral("CreateDate"), now},
                   {QStringLiteral("CreatedBy"), user},
                   {QStringLiteral("testid"), id}});
    tx.commit();
    return id;
}

// Joins the lines of qry_kznlist with blanks and leaves out the line at index 2 when showHidden is
// set. The part has LIKE wildcards escaped and is wrapped in %, so "ab" matches any name
// containing it and an empty part matches every name.
std::vector<KestunProgramRow> KestunStore::programs(const QString &part, bool showHidden)
{
    QStringList lines;
    for (size_t i = 0; i < qry_kznlist.size(); ++i)
        if (i != 2 || !showHidden)
            lines << qry_kznlist[i];
    QSqlQuery q = execSql(db(), d_, lines.join(QLatin1Char(' ')),
                          {{QStringLiteral("parm_kznname"), QStringLiteral("%") + d_.escapeLike(part) + QStringLiteral("%")}});
    std::vector<KestunProgramRow> out;
    while (q.next())
        out.push_back(readRow(q));
    checkDone(q);
    return out;
}

std::optional<KestunProgram> KestunStore::load(int testid)
{
    QSqlQuery q = execSql(db(), d_, qry_kznlist[0] + QStringLiteral(" FROM QOR_KESTUN_PRog_list WHERE testid = :testid"),
                          {{QStringLiteral("testid"), testid}});
    // A missing id gives nullopt, but a failed query still throws.
    if (!q.next()) {
        checkDone(q);
        return std::nullopt;
    }
    KestunProgram p;
    p.row = readRow(q);
    // Releases the first result before the steps query runs on the same connection.
    q.finish();
    // By id and name: rows an older version left under a reused id carry another program's name.
    QSqlQuery s = execSql(db(), d_, kestunProgramStepsSql(d_), {{QStringLiteral("testid"), testid}});
    while (s.next())
        p.steps.push_back({text(s.value(0)), text(s.value(1)), text(s.value(2))});
    checkDone(s);
    return p;
}

// Matches without regard to case and trims the name, as saveProgram stores it.
bool KestunStore::ProgramExists(const QString &name)
{
    return scalar(db(), d_,
                  QStringLiteral("SELECT testid FROM QOR_KESTUN_PRog_list WHERE ") +
                      d_.equalsIgnoringCase(QStringLiteral("Name"), QStringLiteral(":name")),
                  {{QStringLiteral("name"), name.trimmed()}})
        .has_value();
}

bool KestunStore::hasRuns(int testid) { return storedRuns(db(), d_, 2, testid) > 0; }

void KestunStore::setShown(int testid, bool show)
{
    const QSqlDatabase db_ = db();
    WriteTransaction tx(db_, d_);
    execSql(db_, d_, QStringLiteral("UPDATE QOR_KESTUN_PRog_list SET Show = :show WHERE testid = :testid"),
            {{QStringLiteral("show"), Dialect::bitValue(show)}, {QStringLiteral("testid"), testid}});
    tx.commit();
}

void KestunStore::deleteProgram(int testid)
{
    const QSqlDatabase db_ = db();
    WriteTransaction tx(db_, d_);
    // Runs inside the transaction, before any row is deleted.
    refuseDeleteWithRuns(db_, d_, 2, testid);
    execSql(db_, d_, QStringLiteral("DELETE FROM qor_kestunprogs WHERE testid = :testid"), {{QStringLiteral("testid"), testid}});
    execSql(db_, d_, QStringLiteral("DELETE FROM QOR_KESTUN_PRog_list WHERE testid = :testid"),
            {{QStringLiteral("testid"), testid}});
    tx.commit();
}

} // namespace kv
