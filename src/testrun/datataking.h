#pragma once
// Data taking during a run: the link asks it at every live record whether a point is due, and it stores
// the live values as a raw-data row, collects the power-law points and stores each fit as a power-law
// row. Rows go, in order, to the run's writer, which stores them on a thread and connection of its own:
// the run never waits for the database. Rows that wait are kept in the run's rows file as they wait.
#include "core/globalvars.h"
#include "datastore/runjournal.h"
#include "datastore/runwriter.h"
#include "instrument/linkhooks.h"
#include "testrun/powerlaw.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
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
    ~RunDataTaker() override;

    // The run's database (nullptr: none; no run can start then). The writer opens a connection of its own
    // like the store's.
    void setStore(RunDataStore *store);
    RunDataStore *store() const { return store_; }
    // The run's writer (its retry pace can be set).
    RunWriter &writer() { return writer_; }
    // The folders a rows file goes to, in order (the data folder first when empty).
    void setRowsFileFolders(QStringList folders) { folders_ = std::move(folders); }
    QStringList rowsFileFolders() const;
    // nullptr puts the do-nothing defaults back.
    void setWindowHooks(RunWindowHooks *hooks);

    // A run starts: its rows carry dataId and go to the tables given; the power-law list starts empty.
    void beginRun(int dataId, RunTables tables);
    // The run is over: the power-law points still held are dropped.
    void endRun();
    // The run's end: its staged rows moved to the run's tables, the template marked used; both go behind
    // the run's rows.
    void queueStagedMove();
    void queueTemplateMark(int testtype, int testid);
    // Every row and change of the current run is stored.
    bool runStored() const { return pendingOf(dataId_) == 0; }
    // Called once each time the current run's last waiting job is done.
    std::function<void()> onRunStored;
    // Called with each raw-data row as the run takes it, before it goes to the writer.
    std::function<void(const RawDataRow &)> onRowTaken;
    // Fits the points of the current power-law section now and stores the row; the list is emptied.
    // Fewer than two points are logged and not fitted; an empty list does nothing.
    void fitSection();
    // Fits the run's last power-law section; records taken after it (the pause before the run ends)
    // are stored but add no power-law point.
    void fitLastSection();

    // What the run's end found: what the database still had not taken, kept in the rows file.
    struct Unstored {
        int points = 0;        // raw-data rows not in the run's tables (every point while its staged rows wait)
        int powerLawRows = 0;
        bool staged = false;   // a Quick Steps run's rows are not out of the staging tables yet
        bool markPending = false; // the template's "used" mark
        QString reason;        // the database's last word
        QString file;          // where they are kept; empty when no file could be written
        QString fileError;     // why not
        int waiting = 0;       // jobs still queued for the database
        int setAside = 0;      // rows of points and powerLawRows the database will never take
        QString setAsideFile;  // where they are kept with their reasons
        bool setAsideInRowsFile = false; // setAsideFile is the rows file, kept for the next start
        QString setAsideReason;
        // The run's points are all in its tables.
        bool pointsStored() const { return points == 0 && powerLawRows == 0 && !staged; }
    };
    // The run ended before the database had taken its rows; now the last of them is stored or set aside:
    // what the run's end would say now (nullopt: complete).
    std::function<void(int dataId, int testType, const std::optional<Unstored> &)> onLateRunStored;
    // The run is ending: what still waits for the database is in the rows file (the writer goes on with it
    // and removes the file once it is stored). nullopt when everything is stored.
    std::optional<Unstored> finishStoring();
    // What the last run's end did not store (set by finishStoring).
    const std::optional<Unstored> &unstored() const { return unstored_; }
    // The message that names what was not stored and where it is kept.
    static QString unstoredText(const Unstored &u, qint64 pointsTaken);

    // The files the rows that wait are kept in now (native separators), one a run.
    QStringList waitingFiles() const;
    // The program closes: every job still waiting, the last ones queued too, goes into its rows file now;
    // then the writer stops, a statement under way cancelled after cancelAfterMs. Returns what is kept
    // where for the next start (empty when everything is stored).
    QString keepWaitingForClose(int cancelAfterMs);

    // A rows file of an earlier run of this database, taken by this copy of the program (its lock is held
    // while the KeptFile lives), and the run it names.
    using KeptFile = KeptRowsFile;
    // The user's own rows files of this database's runs that no other copy of the program has, oldest first,
    // each taken and checked against its run (see takeKeptRowsFiles). Throws DbError when the run cannot be
    // looked up.
    std::vector<KeptFile> keptFiles() const;
    // Stores a rows file's rows into their run through the writer (each looked for first); the file goes
    // once they are stored, and its lock with it. Lines that are no row are kept first in a file beside it
    // (*unreadableFile). False and why when it cannot be read or is no longer the file keptFiles checked.
    bool storeKeptFile(KeptFile &kept, QString *why, QString *unreadableFile = nullptr);

    int dataId() const { return dataId_; }
    RunTables tables() const { return tables_; }
    // Live records handed over since beginRun.
    qint64 recordsInRun() const { return records_; }
    qint64 rawRowsStored() const { return rawRows_; }
    // Raw-data rows the run took: stored, or kept while the database refused them.
    qint64 pointsTaken() const { return pointsTaken_; }
    // Rows (either kind) waiting for the database (refused, or not stored soon), of every run, kept in their
    // rows file.
    int rowsKept() const { return waitingKept_; }
    // The same, in memory only: no folder took a file of them.
    int rowsInMemoryOnly() const { return waitingInMemory_; }
    // Why no folder took the file of the rows in memory only (empty when there are none).
    QString inMemoryReason() const;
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
    // A row of run the database refused: the first is shown, the others are counted.
    void reportDbError(const QString &text, int run);
    // A row the run took goes to the writer, behind every row before it.
    void storeRow(RunJobWork row);
    void queue(int run, RunJob job);
    void jobDone(qint64 ticket, const RunJob &done);
    void jobRefused(qint64 ticket, const QString &why);
    void jobSetAside(qint64 ticket, const RunJob &job, const QString &why);
    // The news of a stopped writer handed over now, in order.
    void deliverWriterNews();
    // The front job leaves the queue (stored or set aside).
    void leaveQueue();
    // A job of the run has left the queue: when it was the run's last, its rows file goes.
    void runJobLeft(int run);
    // The run's rows file (made at its first line).
    RunRowsJournal &journalOf(int run);
    // The run's jobs that wait go into its rows file.
    void fileWaiting(int run);
    // Every waiting job of every run goes into its file (those waiting since the last time).
    void fileWaitingJobs();
    int pendingOf(int run) const;
    void popFront();
    // A job's state changes: the counts of rows waiting follow.
    struct Pending;
    void setState(Pending &p, bool waiting, bool filed);
    void waitingChanged();

    SharedState &st_;
    const Clock &clock_;
    Dialogs &dialogs_;
    FitReport &fitReport_;
    RunDataStore *store_ = nullptr;
    RunWindowHooks *hooks_;
    QStringList folders_;
    QString database_; // the store's database, as the rows files name it

    struct Pending {
        qint64 ticket = 0;
        int run = 0; // the data id of its run
        RunJob job;
        bool isRow = false;
        bool filed = false;   // in its run's rows file
        bool waiting = false; // a row counted as waiting: in waitingKept_ when filed, else in waitingInMemory_
    };
    std::deque<Pending> pending_;
    std::map<int, int> pendingCount_;         // pending_ by run
    std::map<int, RunRowsJournal> journals_; // by run
    // Jobs the database will never take, by run: kept on disk with their reasons.
    struct SetAside {
        int points = 0;
        int powerLawRows = 0;
        bool staged = false;
        bool markPending = false;
        int count = 0;
        QString file;
        bool inRowsFile = false; // no file of its own took one of them: the rows file keeps it
        QString reason;
    };
    std::map<int, SetAside> setAside_;
    int waitingKept_ = 0;
    int waitingInMemory_ = 0;
    QTimer fileTimer_;
    RunWriter writer_;

    int dataId_ = 0;
    int runType_ = 0;
    RunTables tables_ = RunTables::Permanent;
    std::vector<TPL_point> pl_data_;
    qint64 records_ = 0;
    qint64 rawRows_ = 0;
    qint64 pointsTaken_ = 0;
    QString lastRefusal_;
    std::optional<Unstored> unstored_;
    // The record just handled produced a stored row with the motor turning and the torque in range.
    bool fitPoint_ = false;
    bool lastSectionFitted_ = false;
    int refusals_ = 0;
    bool running_ = false; // between beginRun and endRun
    bool quiet_ = false; // going: nothing more is shown
};

} // namespace kv
