/*
 * Drives a four-page calibration wizard (welcome, low point, high point, completion) for one
 * channel: torque, temperature or pressure. At each point the channel's live ADC count is paired
 * with a reference value, and the two pairs give a linear scale and offset in the shared
 * calibration record. Finish copies that line into the shared edit copy of the memory record and
 * starts a confirmed memory write. The writer's finished signal is accepted only while writing_ is
 * set, and then either logs the event and closes the wizard or leaves Finish open for another try.
 * FormShow sets the channel's incal flag, and Finish or Cancel clears it.
 */
#include "service/calibration.h"

#include "core/eventlog.h"
#include "core/numtext.h"
#include "instrument/livedecode.h"

#include <QDate>

namespace kv {

namespace {

// Upper bounds for entered set points: psi for pressure and °C for temperature, matching
// setPointUnit.
constexpr double temperature_setpoint_max = 200.0;
constexpr double pressure_setpoint_max = 1200.0;
// Sub-categories of the event log: torque, temperature and pressure calibration.
constexpr int cal_log_category = 2;
constexpr int cal_log_subcategory[3] = {5, 6, 7};

const char *channelName(TCalTypes kind)
{
    switch (kind) {
    case TCalTypes::Torque: return "torque";
    case TCalTypes::Temperature: return "temperature";
    case TCalTypes::Pressure: return "pressure";
    }
    // Reached only for a value outside the enum, in which case the message names no channel.
    return "";
}

} // namespace

QString generalNumber(double v)
{
    // 15 significant digits in 'g' style, then the '.' is swapped for the locale's separator, so
    // 0.5 becomes "0,5" where localeDecimalPoint gives a comma.
    QString s = QString::number(v, 'g', 15);
    return s.replace(QLatin1Char('.'), localeDecimalPoint());
}

TCalibrationRec &calibrationRecord(SharedState &st, TCalTypes kind)
{
    // Torque is also the fallback for a value outside the enum, so a record is always returned.
    switch (kind) {
    case TCalTypes::Temperature: return st.TmptCal;
    case TCalTypes::Pressure: return st.PressCal;
    case TCalTypes::Torque: break;
    }
    return st.TorqueCal;
}

void setCalTypeFromTag(CalibrationModule &module, int tag)
{
    // Tags 1 to 3 map to the enum values 0 to 2; any other tag leaves CalType unchanged.
    if (tag >= 1 && tag <= 3)
        module.CalType = TCalTypes(tag - 1);
}

CalibrationWizard::CalibrationWizard(SharedState &st, Dialogs &dialogs, const Clock &clock,
                                     ConfirmedMemoryWrite &writer, CalibrationModule &module, QObject *parent)
    : QObject(parent), st_(st), dialogs_(dialogs), clock_(clock), writer_(writer), module_(module)
{
    // Finished signals that arrive while this wizard has no write in progress are ignored.
    connect(&writer_, &ConfirmedMemoryWrite::finished, this, [this](bool confirmed) {
        if (writing_)
            writeFinished(confirmed);
    });
}

void CalibrationWizard::FormShow()
{
    // Resetting outcome and status lets a wizard reused after Cancel or a store start over at the
    // welcome page.
    outcome_ = Outcome::Open;
    status_.clear();
    setPage(Welcome);
    calibrationRecord(st_, kind()).incal = true;
}

QString CalibrationWizard::subtitle(Page page) const
{
    if (page == Completion)
        return QStringLiteral("Calibration Complete!");
    // calheader[0] is the welcome text, so channel titles start at index 1.
    return QString::fromUtf8(calheader[int(kind()) + 1]);
}

QString CalibrationWizard::body(Page page) const
{
    switch (page) {
    case Welcome: return QString::fromUtf8(calheader[0]);
    // caltext holds two entries per channel, low then high, starting at index 1.
    case LowPoint: return QString::fromUtf8(caltext[2 * int(kind()) + 1]);
    case HighPoint: return QString::fromUtf8(caltext[2 * int(kind()) + 2]);
    case Completion: return QStringLiteral("Calibration Complete!  Click Finish to accept/save the calibration values.");
    }
    return {};
}

double CalibrationWizard::setPointMaximum() const
{
    return kind() == TCalTypes::Pressure ? pressure_setpoint_max : temperature_setpoint_max;
}

QString CalibrationWizard::setPointUnit() const
{
    return kind() == TCalTypes::Pressure ? QStringLiteral("psi") : QStringLiteral("°C");
}

// Clamped to 0..setPointMaximum, so 250 entered for temperature becomes 200.
void CalibrationWizard::setLowSetPoint(double v) { low_ = qBound(0.0, v, setPointMaximum()); }

void CalibrationWizard::setHighSetPoint(double v) { high_ = qBound(0.0, v, setPointMaximum()); }

// A channel's count sits at its enum value plus one in liveadc.
quint16 CalibrationWizard::liveCount() const { return st_.liveadc[int(kind()) + 1]; }

QString CalibrationWizard::liveReading() const
{
    const quint16 count = liveCount();
    auto fixed = [](double v, int decimals) {
        return QString::number(v, 'f', decimals).replace(QLatin1Char('.'), localeDecimalPoint());
    };
    QString value;
    switch (kind()) {
    // livedata uses its own indices: 1, 3 and 4 for torque, temperature and pressure.
    case TCalTypes::Torque: value = fixed(st_.livedata[1], 1) + QStringLiteral(" %"); break;
    case TCalTypes::Temperature: value = fixed(st_.livedata[3], 2) + QStringLiteral(" °C"); break;
    case TCalTypes::Pressure: value = fixed(st_.livedata[4], 1) + QStringLiteral(" psi"); break;
    }
    return QStringLiteral("count %1 = %2").arg(count).arg(value);
}

QStringList CalibrationWizard::resultLines() const
{
    return {QStringLiteral("r1 = ") + generalNumber(module_.r1), QStringLiteral("r2 = ") + generalNumber(module_.r2),
            QStringLiteral("adc1 = ") + QString::number(adc1), QStringLiteral("adc2 = ") + QString::number(adc2)};
}

double CalibrationWizard::reference(Page point) const
{
    const bool low = point == LowPoint;
    switch (kind()) {
    case TCalTypes::Torque: return low ? torque_cal_low : torque_cal_high;
    // Torque uses fixed references. The entered temperature set point goes through DegCToOhms as a
    // float. Pressure uses the entered psi as it is.
    case TCalTypes::Temperature: return double(DegCToOhms(float(low ? low_ : high_)));
    case TCalTypes::Pressure: return low ? low_ : high_;
    }
    return 0;
}

bool CalibrationWizard::usable(quint16 count, bool high)
{
    if (count == no_reading_count) {
        dialogs_.warning(QStringLiteral("The instrument gives no %1 reading (count 65535). Check the instrument and "
                                        "the calibration source, then click Next again.")
                             .arg(QLatin1String(channelName(kind()))));
        return false;
    }
    // Equal counts would make the divisor in CalcLinearCalibration zero, so the high point is
    // refused.
    if (high && count == adc1) {
        dialogs_.warning(QStringLiteral("The low and the high point gave the same %1 count (%2), so no calibration "
                                        "line follows from them. Check the calibration source, then click Next "
                                        "again.")
                             .arg(QLatin1String(channelName(kind())))
                             .arg(count));
        return false;
    }
    return true;
}

bool CalibrationWizard::WizPage1NextButtonClick()
{
    const quint16 count = liveCount();
    if (!usable(count, false))
        return false;
    // r1 and adc1 change only after the count passes, so a refused click leaves the previous pair
    // in place.
    module_.r1 = reference(LowPoint);
    adc1 = count;
    return true;
}

bool CalibrationWizard::WizPage2NextButtonClick()
{
    const quint16 count = liveCount();
    if (!usable(count, true))
        return false;
    module_.r2 = reference(HighPoint);
    adc2 = count;
    // The line is computed as soon as both points are taken, before the completion page shows.
    CalcLinearCalibration();
    return true;
}

void CalibrationWizard::CalcLinearCalibration()
{
    TCalibrationRec &rec = calibrationRecord(st_, kind());
    // The counts' difference is signed: a high count below the low one gives a negative scale.
    rec.scale = (module_.r2 - module_.r1) / double(int(adc2) - int(adc1));
    // With r1 = 0, r2 = 100, adc1 = 1000 and adc2 = 3000, the scale is 100 / 2000 = 0.05 and the
    // offset is 0 - 0.05 * 1000 = -50, so a count of 2000 reads 50.
    rec.offset = module_.r1 - rec.scale * adc1;
}

bool CalibrationWizard::next()
{
    // While a write is pending, or after the wizard has closed, navigation does nothing.
    if (writing() || outcome_ != Outcome::Open)
        return false;
    switch (page_) {
    case Welcome: setPage(LowPoint); return true;
    case LowPoint:
        if (!WizPage1NextButtonClick())
            return false;
        setPage(HighPoint);
        return true;
    case HighPoint:
        if (!WizPage2NextButtonClick())
            return false;
        // Drops any message from an earlier refused Finish before the completion page shows again.
        status_.clear();
        setPage(Completion);
        return true;
    case Completion: return false;
    }
    return false;
}

void CalibrationWizard::back()
{
    if (writing() || outcome_ != Outcome::Open || page_ == Welcome)
        return;
    // Page values are consecutive, so subtracting one goes back one page.
    setPage(Page(int(page_) - 1));
}

void CalibrationWizard::CalWizardCancelButtonClick()
{
    if (writing() || outcome_ != Outcome::Open)
        return;
    st_.TorqueCal.incal = false;
    st_.TmptCal.incal = false;
    st_.PressCal.incal = false;
    outcome_ = Outcome::Cancelled;
    emit closed();
}

void CalibrationWizard::FinishButtonClick()
{
    if (writing() || outcome_ != Outcome::Open || page_ != Completion)
        return;
    // A refused policy check stores nothing and leaves the wizard open on the completion page.
    if (!permitted(policyCheck)) {
        status_ = QStringLiteral("The calibration was not stored in the instrument.");
        emit writingChanged();
        return;
    }
    TCalibrationRec &rec = calibrationRecord(st_, kind());
    // The record leaves calibration before the write starts; a refused or failed write does not
    // set it again.
    rec.incal = false;
    TMemRec &m = st_.nextMemRec;
    // Kept so that a refused start can put the edit copy back as it was.
    const TMemRec before = m;
    // Stored as eight-digit year, month and day text.
    m.CalDate = clock_.now().date().toString(QStringLiteral("yyyyMMdd"));
    // The record's doubles are narrowed to float before they go into the memory record.
    const float scale = float(rec.scale), offset = float(rec.offset);
    switch (kind()) {
    case TCalTypes::Torque: m.TqScale = scale; m.TqOff = offset; break;
    case TCalTypes::Temperature: m.RTDScale = scale; m.RTDOff = offset; break;
    case TCalTypes::Pressure: m.PSIscale = scale; m.PSIOff = offset; break;
    }
    status_.clear();
    // Set before start, so a finished signal that arrives from within start is not ignored.
    writing_ = true;
    if (!writer_.start()) {
        // Refused: the edit copy must not carry a calibration into some later write.
        m = before;
        writing_ = false;
        status_ = QStringLiteral("The calibration was not stored in the instrument.");
    }
    emit writingChanged();
}

void CalibrationWizard::writeFinished(bool confirmed)
{
    writing_ = false;
    if (!confirmed) {
        // The link has reported the failure and set the edit copy back; Finish may be tried again.
        status_ = QStringLiteral("The calibration was not stored in the instrument.");
        emit writingChanged();
        return;
    }
    // The calibration is in the instrument whether or not the event log can be written.
    QString why;
    // resultLines().at(3) is the "adc2 = ..." line, so the log entry names the high point's count.
    if (!AddLogEntry(st_, clock_, QStringLiteral("Calibration Complete: ") + resultLines().at(3), cal_log_category,
                     cal_log_subcategory[int(kind())], &why))
        qWarning("The event log %s could not be written: %s", qPrintable(st_.com_app_data_path + EventLogFileName),
                 qPrintable(why));
    outcome_ = Outcome::Stored;
    emit writingChanged();
    emit closed();
}

void CalibrationWizard::setPage(Page page)
{
    page_ = page;
    emit pageChanged(int(page));
}

} // namespace kv
