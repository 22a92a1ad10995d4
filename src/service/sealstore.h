#pragma once
// The lip-seal history table qor_sealhistory: per instrument serial number one row per seal fitted, with
// its install date, its running time (whole days and "hh:mm:ss") and its reminder period in days.
// Every value is bound. The current seal of an instrument is its newest row (the highest key): the
// install date is stored as locale text, which does not sort by time.
#include "core/globalvars.h"
#include "datastore/dialect.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <vector>

namespace kv {

struct SealRow {
    qint64 sealid = 0;
    QString sealnum;
    QString date_time;
    int days = 0;
    QString hhmmss;
    int reminder = 0;
};

// A new seal starts with no usage and a reminder of 7 days.
inline constexpr int new_seal_reminder_days = 7;
inline constexpr const char *new_seal_usage = "00:00:00";

// A new seal that was not registered because the old seal's usage could not be stored.
class SealUsageNotStored : public DbError {
public:
    using DbError::DbError;
};

class SealStore {
public:
    // Throws DbError when the connection is not open.
    SealStore(QSqlDatabase db, const Dialect &d);

    // The connection is still open (a store on a closed or replaced connection is made anew).
    bool usable() const { return db_.isOpen(); }
    const Dialect &dialect() const { return d_; }

    // The serial number's seals, newest first. Throws DbError.
    std::vector<SealRow> history(const QString &sernum) const;
    // Rows of the serial number. Throws DbError.
    int rowCount(const QString &sernum) const;
    // The serial number's current seal. Throws DbError.
    std::optional<SealRow> current(const QString &sernum) const;

    // GetCurrentSealInfo: with doread the current row of sernum is loaded into timer; otherwise timer is
    // stored into that row (a new row when the serial number has none). Returns the rows of sernum.
    // Throws DbError; a failed store leaves the row as it was.
    int GetCurrentSealInfo(const QString &sernum, bool doread, TSealTimer &timer);
    // Stores timer's usage into the seal row sealid (the row that was loaded, even when another workstation
    // has registered a newer seal since), or, when that row is gone, into the current row of timer's serial
    // number (a new row when it has none). One transaction. Throws DbError.
    void saveUsage(qint64 sealid, const TSealTimer &timer);
    // AddSealRec: a new seal for sernum fitted on installDate (no usage, reminder 7). Throws DbError.
    qint64 AddSealRec(const QString &sernum, const QString &installDate);
    // "Reset Seal Info": the old seal's usage (when old is given, stored as saveUsage does) and a new seal
    // for sernum, in one transaction: both or neither. Returns the new seal's id. Throws SealUsageNotStored
    // when the old seal's usage cannot be stored, DbError when the new seal cannot be added.
    qint64 replaceSeal(qint64 oldSealId, const TSealTimer *old, const QString &sernum, const QString &installDate);
    // The one column the history window edits. Throws DbError.
    void setReminder(qint64 sealid, int reminder);

private:
    // Inside the caller's transaction.
    void storeUsage(qint64 sealid, const TSealTimer &timer);
    void storeCurrent(const std::optional<SealRow> &row, const TSealTimer &timer);

    QSqlDatabase db_;
    const Dialect &d_;
};

} // namespace kv
