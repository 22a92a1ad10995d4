/*
 * Reads and writes the qor_sealhistory table, one row per seal installed in an instrument serial.
 * history and current share one query ordered by descending sealid; current is its first row, the
 * seal being counted. GetCurrentSealInfo either copies that row into a TSealTimer or writes the
 * timer back. storeUsage, saveUsage and replaceSeal write usage by seal id, falling back to the
 * current row or a new row. Each writing entry point opens a WriteTransaction and commits it only
 * after every step has returned.
 */
#include "service/sealstore.h"

#include "datastore/sqlexec.h"
#include "datastore/values.h"

namespace kv {

namespace {

const QString table = QStringLiteral("qor_sealhistory");
// current() depends on this order: the highest sealid, the most recently added seal, comes first.
const QString selectRows = QStringLiteral(
    "SELECT sealid, sealnum, date_time, days, hhmmss, reminder FROM qor_sealhistory WHERE sealnum = :sealnum "
    "ORDER BY sealid DESC");

SealRow rowOf(const QSqlQuery &q)
{
    SealRow r;
    r.sealid = storedInteger(q.value(0), QStringLiteral("qor_sealhistory.sealid"));
    r.sealnum = q.value(1).toString();
    // Columns are read by position in selectRows; surrounding spaces are trimmed from the date and
    // time texts.
    r.date_time = q.value(2).toString().trimmed();
    r.days = storedInt(q.value(3), QStringLiteral("qor_sealhistory.days"));
    r.hhmmss = q.value(4).toString().trimmed();
    r.reminder = storedInt(q.value(5), QStringLiteral("qor_sealhistory.reminder"));
    return r;
}

} // namespace

SealStore::SealStore(QSqlDatabase db, const Dialect &d) : db_(std::move(db)), d_(d)
{
    // Throwing here means every method can assume an open connection.
    if (!db_.isOpen())
        throw DbError(QStringLiteral("The database is not connected."));
}

std::vector<SealRow> SealStore::history(const QString &sernum) const
{
    QSqlQuery q = execSql(db_, d_, selectRows, {{QStringLiteral("sealnum"), sernum}});
    std::vector<SealRow> rows;
    while (q.next())
        rows.push_back(rowOf(q));
    return rows;
}

int SealStore::rowCount(const QString &sernum) const
{
    const auto n = scalar(db_, d_, QStringLiteral("SELECT COUNT(*) FROM qor_sealhistory WHERE sealnum = :sealnum"),
                          {{QStringLiteral("sealnum"), sernum}});
    // A missing count is taken as 0.
    return n ? n->toInt() : 0;
}

std::optional<SealRow> SealStore::current(const QString &sernum) const
{
    QSqlQuery q = execSql(db_, d_, selectRows, {{QStringLiteral("sealnum"), sernum}});
    if (!q.next())
        return std::nullopt;
    return rowOf(q);
}

int SealStore::GetCurrentSealInfo(const QString &sernum, bool doread, TSealTimer &timer)
{
    const std::optional<SealRow> row = current(sernum);
    // Read path: with no row, the timer is left untouched, and the count of 0 is still returned.
    if (doread) {
        if (row) {
            timer.ls_sealnum = row->sealnum;
            timer.ls_chdate = row->date_time;
            timer.ls_days = row->days;
            timer.ls_hhmmss = row->hhmmss;
            timer.ls_reminder = row->reminder;
        }
        return rowCount(sernum);
    }
    // Write path: overwrites the current row with the timer, or inserts the first row when the
    // serial has none.
    WriteTransaction t(db_, d_);
    storeCurrent(row, timer);
    t.commit();
    return rowCount(sernum);
}

void SealStore::storeCurrent(const std::optional<SealRow> &row, const TSealTimer &timer)
{
    if (row) {
        // Every column, sealnum included, is taken from the timer; the row is chosen only by its
        // sealid.
        execSql(db_, d_,
                QStringLiteral("UPDATE qor_sealhistory SET sealnum = :sealnum, date_time = :date_time, days = :days, "
                               "hhmmss = :hhmmss, reminder = :reminder WHERE sealid = :sealid"),
                {{QStringLiteral("sealnum"), timer.ls_sealnum},
                 {QStringLiteral("date_time"), timer.ls_chdate},
                 {QStringLiteral("days"), timer.ls_days},
                 {QStringLiteral("hhmmss"), timer.ls_hhmmss},
                 {QStringLiteral("reminder"), timer.ls_reminder},
                 {QStringLiteral("sealid"), row->sealid}});
    } else {
        insertRow(db_, d_, table,
                  {{QStringLiteral("sealnum"), timer.ls_sealnum},
                   {QStringLiteral("date_time"), timer.ls_chdate},
                   {QStringLiteral("days"), timer.ls_days},
                   {QStringLiteral("hhmmss"), timer.ls_hhmmss},
                   {QStringLiteral("reminder"), timer.ls_reminder}});
    }
}

void SealStore::storeUsage(qint64 sealid, const TSealTimer &timer)
{
    // A sealid of 0 skips the update. An update that changes no row, for example when the id no
    // longer exists, falls back to the current row of the timer's own ls_sealnum.
    if (sealid != 0) {
        const QSqlQuery q = execSql(
            db_, d_,
            QStringLiteral("UPDATE qor_sealhistory SET days = :days, hhmmss = :hhmmss, reminder = :reminder WHERE "
                           "sealid = :sealid"),
            {{QStringLiteral("days"), timer.ls_days},
             {QStringLiteral("hhmmss"), timer.ls_hhmmss},
             {QStringLiteral("reminder"), timer.ls_reminder},
             {QStringLiteral("sealid"), sealid}});
        if (q.numRowsAffected() > 0)
            return;
    }
    storeCurrent(current(timer.ls_sealnum), timer);
}

void SealStore::saveUsage(qint64 sealid, const TSealTimer &timer)
{
    WriteTransaction t(db_, d_);
    storeUsage(sealid, timer);
    t.commit();
}

qint64 SealStore::replaceSeal(qint64 oldSealId, const TSealTimer *old, const QString &sernum, const QString &installDate)
{
    // The old seal's usage and the new row share one transaction. A failure to store the usage is
    // rethrown as SealUsageNotStored, so callers can tell it apart from a failure to add the row;
    // in both cases no commit is reached.
    WriteTransaction t(db_, d_);
    if (old) {
        try {
            storeUsage(oldSealId, *old);
        } catch (const DbError &e) {
            throw SealUsageNotStored(e.text());
        }
    }
    const qint64 id = AddSealRec(sernum, installDate);
    t.commit();
    return id;
}

qint64 SealStore::AddSealRec(const QString &sernum, const QString &installDate)
{
    // A new seal starts with 0 days, the new_seal_usage time, the default reminder and zero
    // averages, and its generated sealid is returned.
    return insertReturningId(db_, d_, table, QStringLiteral("sealid"),
                             {{QStringLiteral("sealnum"), sernum},
                              {QStringLiteral("date_time"), installDate},
                              {QStringLiteral("days"), 0},
                              {QStringLiteral("hhmmss"), QString::fromLatin1(new_seal_usage)},
                              {QStringLiteral("reminder"), new_seal_reminder_days},
                              {QStringLiteral("avgspeed"), 0},
                              {QStringLiteral("avgtemp"), 0},
                              {QStringLiteral("avgpress"), 0}});
}

void SealStore::setReminder(qint64 sealid, int reminder)
{
    // An unknown sealid changes no row, and this method does not check the count of changed rows.
    execSql(db_, d_, QStringLiteral("UPDATE qor_sealhistory SET reminder = :reminder WHERE sealid = :sealid"),
            {{QStringLiteral("reminder"), reminder}, {QStringLiteral("sealid"), sealid}});
}

} // namespace kv
