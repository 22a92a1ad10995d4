#pragma once
// Data taking during a run: the link asks it at every live record whether a point is due, and it stores
// the live values as a raw-data row, collects the power-law points and stores each fit as a power-law
// row, all through RunDataStore.
#include "core/globalvars.h"
#include "datastore/rundata.h"
#include "instrument/linkhooks.h"
#include "testrun/powerlaw.h"

#include <QString>

#include <deque>
#include <optional>
#include <vector>

namespace kv {

class Clock;
class Dialogs;
class RunWindowHooks;
struct SharedState;

class RunDataTaker final : public DataTakingHooks {
public:
    RunDataTaker(SharedState &st, const Clock &clock, Dialogs &dialogs, FitReport &fitReport);

    // The run's database (nullptr: none; no run can start then).
    void setStore(RunDataStore *store) { store_ = store; }
    RunDataStore *store() const { return store_; }
    // Where a refused row asks whether the connection was lost and when to try again (nullptr: a kept row
    // is tried again at every live record).
    void setRecovery(WriteRecovery *recovery) { recovery_ = recovery; }
    // nullptr puts the do-nothing defaults back.
    void setWindowHooks(RunWindowHooks *hooks);

    // A run starts: its rows carry dataId and go to the tables given; the power-law list starts empty.
    void beginRun(int dataId, RunTables tables);
    // The run is over: the power-law points still held are dropped.
    void endRun();
    // Fits the points of the current power-law section now and stores the row; the list is emptied.
    // Fewer than two points are logged and not fitted; an empty list does nothing.
    void fitSection();
    // Fits the run's last power-law section; records taken after it (the pause before the run ends)
    // are stored but add no power-law point.
    void fitLastSection();

    // What the run's end found: the points the database still had not taken, kept in a file.
    struct Unstored {
        int points = 0;        // raw-data rows
        int powerLawRows = 0;
        QString reason;        // the database's last word
        QString file;          // where they are kept; empty when no file could be written
        QString fileError;     // why not
    };
    // The run is ending: one last attempt to store the rows kept while the database refused them; the
    // rows still refused are written to a file in the data folder. nullopt when every row is stored.
    std::optional<Unstored> finishStoring();
    // What the last run's end did not store (set by finishStoring).
    const std::optional<Unstored> &unstored() const { return unstored_; }
    // The message that names what was not stored and where it is kept.
    static QString unstoredText(const Unstored &u, qint64 pointsTaken);

    int dataId() const { return dataId_; }
    RunTables tables() const { return tables_; }
    // Live records handed over since beginRun.
    qint64 recordsInRun() const { return records_; }
    qint64 rawRowsStored() const { return rawRows_; }
    // Raw-data rows the run took: stored, or kept while the database refused them.
    qint64 pointsTaken() const { return pointsTaken_; }
    // Rows (either kind) kept, not yet stored.
    int rowsKept() const { return int(kept_.size()); }
    // Error boxes shown for refused rows: one, for the run's first, or none.
    int refusalsShown() const { return refusals_ > 0 ? 1 : 0; }
    const std::vector<TPL_point> &pl_data() const { return pl_data_; }

    // ---- DataTakingHooks ----
    void liveRecordInRun() override;
    bool TakeQTData() override;
    bool TakeKZNData() override;
    bool TakeQStepsTestData() override;
    void storeDataPoint() override;
    void addPowerLawPoint(const TPL_point &point) override;
    void calcPowerLaw() override;

private:
    // Whether take_data_point asks for a point now; marks the single point as taken.
    bool singlePointAsked();
    // Seconds of QkTestInfo.datatime.
    int intervalSeconds() const;
    void storePowerLawRow(double np, double kp, double cor, double avgt);
    // A row the database refused: the first of the run is shown, the others are counted.
    void reportDbError(const QString &text);
    // A row the run took: stored now, or kept (after the rows kept before it) until the database takes it.
    void storeRow(RunRow row);
    // Writes one row; false when the database refused it (lastRefusal_ says why).
    bool writeRow(const RunRow &row);
    // Stores the kept rows in order while the database takes them.
    void flushKept();
    void keptChanged();

    SharedState &st_;
    const Clock &clock_;
    Dialogs &dialogs_;
    FitReport &fitReport_;
    RunDataStore *store_ = nullptr;
    WriteRecovery *recovery_ = nullptr;
    RunWindowHooks *hooks_;

    int dataId_ = 0;
    RunTables tables_ = RunTables::Permanent;
    std::vector<TPL_point> pl_data_;
    qint64 records_ = 0;
    qint64 rawRows_ = 0;
    qint64 pointsTaken_ = 0;
    std::deque<RunRow> kept_;
    QString lastRefusal_;
    std::optional<Unstored> unstored_;
    // The record just handled produced a stored row with the motor turning and the torque in range.
    bool fitPoint_ = false;
    bool lastSectionFitted_ = false;
    int refusals_ = 0;
};

} // namespace kv
