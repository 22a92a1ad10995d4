#include "testrun/datataking.h"

#include "core/clock.h"
#include "core/datalibs.h"
#include "core/dialogs.h"
#include "core/livetemperatures.h"
#include "core/strnglib.h"
#include "core/sharedstate.h"
#include "datastore/dialect.h"
#include "testrun/runhooks.h"

#include <QDir>
#include <QCoreApplication>
#include <QObject>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

RunWindowHooks &noHooks()
{
    static RunWindowHooks none;
    return none;
}

// A job still waiting this long (real time) goes into the rows file: a crash must not lose it.
constexpr int file_after_ms = 250;

} // namespace

RunDataTaker::RunDataTaker(SharedState &st, const Clock &clock, Dialogs &dialogs, FitReport &fitReport)
    : st_(st), clock_(clock), dialogs_(dialogs), fitReport_(fitReport), hooks_(&noHooks())
{
    writer_.onDone = [this](qint64 ticket, const RunJob &done) { jobDone(ticket, done); };
    writer_.onRefused = [this](qint64 ticket, const QString &why) { jobRefused(ticket, why); };
    writer_.onSetAside = [this](qint64 ticket, const RunJob &job, const QString &why) { jobSetAside(ticket, job, why); };
    fileTimer_.setSingleShot(true);
    fileTimer_.setInterval(file_after_ms);
    QObject::connect(&fileTimer_, &QTimer::timeout, [this] { fileWaitingJobs(); });
}

RunDataTaker::~RunDataTaker()
{
    // What the writer still had stays in its file for the next start; the jobs before those are stored,
    // though their news has not come in yet.
    const int left = writer_.stop();
    // Told to nobody: the window and the run controller may be gone already.
    hooks_ = &noHooks();
    onRunStored = nullptr;
    onLateRunStored = nullptr;
    quiet_ = true;
    deliverWriterNews();
    while (int(pending_.size()) > left)
        popFront();
    for (auto &[run, journal] : journals_)
        if (pendingOf(run) == 0)
            journal.remove();
    fileWaitingJobs();
}

void RunDataTaker::deliverWriterNews()
{
    // What the stopped writer did and has not told yet (a row set aside must reach its file, not be taken
    // for stored).
    QCoreApplication::sendPostedEvents(&writer_, QEvent::MetaCall);
}

void RunDataTaker::setStore(RunDataStore *store)
{
    store_ = store;
    if (store && store->isOpen()) {
        const ConnectionSettings target = ConnectionSettings::of(store->database(), store->dialect().backend());
        writer_.setTarget(target);
        database_ = RunRowsJournal::databaseOf(target);
    }
}

