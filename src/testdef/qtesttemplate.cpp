/*
 * Reads and writes Quick Test templates with Qt SQL: a row in qor_tsttmplparams plus its speed
 * rows in qor_tsttmplspds, linked by testid. readTemplate maps a query row by position, so the
 * select lines of qry_testlist must keep the same 22 columns in the same order. QuickTestStore
 * keeps only the connection name and a Dialect, and looks the connection up on each call. The
 * insert and the delete touch both tables inside one WriteTransaction. templateCardValue turns one
 * field into card text, and runnableTemplate adds a no-speeds check to a load for a run.
 */
#include "testdef/qtesttemplate.h"

#include "core/numtext.h"
#include "datastore/schema.h"
#include "datastore/values.h"
#include "datastore/sqlexec.h"
#include "testdef/templateruns.h"

#include <QSqlError>
#include <QSqlQuery>

namespace kv {

namespace {

const QString paramsTable = QStringLiteral("qor_tsttmplparams");
const QString speedsTable = QStringLiteral("qor_tsttmplspds");

// Fixed-width columns pad with blanks on some back ends.
QString text(const QVariant &v) { return v.toString().trimmed(); }

QuickTestTemplate readTemplate(const QSqlQuery &q)
{
    // Builds the qualified column name, such as "qor_tsttmplparams.testid", which is passed to
    // storedInt and storedNumber with each value.
    const auto col = [](const char *c) { return paramsTable + QLatin1Char('.') + QLatin1String(c); };
    QuickTestTemplate t;
    t.testid = storedInt(q.value(0), col("testid"));
    t.name = text(q.value(1));
    t.numspeeds = storedInt(q.value(2), col("numspeeds"));
    t.holdtime = text(q.value(3));
    t.dotemp = storedInt(q.value(4), col("dotemp"));
    t.temperature = storedNumber(q.value(5), col("temperature"));
    t.tempramptime = storedInt(q.value(6), col("tempramptime"));
    t.waitfortemp = storedInt(q.value(7), col("waitfortemp"));
    t.temprpm = storedNumber(q.value(8), col("temprpm"));
    t.tempinterval = text(q.value(9));
    t.mixstep = storedInt(q.value(10), col("mixstep"));
    t.mixrpm = storedNumber(q.value(11), col("mixrpm"));
    t.mixtime = text(q.value(12));
    t.mixinterval = text(q.value(13));
    t.datamode = storedInt(q.value(14), col("datamode"));
    t.rampdataint = text(q.value(15));
    t.powerlaw = storedInt(q.value(16), col("powerlaw"));
    t.numramps = storedInt(q.value(17), col("numramps"));
    t.CreateDate = dbDateTime(q.value(18));
    t.CreatedBy = text(q.value(19));
    t.Show_Template = isFlagOn(q.value(20));
    t.used_Template = isFlagOn(q.value(21));
    return t;
}

// A loop over next() ends the same way after the last row and on an error. This check tells the
// two apart and throws DbError carrying the query's error.
void checkDone(const QSqlQuery &q)
{
    if (q.lastError().isValid())
        throw DbError(q.lastError());
}

} // namespace

// item indexes templateCardItems, so each case must stay at the index of its caption.
QString templateCardValue(const QuickTestTemplate &t, int item)
{
    // Flags read as words, the data mode by the wizard's own texts, numbers with their units (a
    // template's temperature is always in degrees C).
    auto yesNo = [](bool on) { return on ? QStringLiteral("Yes") : QStringLiteral("No"); };
    static const char *const modes[3] = {"Single Point Per Ramp Speed", "Data Interval Between Speeds", "No Data"};
    switch (item) {
    case 0: return QString::number(t.testid);
    case 1: return QString::number(t.numspeeds);
    case 2: return t.holdtime;
    case 3: return yesNo(t.mixstep);
    case 4: return toCText(t.mixrpm, 2) + QStringLiteral(" rpm");
    case 5: return t.mixtime;
    case 6: return t.mixinterval;
    case 7: return yesNo(t.dotemp);
    case 8: return toCText(t.temperature, 2) + QStringLiteral(" °C");
    case 9: return QString::number(t.tempramptime) + QStringLiteral(" min");
    case 10: return yesNo(t.waitfortemp);
    case 11: return toCText(t.temprpm, 2) + QStringLiteral(" rpm");
    case 12: return t.tempinterval;
    // A datamode of 1 gives "Data Interval Between Speeds". A value outside 0..2, such as 5, is
    // shown as the number "5".
    case 13: return t.datamode >= 0 && t.datamode < 3 ? QLatin1String(modes[t.datamode]) : QString::number(t.datamode);
    case 14: return t.rampdataint;
    case 15: return yesNo(t.powerlaw);
    case 16: return QString::number(t.numramps);
    case 17: return t.CreateDate.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    case 18: return t.CreatedBy;
    case 19: return yesNo(t.Show_Template);
    case 20: return yesNo(t.used_Template);
    // Any item outside 0..20 gives an empty text.
    default: return {};
    }
}

// Only the connection name is copied. d is held by reference, so the Dialect must outlive the
// store.
QuickTestStore::QuickTestStore(const QSqlDatabase &db, const Dialect &d) : connection_(db.connectionName()), d_(d) {}

// The false argument tells Qt not to open the connection; it is returned in whatever state it is
// in.
QSqlDatabase QuickTestStore::db() const { return QSqlDatabase::database(connection_, false); }

int QuickTestStore::insertTemplate(const QuickTestTemplate &t)
{
    const QSqlDatabase db_ = db();
    // The transaction spans the template row and every speed row, and commit is reached only after
    // every insert has returned. numspeeds is written as speeds.size(), not from t.numspeeds.
    WriteTransaction tx(db_, d_);
    const SqlBinds values = {
        {QStringLiteral("name"), t.name},
        {QStringLiteral("numspeeds"), int(t.speeds.size())},
        {QStringLiteral("holdtime"), t.holdtime},
        {QStringLiteral("dotemp"), t.dotemp},
        {QStringLiteral("temperature"), t.temperature},
        {QStringLiteral("tempramptime"), t.tempramptime},
        {QStringLiteral("waitfortemp"), t.waitfortemp},
        {QStringLiteral("temprpm"), t.temprpm},
        {QStringLiteral("tempinterval"), t.tempinterval},
        {QStringLiteral("mixstep"), t.mixstep},
        {QStringLiteral("mixrpm"), t.mixrpm},
        {QStringLiteral("mixtime"), t.mixtime},
        {QStringLiteral("mixinterval"), t.mixinterval},
        {QStringLiteral("datamode"), t.datamode},
        {QStringLiteral("rampdataint"), t.rampdataint},
        {QStringLiteral("powerlaw"), t.powerlaw},
        {QStringLiteral("numramps"), t.numramps},
        {QStringLiteral("CreateDate"), t.CreateDate},
        {QStringLiteral("CreatedBy"), t.CreatedBy},
        // The columns have no default: a template stored without them would never be listed.
        {QStringLiteral("Show_Template"), t.Show_Template ? 1 : 0},
        {QStringLiteral("used_Template"), t.used_Template ? 1 : 0},
    };
    // The id the database gives the new row links each speed row to it and is the return value.
    const int id = int(insertReturningId(db_, d_, paramsTable, QStringLiteral("testid"), values));
    int index = 0;
    // spdindex follows the order of t.speeds, not the speeds' own spdindex: three speeds get 1, 2
    // and 3.
    for (const QuickTestSpeed &s : t.speeds)
        insertRow(db_, d_, speedsTable,
                  {{QStringLiteral("testid"), id},
                   {QStringLiteral("spdindex"), ++index},
                   {QStringLiteral("speed"), s.speed},
                   {QStringLiteral("spdint"), s.spdint},
                   {QStringLiteral("srate"), s.srate}});
    tx.commit();
    return id;
}

std::vector<QuickTestTemplate> QuickTestStore::templates(const QString &part, bool showHidden)
{
    QStringList lines;
    for (size_t i = 0; i < qry_testlist.size(); ++i)
        if (i != 2 || !showHidden)
            lines << qry_testlist[i];
    QSqlQuery q = execSql(db(), d_, lines.join(QLatin1Char(' ')),
                          {{QStringLiteral("parm_testname"), QStringLiteral("%") + d_.escapeLike(part) + QStringLiteral("%")}});
    std::vector<QuickTestTemplate> out;
    while (q.next())
        out.push_back(readTemplate(q));
    // Checked after the loop, so an error throws DbError instead of returning a short list.
    checkDone(q);
    return out;
}

std::optional<QuickTestTemplate> QuickTestStore::load(int testid)
{
    QSqlQuery q = execSql(db(), d_, qry_testlist[0] + QStringLiteral(" FROM qor_tsttmplparams WHERE testid = :testid"),
                          {{QStringLiteral("testid"), testid}});
    // No row gives nullopt only when the query had no error; an error throws instead.
    if (!q.next()) {
        checkDone(q);
        return std::nullopt;
    }
    QuickTestTemplate t = readTemplate(q);
    // The first result is released before the speeds query runs on the same connection.
    q.finish();
    t.speeds = speeds(testid);
    return t;
}

std::vector<QuickTestSpeed> QuickTestStore::speeds(int testid)
{
    QSqlQuery q = execSql(db(), d_,
                          QStringLiteral("SELECT spdindex, speed, spdint, srate FROM qor_tsttmplspds "
                                         "WHERE testid = :testid ORDER BY spdindex ASC"),
                          {{QStringLiteral("testid"), testid}});
    std::vector<QuickTestSpeed> out;
    while (q.next())
        out.push_back({storedInt(q.value(0), speedsTable + QStringLiteral(".spdindex")),
                       storedNumber(q.value(1), speedsTable + QStringLiteral(".speed")),
                       storedInt(q.value(2), speedsTable + QStringLiteral(".spdint")),
                       storedNumber(q.value(3), speedsTable + QStringLiteral(".srate"))});
    checkDone(q);
    return out;
}

void QuickTestStore::setShown(int testid, bool show)
{
    // show is stored as 1 or 0. An unknown testid matches no row, so nothing is updated.
    execSql(db(), d_, QStringLiteral("UPDATE qor_tsttmplparams SET Show_Template = :show WHERE testid = :testid"),
            {{QStringLiteral("show"), show ? 1 : 0}, {QStringLiteral("testid"), testid}});
}

void QuickTestStore::deleteTemplate(int testid)
{
    const QSqlDatabase db_ = db();
    WriteTransaction tx(db_, d_);
    // The check runs inside the transaction, before any row is deleted, so a refusal leaves both
    // tables untouched.
    refuseDeleteWithRuns(db_, d_, 1, testid);
    // The speed rows go before the template row they refer to.
    execSql(db(), d_, QStringLiteral("DELETE FROM qor_tsttmplspds WHERE testid = :testid"), {{QStringLiteral("testid"), testid}});
    execSql(db(), d_, QStringLiteral("DELETE FROM qor_tsttmplparams WHERE testid = :testid"), {{QStringLiteral("testid"), testid}});
    tx.commit();
}

std::variant<QuickTestTemplate, QString> runnableTemplate(QuickTestStore &store, int testid)
{
    auto t = loadForRun(store, 1, testid);
    // A template that loads but has no speeds becomes a reason text naming it. Any other result of
    // loadForRun, template or reason, is returned as it is.
    if (const QuickTestTemplate *found = std::get_if<QuickTestTemplate>(&t); found && found->speeds.empty())
        return QStringLiteral("The Quick Test template %1 has no speeds.").arg(found->name);
    return t;
}

} // namespace kv
