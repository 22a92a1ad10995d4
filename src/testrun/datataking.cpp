#include "testrun/datataking.h"

#include "core/clock.h"
#include "core/datalibs.h"
#include "core/dialogs.h"
#include "core/livetemperatures.h"
#include "core/sharedstate.h"
#include "datastore/dialect.h"

#include <cmath>
#include "testrun/runhooks.h"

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
    fitPoint_ = false;
    lastSectionFitted_ = false;
    faults_.clear();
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
    if (!store_) {
        reportDbError(RowKind::Raw, QStringLiteral("Error Adding Raw Data Record:  qor_rawdata  no database is connected"));
        return;
    }
    try {
        const RawDataRow stored = store_->addRawRow(tables_, row);
        ++rawRows_;
        fitPoint_ = live[2] > 0 && !overRange;
        hooks_->rawRowStored(stored);
    } catch (const DbError &e) {
        reportDbError(RowKind::Raw, QStringLiteral("Error Adding Raw Data Record:  qor_rawdata  ") + e.text());
    }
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
    if (!store_) {
        reportDbError(RowKind::PowerLaw,
                      QStringLiteral("Error Adding Power Law Data Record:  qor_powerlawdata  no database is connected"));
        return;
    }
    try {
        hooks_->plRowStored(store_->addPLRow(tables_, row));
    } catch (const DbError &e) {
        reportDbError(RowKind::PowerLaw, QStringLiteral("Error Adding Power Law Data Record:  qor_powerlawdata  ") + e.text());
    }
}

void RunDataTaker::reportDbError(RowKind kind, const QString &text)
{
    // Shown once: a box for every record would bury the window while the run goes on.
    const int n = ++faults_[int(kind)];
    if (n == 1)
        dialogs_.error(text);
    else
        hooks_->repeatedFault(text, n);
}

} // namespace kv
