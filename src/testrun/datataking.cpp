#include "testrun/datataking.h"

#include "core/clock.h"
#include "core/datalibs.h"
#include "core/dialogs.h"
#include "core/livetemperatures.h"
#include "core/sharedstate.h"
#include "datastore/dialect.h"
#include "testrun/runhooks.h"

#include <QDir>
#include <QStandardPaths>

#include <cmath>

namespace kv {

namespace {

RunWindowHooks &noHooks()
{
    static RunWindowHooks none;
    return none;
}

} // namespace

RunDataTaker::RunDataTaker(SharedState &st, const Clock &clock, Dialogs &dialogs, FitReport &fitReport)
    : st_(st), clock_(clock), dialogs_(dialogs), fitReport_(fitReport), hooks_(&noHooks())
{
}

void RunDataTaker::setWindowHooks(RunWindowHooks *hooks) { hooks_ = hooks ? hooks : &noHooks(); }

void RunDataTaker::beginRun(int dataId, RunTables tables)
{
    dataId_ = dataId;
    tables_ = tables;
    pl_data_.clear();
    records_ = 0;
    rawRows_ = 0;
    pointsTaken_ = 0;
    kept_.clear();
    lastRefusal_.clear();
    unstored_.reset();
    fitPoint_ = false;
    lastSectionFitted_ = false;
    refusals_ = 0;
}

void RunDataTaker::endRun() { pl_data_.clear(); }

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
    // Rows kept while the database refused them go as soon as it takes rows again, before any new one.
    flushKept();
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
    storeRow(std::move(row));
}

void RunDataTaker::storeRow(RunRow row)
{
    flushKept();
    if (kept_.empty() && writeRow(row))
        return;
    // Each point not stored counts: the first is shown, the others counted in the status bar.
    const bool raw = std::holds_alternative<RawDataRow>(row);
    reportDbError((raw ? QStringLiteral("Error Adding Raw Data Record:  qor_rawdata  ")
                       : QStringLiteral("Error Adding Power Law Data Record:  qor_powerlawdata  ")) +
                      lastRefusal_);
    kept_.push_back(std::move(row));
    keptChanged();
}

bool RunDataTaker::writeRow(const RunRow &row)
{
    const bool raw = std::holds_alternative<RawDataRow>(row);
    QString why;
    if (!store_) {
        why = QStringLiteral("no database is connected");
    } else {
        try {
            if (raw) {
                const RawDataRow stored = store_->addRawRow(tables_, std::get<RawDataRow>(row));
                ++rawRows_;
                hooks_->rawRowStored(stored);
            } else {
                hooks_->plRowStored(store_->addPLRow(tables_, std::get<PLDataRow>(row)));
            }
            return true;
        } catch (const DbError &e) {
            why = e.text();
        }
    }
    lastRefusal_ = why;
    // A lost connection is brought back meanwhile; the row is tried again when the database takes rows.
    if (recovery_)
        recovery_->writeFailed();
    return false;
}

void RunDataTaker::flushKept()
{
    if (kept_.empty() || (recovery_ && !recovery_->writable()))
        return;
    const size_t before = kept_.size();
    while (!kept_.empty() && writeRow(kept_.front()))
        kept_.pop_front();
    if (kept_.size() != before)
        keptChanged();
}

void RunDataTaker::keptChanged() { hooks_->rowsWaiting(int(kept_.size())); }

std::optional<RunDataTaker::Unstored> RunDataTaker::finishStoring()
{
    if (kept_.empty())
        return std::nullopt;
    if (recovery_)
        recovery_->lastChance();
    flushKept();
    if (kept_.empty())
        return std::nullopt;
    Unstored u;
    u.reason = lastRefusal_;
    for (const RunRow &r : kept_)
        ++(std::holds_alternative<RawDataRow>(r) ? u.points : u.powerLawRows);
    const std::vector<RunRow> rows(kept_.begin(), kept_.end());
    const QString name = QStringLiteral("unstored_run_%1_%2.csv")
                             .arg(dataId_)
                             .arg(clock_.now().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString note = QStringLiteral("Rows of run DataID %1 that the database did not take (%2)").arg(dataId_).arg(u.reason);
    // The data folder first; when its disk is the full one, the user's documents, then the temporary folder.
    QStringList folders{st_.All_user_doc_data_path, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                        QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        const QString file = QDir(folder).filePath(name);
        QString why;
        if (saveRunRowsFile(file, note, rows, &why)) {
            u.file = QDir::toNativeSeparators(file);
            u.fileError.clear();
            break;
        }
        if (u.fileError.isEmpty())
            u.fileError = QDir::toNativeSeparators(file) + QStringLiteral(": ") + why;
    }
    kept_.clear();
    keptChanged();
    unstored_ = u;
    return u;
}

QString RunDataTaker::unstoredText(const Unstored &u, qint64 pointsTaken)
{
    QString text = QStringLiteral("The test's data were not all stored: the database did not take %1 of its %2 points")
                       .arg(u.points)
                       .arg(pointsTaken);
    if (u.powerLawRows > 0)
        text += QStringLiteral(" and %1 power-law rows").arg(u.powerLawRows);
    text += QStringLiteral(" (%1).").arg(u.reason);
    if (!u.file.isEmpty())
        text += QStringLiteral("\nThey are kept in the file %1.").arg(u.file);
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

void RunDataTaker::reportDbError(const QString &text)
{
    // Shown once: a box for every record would bury the window while the run goes on.
    const int n = ++refusals_;
    if (n == 1)
        dialogs_.error(text + QStringLiteral("\nThe test goes on: its points are kept and stored as soon as the database "
                                             "takes them again."));
    else
        hooks_->repeatedFault(text, n);
}

} // namespace kv
