/*
 * Stores Quick Steps templates as one row in qor_QuickStepTemplate_list plus numbered step rows in
 * qor_QstSteps that share its TestId, and clears or counts a run's rows in the staging tables.
 * Each public method looks up the named connection again through db(). Writes that touch several
 * rows open a WriteTransaction, call the shared writers insertNew and insertSteps inside it, and
 * commit at the end. checkTemplate runs before any transaction opens, so a refused name or step
 * list reaches the database not at all. On the way back, readTemplate and steps() turn query rows
 * into structs, and numbers are written out as the short text the grids show.
 */
#include "testdef/qstepstore.h"

#include "core/numtext.h"
#include "datastore/rundata.h"
#include "datastore/sqlexec.h"
#include "datastore/values.h"
#include "testdef/templateruns.h"

#include <QSqlError>
#include <QSqlQuery>

namespace kv {

namespace {

const QString listTable = QStringLiteral("qor_QuickStepTemplate_list");
const QString stepsTable = QStringLiteral("qor_QstSteps");
// The column order here fixes the indexes read back: readTemplate reads 0 (TestId) to 5
// (CreatedBy) from listColumns, and steps() reads 0 (testid) to 13 (Powerlaw) from stepColumns.
// Reordering either string means renumbering those reads.
const QString listColumns = QStringLiteral("TestId, name, Show, Used, CreateDate, CreatedBy");
const QString stepColumns = QStringLiteral("testid, stpindex, name, RPM, srate, spd_time, hold_spd_duration, temp_control, "
                                           "waitfor_temp, temperature, temp_ramp_duration, datamode, data_intervals, Powerlaw");

// Fixed-width columns come back padded with blanks on some back ends.
QString text(const QVariant &v) { return v.toString().trimmed(); }

// Called once a next() loop ends. next() returns false both when the rows run out and when
// fetching fails, so the error is told apart here and thrown as DbError instead of quietly giving
// a short result.
void checkDone(const QSqlQuery &q)
{
    if (q.lastError().isValid())
        throw DbError(q.lastError());
}

// Reads one list row by the positions in listColumns and leaves steps empty; load() fills them
// with a second query.
QuickStepsTemplate readTemplate(const QSqlQuery &q)
{
    QuickStepsTemplate t;
    t.testid = storedInt(q.value(0), QStringLiteral("qor_QuickStepTemplate_list.TestId"));
    t.name = text(q.value(1));
    t.Show = isFlagOn(q.value(2));
    t.Used = isFlagOn(q.value(3));
    t.CreateDate = dbDateTime(q.value(4));
    t.CreatedBy = text(q.value(5));
    return t;
}

// A stored number as the grids show it: the shortest text (numeric columns may come back as "100.00").
QString numberText(const QVariant &v) { return toCText(storedNumber(v, QStringLiteral("qor_QstSteps"))); }

} // namespace

QuickStepsStore::QuickStepsStore(const QSqlDatabase &db, const Dialect &d) : connection_(db.connectionName()), d_(d) {}

// The false argument asks Qt not to open the connection when it is closed. The store therefore
// never opens it itself.
QSqlDatabase QuickStepsStore::db() const { return QSqlDatabase::database(connection_, false); }

// The blank test uses the trimmed name, but the stored name keeps its blanks. The length is
// counted in QString characters against qs_name_limit, the same limit the view's name boxes use as
// their maximum length.
void QuickStepsStore::checkTemplate(const QString &name, const std::vector<QuickStep> &steps)
{
    if (name.trimmed().isEmpty())
        throw DbError(QStringLiteral("The template has no name."));
    if (name.size() > qs_name_limit)
        throw DbError(QStringLiteral("The template name \"%1\" is longer than %2 characters.").arg(name).arg(qs_name_limit));
    if (const auto why = stepsRefusal(steps))
        throw DbError(*why);
}

// Writes one row per step and numbers stpindex from 1 in vector order, so three steps get 1, 2 and
// 3. Speed, rate and temperature texts that do not parse are stored as 0. The hold and interval
// texts go through storedStepTime, and where it gives nothing the trimmed text is stored as typed.
void QuickStepsStore::insertSteps(const QSqlDatabase &db, int testid, const QString &name, const std::vector<QuickStep> &steps)
{
    int index = 0;
    for (const QuickStep &s : steps)
        insertRow(db, d_, stepsTable,
                  {{QStringLiteral("testid"), testid},
                   {QStringLiteral("stpindex"), ++index},
                   {QStringLiteral("name"), name},
                   {QStringLiteral("RPM"), parseNumber(s.rpm).value_or(0)},
                   {QStringLiteral("srate"), parseNumber(s.srate).value_or(0)},
                   {QStringLiteral("spd_time"), int(parseInteger(s.spd_time).value_or(0))},
                   {QStringLiteral("hold_spd_duration"), storedStepTime(s.hold, true).value_or(s.hold.trimmed())},
                   {QStringLiteral("temp_control"), s.temp_control ? 1 : 0},
                   {QStringLiteral("waitfor_temp"), s.waitfor_temp ? 1 : 0},
                   {QStringLiteral("temperature"), parseNumber(s.temperature).value_or(0)},
                   {QStringLiteral("temp_ramp_duration"), int(parseInteger(s.temp_ramp).value_or(0))},
                   {QStringLiteral("datamode"), s.datamode},
                   {QStringLiteral("data_intervals"), storedStepTime(s.interval, false).value_or(s.interval.trimmed())},
                   {QStringLiteral("Powerlaw"), s.powerlaw ? 1 : 0}});
}

// Validates first, then writes the list row and its steps in one transaction.
int QuickStepsStore::insertTemplate(const QString &name, const std::vector<QuickStep> &steps, bool used,
                                    const QDateTime &created, const QString &createdBy)
{
    checkTemplate(name, steps);
    const QSqlDatabase db_ = db();
    WriteTransaction tx(db_, d_);
    const int id = insertNew(db_, name, steps, used, created, createdBy);
    tx.commit();
    return id;
}

int QuickStepsStore::insertNew(const QSqlDatabase &db, const QString &name, const std::vector<QuickStep> &steps, bool used,
                               const QDateTime &created, const QString &createdBy)
{
    // The list row goes in first because its generated TestId is the key every step row needs. The
    // value is narrowed to int, and Show is always 1, so a new template is listed.
    const int id = int(insertReturningId(db, d_, listTable, QStringLiteral("TestId"),
                                         {{QStringLiteral("name"), name},
                                          {QStringLiteral("Show"), 1},
                                          {QStringLiteral("Used"), used ? 1 : 0},
                                          {QStringLiteral("CreateDate"), created},
                                          {QStringLiteral("CreatedBy"), createdBy}}));
    insertSteps(db, id, name, steps);
    return id;
}

// Checks two things in turn: the Used flag on the list row, then the run count from storedRuns. A
// row with no Used value is not an error and falls through to the count. From overwriteTemplate it
// runs on the same named connection while that transaction is open.
bool QuickStepsStore::hasRuns(int testid)
{
    const SqlBinds id = {{QStringLiteral("id"), testid}};
    const auto used = scalar(db(), d_, QStringLiteral("SELECT Used FROM qor_QuickStepTemplate_list WHERE TestId = :id"), id);
    if (used && isFlagOn(*used))
        return true;
    return storedRuns(db(), d_, 3, testid) > 0;
}

int QuickStepsStore::overwriteTemplate(int testid, const QString &name, const std::vector<QuickStep> &steps,
                                       const QDateTime &created, const QString &createdBy, NotOverwritten *why)
{
    checkTemplate(name, steps);
    const QSqlDatabase db_ = db();
    WriteTransaction tx(db_, d_);
    const SqlBinds id = {{QStringLiteral("id"), testid}};
    // Both refusal cases share this path. It stores the steps as a new template that is not marked
    // used, inside the same transaction, commits, and reports the reason; the old template is not
    // written.
    const auto asNew = [&](NotOverwritten reason) {
        const int newId = insertNew(db_, name, steps, false, created, createdBy);
        tx.commit();
        if (why)
            *why = reason;
        return newId;
    };
    // Deleted since it was loaded (here or on another workstation): its steps would be stored under no template.
    // Held from here on, so a run that starts with it meanwhile waits, or is seen by the check below.
    if (!lockTemplateRow(db_, d_, 3, testid))
        return asNew(NotOverwritten::Deleted);
    if (hasRuns(testid))
        return asNew(NotOverwritten::HasRuns);
    // The update holds the row until the commit; none updated means it went after the check.
    const QSqlQuery renamed = execSql(db_, d_, QStringLiteral("UPDATE qor_QuickStepTemplate_list SET name = :name WHERE TestId = :id"),
                                      {{QStringLiteral("name"), name}, {QStringLiteral("id"), testid}});
    if (renamed.numRowsAffected() == 0)
        return asNew(NotOverwritten::Deleted);
    // The old steps are deleted and the new ones written again from 1, instead of being updated in
    // place, so a shorter list leaves no rows behind. For example, five stored steps replaced by
    // three leave only stpindex 1 to 3.
    execSql(db_, d_, QStringLiteral("DELETE FROM qor_QstSteps WHERE testid = :id"), id);
    insertSteps(db_, testid, name, steps);
    tx.commit();
    // why is set only after the commit has run.
    if (why)
        *why = NotOverwritten::No;
    return testid;
}

// The copy is stored as used, and qor_testhdr's row for dataId is pointed at its new id in the
// same transaction. If no header has that DataID, the update changes nothing and the new template
// is still committed.
int QuickStepsStore::saveRunCopy(const QString &name, const std::vector<QuickStep> &steps, const QDateTime &created,
                                 const QString &createdBy, int dataId)
{
    checkTemplate(name, steps);
    const QSqlDatabase db_ = db();
    WriteTransaction tx(db_, d_);
    const int id = insertNew(db_, name, steps, true, created, createdBy);
    execSql(db_, d_, QStringLiteral("UPDATE qor_testhdr SET TestId = :id WHERE DataID = :dataid"),
            {{QStringLiteral("id"), id}, {QStringLiteral("dataid"), dataId}});
    tx.commit();
    return id;
}

// Repeats checkTemplate's two name checks without the steps check, because the steps are not
// touched. Every step row carries the name too, so both tables are updated in one transaction; an
// unknown testid updates nothing and raises no error.
void QuickStepsStore::rename(int testid, const QString &name)
{
    if (name.trimmed().isEmpty())
        throw DbError(QStringLiteral("The template has no name."));
    if (name.size() > qs_name_limit)
        throw DbError(QStringLiteral("The template name \"%1\" is longer than %2 characters.").arg(name).arg(qs_name_limit));
    const QSqlDatabase db_ = db();
    WriteTransaction tx(db_, d_);
    const SqlBinds binds = {{QStringLiteral("name"), name}, {QStringLiteral("id"), testid}};
    execSql(db_, d_, QStringLiteral("UPDATE qor_QstSteps SET name = :name WHERE testid = :id"), binds);
    execSql(db_, d_, QStringLiteral("UPDATE qor_QuickStepTemplate_list SET name = :name WHERE TestId = :id"), binds);
    tx.commit();
}

// A single-row update, so it runs without a transaction.
void QuickStepsStore::setShown(int testid, bool show)
{
    execSql(db(), d_, QStringLiteral("UPDATE qor_QuickStepTemplate_list SET Show = :show WHERE TestId = :id"),
            {{QStringLiteral("show"), show ? 1 : 0}, {QStringLiteral("id"), testid}});
}

// refuseDeleteWithRuns runs inside the transaction before either delete, so a refusal throws
// before anything is removed. The steps go first, then the list row.
void QuickStepsStore::deleteTemplate(int testid)
{
    const QSqlDatabase db_ = db();
    WriteTransaction tx(db_, d_);
    refuseDeleteWithRuns(db_, d_, 3, testid);
    const SqlBinds binds = {{QStringLiteral("id"), testid}};
    execSql(db_, d_, QStringLiteral("DELETE FROM qor_QstSteps WHERE testid = :id"), binds);
    execSql(db_, d_, QStringLiteral("DELETE FROM qor_QuickStepTemplate_list WHERE TestId = :id"), binds);
    tx.commit();
}

std::vector<QuickStepsTemplate> QuickStepsStore::templates(bool showHidden)
{
    // Hidden templates are filtered in the SQL through Show = 1, and rows come back in ascending
    // TestId order.
    QString sql = QStringLiteral("SELECT %1 FROM qor_QuickStepTemplate_list").arg(listColumns);
    if (!showHidden)
        sql += QStringLiteral(" WHERE Show = 1");
    sql += QStringLiteral(" ORDER BY TestId ASC");
    QSqlQuery q = execSql(db(), d_, sql);
    std::vector<QuickStepsTemplate> out;
    while (q.next())
        out.push_back(readTemplate(q));
    checkDone(q);
    return out;
}

// Two queries on one connection: the list row, then its steps. finish() releases the first result
// before steps() runs. A missing row gives nullopt, but a fetch error is thrown through checkDone.
std::optional<QuickStepsTemplate> QuickStepsStore::load(int testid)
{
    QSqlQuery q = execSql(db(), d_, QStringLiteral("SELECT %1 FROM qor_QuickStepTemplate_list WHERE TestId = :id").arg(listColumns),
                          {{QStringLiteral("id"), testid}});
    if (!q.next()) {
        checkDone(q);
        return std::nullopt;
    }
    QuickStepsTemplate t = readTemplate(q);
    q.finish();
    t.steps = steps(testid);
    return t;
}

// Integer columns come back as decimal text and numeric ones through numberText, so the struct
// holds the text the grids show. No rows gives an empty vector, not an error.
std::vector<QuickStep> QuickStepsStore::steps(int testid)
{
    QSqlQuery q = execSql(db(), d_,
                          QStringLiteral("SELECT %1 FROM qor_QstSteps WHERE testid = :id ORDER BY stpindex ASC").arg(stepColumns),
                          {{QStringLiteral("id"), testid}});
    std::vector<QuickStep> out;
    while (q.next()) {
        QuickStep s;
        s.testid = storedInt(q.value(0), QStringLiteral("qor_QstSteps.testid"));
        s.stpindex = storedInt(q.value(1), QStringLiteral("qor_QstSteps.stpindex"));
        s.name = text(q.value(2));
        s.rpm = numberText(q.value(3));
        s.srate = numberText(q.value(4));
        s.spd_time = QString::number(storedInt(q.value(5), QStringLiteral("qor_QstSteps.spd_time")));
        s.hold = text(q.value(6));
        s.temp_control = isFlagOn(q.value(7));
        s.waitfor_temp = isFlagOn(q.value(8));
        s.temperature = numberText(q.value(9));
        s.temp_ramp = QString::number(storedInt(q.value(10), QStringLiteral("qor_QstSteps.temp_ramp")));
        s.datamode = storedInt(q.value(11), QStringLiteral("qor_QstSteps.datamode"));
        s.interval = text(q.value(12));
        s.powerlaw = isFlagOn(q.value(13));
        out.push_back(s);
    }
    checkDone(q);
    return out;
}

// Deletes from both staging tables in one transaction and filters by DataID only.
void QuickStepsStore::clearStaging(int dataId)
{
    const QSqlDatabase db_ = db();
    const SqlBinds id = {{QStringLiteral("id"), dataId}};
    WriteTransaction tx(db_, d_);
    execSql(db_, d_, QStringLiteral("DELETE FROM qor_rawdata_temp WHERE DataID = :id"), id);
    execSql(db_, d_, QStringLiteral("DELETE FROM qor_powerlawdata_temp WHERE DataID = :id"), id);
    tx.commit();
}

int QuickStepsStore::stagedRawRows(int dataId)
{
    // COUNT(*) always yields one row; the 0 covers an absent value.
    const auto n = scalar(db(), d_, QStringLiteral("SELECT COUNT(*) FROM qor_rawdata_temp WHERE DataID = :id"),
                          {{QStringLiteral("id"), dataId}});
    return n ? n->toInt() : 0;
}

// loadForRun gives either the template or a reason text, and a reason passes through unchanged. A
// found template is checked again with stepsRefusal, and a refusal comes back as the sentence
// naming the template followed by the reason.
std::variant<QuickStepsTemplate, QString> runnableTemplate(QuickStepsStore &store, int testid)
{
    auto t = loadForRun(store, 3, testid);
    if (const QuickStepsTemplate *found = std::get_if<QuickStepsTemplate>(&t))
        if (const auto why = stepsRefusal(found->steps))
            return QStringLiteral("The Quick Steps template %1 cannot be run. ").arg(found->name) + *why;
    return t;
}

} // namespace kv