QStringList RunDataTaker::rowsFileFolders() const
{
    if (!folders_.isEmpty())
        return folders_;
    // The data folder first; when its disk is the full one, the user's documents, then the temporary folder.
    return {st_.All_user_doc_data_path, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
}

void RunDataTaker::setWindowHooks(RunWindowHooks *hooks) { hooks_ = hooks ? hooks : &noHooks(); }

void RunDataTaker::beginRun(int dataId, RunTables tables)
{
    dataId_ = dataId;
    runType_ = st_.test_type;
    tables_ = tables;
    running_ = true;
    pl_data_.clear();
    records_ = 0;
    rawRows_ = 0;
    pointsTaken_ = 0;
    lastRefusal_.clear();
    unstored_.reset();
    fitPoint_ = false;
    lastSectionFitted_ = false;
    refusals_ = 0;
}

void RunDataTaker::endRun()
{
    running_ = false;
    pl_data_.clear();
}

void RunDataTaker::fitLastSection()
{
    fitSection();
    lastSectionFitted_ = true;
}

bool RunDataTaker::singlePointAsked()
{
    if (!st_.take_data_point)
        return false;
    st_.QkTestInfo.singlepointtaken = true;
    return true;
}

int RunDataTaker::intervalSeconds() const { return ReverseTime(st_.QkTestInfo.datatime, false); }

void RunDataTaker::liveRecordInRun()
{
    ++records_;
    fitPoint_ = false;
}

bool RunDataTaker::TakeQTData()
{
    if (singlePointAsked())
        return true;
    const TQTestRec &q = st_.QkTestInfo;
    return q.datatime != QLatin1String("00:00") && intervalSeconds() <= st_.dataint_time && st_.test_type == 1 &&
           q.phase != 4;
}

bool RunDataTaker::TakeKZNData()
{
    if (st_.test_type != 2)
        return false;
    if (singlePointAsked())
        return true;
    return st_.data_interval >= 0 && st_.dataint_cntr <= 0;
}

bool RunDataTaker::TakeQStepsTestData()
{
    if (singlePointAsked())
        return true;
    const TQTestRec &q = st_.QkTestInfo;
    return st_.test_type == 3 && q.phase != 4 && q.datamode != 0 && intervalSeconds() <= st_.dataint_time;
}

void RunDataTaker::storeDataPoint()
{
    // No row while the motor is stopped or an auto-zero runs: the reading would be a zero.
    if (st_.curr_rpm <= 0 || st_.QkTestInfo.azeroing)
        return;
    const TLiveData &live = st_.livedata;
    const TQTestRec &q = st_.QkTestInfo;
    RawDataRow row;
    row.DataID = dataId_;
    row.torque = live[1];
    row.speed = live[2];
    row.temperature = StoredSampleTemperature(st_);
    row.pressure = int(std::lround(live[4]));
    row.viscosity = live[5];
    row.sstress = live[6];
    row.srate = live[7];
    row.bathtemp = StoredBathTemperature(st_);
    row.dataint = TimeInterval(st_.dataint_time, false, true, false);
    row.testtime = TimeInterval(q.total_testtime, false, true, true);
    row.rawdata = st_.rawdatastr;
    row.CreateDate = clock_.now();
    // A torque past the range is stored as read but takes no part in a fit: capped readings would bend it.
    const bool overRange = TorqueOverRange(live[1]);
    row.docalc = !overRange && q.do_pl &&
                 ((st_.test_type == 1 && q.phase == 2) || st_.test_type == 2 || st_.test_type == 3);
    ++pointsTaken_;
    // A point the database refuses is kept and stored later: it is one of the run's points all the same.
    fitPoint_ = live[2] > 0 && !overRange;
    if (onRowTaken)
        onRowTaken(row);
    storeRow(std::move(row));
}

void RunDataTaker::storeRow(RunJobWork row) { queue(dataId_, {tables_, std::move(row)}); }

void RunDataTaker::queue(int run, RunJob job)
{
    const bool isRow = std::holds_alternative<RawDataRow>(job.work) || std::holds_alternative<PLDataRow>(job.work);
    Pending p;
    p.run = run;
    p.job = job;
    p.isRow = isRow;
    p.ticket = writer_.enqueue(std::move(job));
    pending_.push_back(std::move(p));
    ++pendingCount_[run];
    if (!fileTimer_.isActive())
        fileTimer_.start();
}

void RunDataTaker::queueStagedMove() { queue(dataId_, {RunTables::Staging, StagedMove{dataId_}}); }

void RunDataTaker::queueTemplateMark(int testtype, int testid)
{
    if (templateTableOf(testtype))
        queue(dataId_, {RunTables::Permanent, TemplateMark{testtype, testid}});
}

int RunDataTaker::pendingOf(int run) const
{
    const auto it = pendingCount_.find(run);
    return it == pendingCount_.end() ? 0 : it->second;
}

void RunDataTaker::popFront()
{
    const auto it = pendingCount_.find(pending_.front().run);
    if (--it->second == 0)
        pendingCount_.erase(it);
    pending_.pop_front();
}

void RunDataTaker::jobDone(qint64 ticket, const RunJob &done)
{
    if (pending_.empty() || pending_.front().ticket != ticket)
        return; // not one of ours (cannot happen: tickets come back in order)
    const int run = pending_.front().run;
    leaveQueue();
    // The live view shows the rows of this session's run only, never those of an earlier run's file.
    if (run == dataId_) {
        if (const auto *raw = std::get_if<RawDataRow>(&done.work)) {
            ++rawRows_;
            hooks_->rawRowStored(*raw);
        } else if (const auto *pl = std::get_if<PLDataRow>(&done.work)) {
            hooks_->plRowStored(*pl);
        }
    }
    if (const auto *move = std::get_if<StagedMove>(&done.work))
        hooks_->stagedRowsMoved(move->dataId);
    else if (const auto *mark = std::get_if<TemplateMark>(&done.work))
        hooks_->templateMarked(mark->testtype, mark->testid);
    runJobLeft(run);
}

void RunDataTaker::leaveQueue()
{
    Pending &front = pending_.front();
    const bool counted = front.isRow && front.waiting;
    setState(front, false, front.filed);
    if (counted)
        waitingChanged();
    popFront();
}

void RunDataTaker::setState(Pending &p, bool waiting, bool filed)
{
    if (p.isRow && p.waiting)
        --(p.filed ? waitingKept_ : waitingInMemory_);
    p.waiting = waiting;
    p.filed = filed;
    if (p.isRow && p.waiting)
        ++(p.filed ? waitingKept_ : waitingInMemory_);
}

void RunDataTaker::runJobLeft(int run)
{
    if (pendingOf(run) > 0)
        return;
    // Everything of the run is stored or set aside: its rows file has done its work.
    const auto aside = setAside_.find(run);
    if (const auto it = journals_.find(run); it != journals_.end()) {
        const QString file = it->second.file(), besideFile = it->second.unreadableFile();
        // A file holding a row that is on no other disk stays (and its lock ends) for the next start.
        const bool removed = it->second.remove();
        journals_.erase(it);
        if (removed && aside == setAside_.end() && (run != dataId_ || unstored_))
            hooks_->keptRowsStored(run, file, besideFile);
    }
    if (run == dataId_ && onRunStored)
        onRunStored();
    // The run ended before its rows were in: now they are, and it says what it is after all.
    if (run == dataId_ && unstored_) {
        const std::optional<Unstored> now = finishStoring();
        if (onLateRunStored)
            onLateRunStored(run, runType_, now);
    }
}

void RunDataTaker::jobSetAside(qint64 ticket, const RunJob &job, const QString &why)
{
    if (pending_.empty() || pending_.front().ticket != ticket)
        return;
    const int run = pending_.front().run;
    SetAside &aside = setAside_[run];
    if (std::holds_alternative<RawDataRow>(job.work))
        ++aside.points;
    else if (std::holds_alternative<PLDataRow>(job.work))
        ++aside.powerLawRows;
    else if (std::holds_alternative<StagedMove>(job.work))
        aside.staged = true;
    else
        aside.markPending = true;
    aside.reason = why;
    // Kept on disk with its reason, beside the run's rows file: it never comes back to the queue's front.
    QString fileWhy;
    const std::optional<QString> kept = journalOf(run).setAside(job, why, &fileWhy);
    QString where;
    if (kept) {
        aside.file = *kept;
        where = QStringLiteral("It is kept with its reason in the file %1; the rows behind it are stored.").arg(*kept);
    } else {
        // Its line in the run's rows file is its only copy on a disk: that file stays when the rest is stored,
        // and the next start offers it again (adding only what is not stored).
        if (!pending_.front().filed)
            fileWaiting(run);
        RunRowsJournal &journal = journalOf(run);
        if (pending_.front().filed && !journal.file().isEmpty()) {
            journal.keepForNextStart();
            aside.file = journal.file();
            aside.inRowsFile = true;
            where = QStringLiteral("It could not be kept in a file of its own (%1), so the rows file %2 that holds it is kept "
                                   "for the next start, which offers it again; the rows behind it are stored.")
                        .arg(fileWhy, journal.file());
        } else {
            where = QStringLiteral("It could not be kept in a file either: %1. It is in memory only and lost when the program "
                                   "ends.")
                        .arg(journal.error().isEmpty() ? fileWhy : journal.error());
        }
    }
    leaveQueue();
    const QString text = QStringLiteral("A row of test DataID %1 that the database will never take is set aside (%2).\n%3")
                             .arg(run)
                             .arg(why, where);
    if (quiet_)
        qWarning("%s", qPrintable(text));
    else if (++aside.count == 1)
        dialogs_.notice(MsgKind::Error, text);
    else
        hooks_->repeatedFault(text, aside.count);
    runJobLeft(run);
}

void RunDataTaker::jobRefused(qint64 ticket, const QString &why)
{
    lastRefusal_ = why;
    const auto it = std::find_if(pending_.begin(), pending_.end(), [ticket](const Pending &p) { return p.ticket == ticket; });
    if (it == pending_.end())
        return;
    // The first refusal is shown, every later attempt counted in the status bar.
    const bool raw = std::holds_alternative<RawDataRow>(it->job.work);
    const bool pl = std::holds_alternative<PLDataRow>(it->job.work);
    if (raw || pl)
        reportDbError((raw ? QStringLiteral("Error Adding Raw Data Record:  qor_rawdata  ")
                           : QStringLiteral("Error Adding Power Law Data Record:  qor_powerlawdata  ")) +
                          why,
                      it->run);
    // Waiting now: into the file at once.
    fileWaitingJobs();
}

void RunDataTaker::fileWaiting(int run)
{
    std::vector<const RunJob *> fresh, all;
    for (Pending &p : pending_) {
        if (p.run != run)
            continue;
        all.push_back(&p.job);
        if (!p.filed)
            fresh.push_back(&p.job);
    }
    // Refused: those not in a file are tried again the next time (with the rest, whole, when no file is left).
    bool kept = true, anyFile = true;
    if (!fresh.empty()) {
        RunRowsJournal &journal = journalOf(run);
        kept = journal.append(fresh, all);
        anyFile = !journal.file().isEmpty();
    }
    // A row that has waited this long is counted as waiting for the database, once the append's answer says
    // where it is: in the file, or in memory only.
    bool changed = false;
    for (Pending &p : pending_) {
        if (p.run != run)
            continue;
        const bool filed = kept || !anyFile ? kept : p.filed;
        const bool waiting = p.waiting || p.isRow;
        if (filed != p.filed || waiting != p.waiting) {
            changed = changed || p.isRow;
            setState(p, waiting, filed);
        }
    }
    if (changed)
        waitingChanged();
}

RunRowsJournal &RunDataTaker::journalOf(int run)
{
    auto it = journals_.find(run);
    if (it == journals_.end())
        it = journals_.emplace(run, RunRowsJournal(run, database_, rowsFileFolders(), RunRowsJournal::fileName(run, clock_.now())))
                 .first;
    return it->second;
}

void RunDataTaker::fileWaitingJobs()
{
    std::vector<int> runs;
    for (const Pending &p : pending_)
        if (!p.filed && std::find(runs.begin(), runs.end(), p.run) == runs.end())
            runs.push_back(p.run);
    for (int run : runs)
        fileWaiting(run);
    if (!pending_.empty())
        fileTimer_.start();
}

void RunDataTaker::waitingChanged() { hooks_->rowsWaiting(waitingKept_, waitingInMemory_); }

QString RunDataTaker::inMemoryReason() const
{
    if (waitingInMemory_ == 0)
        return {};
    for (const auto &[run, journal] : journals_)
        if (journal.file().isEmpty() && !journal.error().isEmpty())
            return journal.error();
    return QStringLiteral("no folder takes the file");
}

std::optional<RunDataTaker::Unstored> RunDataTaker::finishStoring()
{
    unstored_.reset();
    const auto aside = setAside_.find(dataId_);
    if (pendingOf(dataId_) == 0 && aside == setAside_.end())
        return std::nullopt;
    fileWaiting(dataId_);
    Unstored u;
    u.reason = lastRefusal_;
    if (aside != setAside_.end()) {
        u.setAside = aside->second.points + aside->second.powerLawRows;
        u.points = aside->second.points;
        u.powerLawRows = aside->second.powerLawRows;
        u.staged = aside->second.staged;
        u.markPending = aside->second.markPending;
        u.setAsideFile = aside->second.file;
        u.setAsideInRowsFile = aside->second.inRowsFile;
        u.setAsideReason = aside->second.reason;
    }
    for (const Pending &p : pending_) {
        if (p.run != dataId_)
            continue;
        ++u.waiting;
        if (std::holds_alternative<RawDataRow>(p.job.work))
            ++u.points;
        else if (std::holds_alternative<PLDataRow>(p.job.work))
            ++u.powerLawRows;
        else if (std::holds_alternative<StagedMove>(p.job.work))
            u.staged = true;
        else
            u.markPending = true;
    }
    // Until they are moved, none of a Quick Steps run's points is in the run's tables.
    if (u.staged)
        u.points = int(pointsTaken_);
    const auto it = journals_.find(dataId_);
    if (it != journals_.end()) {
        u.file = it->second.file();
        u.fileError = it->second.error();
    }
    unstored_ = u;
    return u;
}

QStringList RunDataTaker::waitingFiles() const
{
    QStringList out;
    for (const auto &[run, journal] : journals_)
        if (pendingOf(run) > 0 && !journal.file().isEmpty())
            out << journal.file();
    return out;
}

QString RunDataTaker::keepWaitingForClose(int cancelAfterMs)
{
    fileTimer_.stop();
    for (const auto &[run, count] : pendingCount_)
        fileWaiting(run);
    // The jobs before those the writer still had are stored, though their news has not come in yet.
    const int left = writer_.stopCancelling(cancelAfterMs);
    deliverWriterNews();
    while (int(pending_.size()) > left)
        popFront();
    QStringList kept;
    for (auto it = journals_.begin(); it != journals_.end();) {
        const int run = it->first;
        if (pendingOf(run) == 0) {
            const QString file = it->second.file();
            if (!it->second.remove())
                kept << QStringLiteral("a row of test DataID %1 the database will never take, which could not be set aside, "
                                       "is kept in %2")
                            .arg(run)
                            .arg(file);
            it = journals_.erase(it);
            continue;
        }
        const QString what = countText(pendingOf(run), QStringLiteral("row or change"), QStringLiteral("rows or changes"));
        const bool one = pendingOf(run) == 1;
        kept << (it->second.file().isEmpty()
                     ? QStringLiteral("%1 of test DataID %2 could not be kept in a file (%3)").arg(what).arg(run).arg(it->second.error())
                     : QStringLiteral("%1 of test DataID %2 %3 kept in %4")
                           .arg(what)
                           .arg(run)
                           .arg(one ? QStringLiteral("is") : QStringLiteral("are"), it->second.file()));
        ++it;
    }
    if (kept.isEmpty())
        return {};
    return QStringLiteral("The database did not take every row and change of the tests before the program closed (%1): %2. "
                          "They are offered for storing in their test at the next start.")
        .arg(lastRefusal_.isEmpty() ? QStringLiteral("it did not answer in time") : lastRefusal_, kept.join(QStringLiteral("; ")));
}

std::vector<RunDataTaker::KeptFile> RunDataTaker::keptFiles() const
{
    if (!store_)
        return {};
    return takeKeptRowsFiles(rowsFileFolders(), database_, *store_);
}

bool RunDataTaker::storeKeptFile(KeptFile &kept, QString *why, QString *unreadableFile)
{
    if (journals_.count(kept.dataId)) {
        *why = QStringLiteral("rows of test DataID %1 are being stored now").arg(kept.dataId);
        return false;
    }
    const auto contents = kept.contentsToStore(database_, why, unreadableFile);
    if (!contents)
        return false;
    // The file, and its lock, go with the run's jobs until they are stored.
    RunRowsJournal &journal = journals_.emplace(contents->dataId, std::move(*kept.journal)).first->second;
    kept.journal.reset();
    if (contents->jobs.empty()) {
        journal.remove();
        journals_.erase(contents->dataId);
        return true;
    }
    for (const RunJob &job : contents->jobs) {
        queue(contents->dataId, job);
        pending_.back().filed = true;
    }
    return true;
}

QString RunDataTaker::unstoredText(const Unstored &u, qint64 pointsTaken)
{
    QString text;
    if (u.staged)
        text = QStringLiteral("The test's data were not all stored: the database did not take %1 of its %2 points into the "
                              "run's tables (they wait in the staging tables)")
                   .arg(u.points)
                   .arg(pointsTaken);
    else if (!u.pointsStored())
        text = QStringLiteral("The test's data were not all stored: the database did not take %1 of its %2 points")
                   .arg(u.points)
                   .arg(pointsTaken);
    else
        text = QStringLiteral("Every point of the test is stored, but the template's \"used\" mark is not");
    if (u.powerLawRows > 0)
        text += QStringLiteral(" and %1 power-law rows").arg(u.powerLawRows);
    text += QStringLiteral(" (%1).").arg(u.reason.isEmpty() ? QStringLiteral("the database has not answered yet") : u.reason);
    if (u.setAside > 0)
        text += QStringLiteral("\n%1 of them the database will never take (%2): they are set aside %3.")
                    .arg(u.setAside)
                    .arg(u.setAsideReason)
                    .arg(u.setAsideFile.isEmpty() ? QStringLiteral("and could not be kept in a file")
                         : u.setAsideInRowsFile
                             ? QStringLiteral("in the rows file %1, which is kept for the next start to offer again").arg(u.setAsideFile)
                             : QStringLiteral("with their reasons in the file %1").arg(u.setAsideFile));
    if (u.waiting == 0)
        return text;
    if (!u.file.isEmpty())
        text += QStringLiteral("\nWhat waits is kept in the file %1 and stored in the run as soon as the database takes it.")
                    .arg(u.file);
    else
        text += QStringLiteral("\nThey could not be kept in a file either: %1").arg(u.fileError);
    return text;
}

void RunDataTaker::addPowerLawPoint(const TPL_point &point)
{
    // Only readings that were stored with the motor turning (a point at rest, shear rate 0, would make
    // the section's fit fail) and within the torque range, and none once the run's last section is fitted.
    if (fitPoint_ && !lastSectionFitted_)
        pl_data_.push_back(point);
}

void RunDataTaker::calcPowerLaw()
{
    if (pl_data_.size() < 2) {
        fitReport_.dataError(minXMaxXText(qsizetype(pl_data_.size())));
        pl_data_.clear();
        return;
    }
    fitSection();
}

void RunDataTaker::fitSection()
{
    if (pl_data_.empty())
        return;
    if (pl_data_.size() < 2) {
        fitReport_.dataError(minXMaxXText(qsizetype(pl_data_.size())));
        pl_data_.clear();
        return;
    }
    double np = 0, kp = 0, cor = 0, avgt = 0;
    const bool fitted = PowerLawCalc(pl_data_, pl_mode_powerlaw, np, kp, cor, avgt, fitReport_);
    pl_data_.clear();
    if (fitted)
        storePowerLawRow(np, kp, cor, avgt);
}

void RunDataTaker::storePowerLawRow(double np, double kp, double cor, double avgt)
{
    PLDataRow row;
    row.DataID = dataId_;
    row.testtime = TimeInterval(st_.QkTestInfo.total_testtime, false, true, true);
    row.nprime = np;
    row.kprime = kp;
    row.correlation = cor;
    // The points carry the record's sample temperature, which is in degrees C already.
    row.avgtemp = avgt;
    row.CreateDate = clock_.now();
    row.disp_units = st_.pl_frame_units;
    storeRow(std::move(row));
}

void RunDataTaker::reportDbError(const QString &text, int run)
{
    // Shown once: a box for every record would bury the window while the run goes on.
    const int n = ++refusals_;
    if (n > 1) {
        hooks_->repeatedFault(text, n);
        return;
    }
    QString after;
    if (run == dataId_ && running_)
        after = QStringLiteral("The test goes on: its points are kept and stored as soon as the database takes them again.");
    else if (run == dataId_)
        after = QStringLiteral("The test's points are kept and stored as soon as the database takes them again.");
    else
        after = QStringLiteral("The rows of test DataID %1 stay in their file and are stored as soon as the database takes "
                               "them again.")
                    .arg(run);
    // Not a modal box: the run must not wait for somebody to read it.
    dialogs_.notice(MsgKind::Error, text + QLatin1Char('\n') + after);
}

} // namespace kv
