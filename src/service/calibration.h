#pragma once
// The calibration wizard's logic: one of the instrument's three measuring channels (torque, sample
// temperature, pressure) calibrated from two reference points. At each point the channel's raw count is
// taken from the latest live record; the line through the two points gives a scale and an offset, which
// Finish puts into the edit copy nextMemRec with today's date and writes to the instrument. The window
// (calibrationwizardview.h) shows the pages and forwards the buttons.
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/formpolicy.h"
#include "core/sharedstate.h"
#include "service/memorywrite.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

namespace kv {

enum class TCalTypes { Torque = 0, Temperature = 1, Pressure = 2 };

// What lives for the whole run, between showings of the wizard: the kind for the next showing and the
// reference values of the last calibration.
struct CalibrationModule {
    TCalTypes CalType = TCalTypes::Torque;
    double r1 = 0;
    double r2 = 0;
};

inline constexpr const char *calheader[4] = {
    "Welcome to the VKT Calibration Wizard.  Click Next when you are ready to start the calibration.",
    "Torque Calibration", "Temperature Calibration", "Pressure Calibration"};
// [1]..[6]: low and high point of each kind ([0] unused).
inline constexpr const char *caltext[7] = {
    "",
    "Remove the cup and bob from the VKT. Click the Next button when the torque settles.",
    "Attach the weighted calibration device (default of 32 grams).  Click the Next button when the torque settles.",
    "Set the temperature calibration source to your low calibration temperature (25ºC recommended). Click Next when "
    "temperature has stabilized.",
    "Set the temperature calibration source to your high calibration temperature (200ºC recommended). Click Next "
    "when the temperature has stablized.",
    "Set the pressure calibration source to your low calibration pressure (100 psi recommended). Click Next when the "
    "pressure has stablized.",
    "Set the pressure calibration source to your high calibration pressure (900 psi recommended).Click Next when the "
    "pressure has stabilized."};

inline constexpr const char *cal_wizard_title = "VKT Calibration Wizard";
inline constexpr double torque_cal_low = 0.0;
inline constexpr double torque_cal_high = 92.5;
// A count the converter gives when it has no reading.
inline constexpr quint16 no_reading_count = 0xFFFF;

// The record of a kind (TorqueCal, TmptCal, PressCal).
TCalibrationRec &calibrationRecord(SharedState &st, TCalTypes kind);
// The tag of a Calibrate button: 1 torque, 2 temperature, 3 pressure; other tags leave `kind` unchanged.
void setCalTypeFromTag(CalibrationModule &module, int tag);

class CalibrationWizard : public QObject {
    Q_OBJECT
public:
    enum Page { Welcome = 0, LowPoint, HighPoint, Completion };
    enum class Outcome { Open, Cancelled, Stored };

    CalibrationWizard(SharedState &st, Dialogs &dialogs, const Clock &clock, ConfirmedMemoryWrite &writer,
                      CalibrationModule &module, QObject *parent = nullptr);

    // Opens on the welcome page; the record of the kind is marked in calibration.
    void FormShow();

    TCalTypes kind() const { return module_.CalType; }
    Page page() const { return page_; }
    Outcome outcome() const { return outcome_; }
    // A write is out and its confirmation awaited: no button acts.
    bool writing() const { return writer_.busy() && writing_; }

    // ---- what the pages show ----
    QString subtitle(Page page) const;
    QString body(Page page) const;
    // The set-point entries exist for temperature (degrees C) and pressure (psi).
    bool setPointsVisible() const { return kind() != TCalTypes::Torque; }
    double setPointMaximum() const;
    QString setPointUnit() const;
    // Entries, kept within 0 .. setPointMaximum().
    double lowSetPoint() const { return low_; }
    double highSetPoint() const { return high_; }
    void setLowSetPoint(double v);
    void setHighSetPoint(double v);
    // The channel's count and value in the latest live record ("count 1000 = 0.0 %").
    QString liveReading() const;
    quint16 liveCount() const;
    // "r1 = ...", "r2 = ...", "adc1 = ...", "adc2 = ..." (numbers in the general format).
    QStringList resultLines() const;
    // Why the last Finish did not store the calibration (empty otherwise).
    QString status() const { return status_; }

    quint16 adc1 = 0;
    quint16 adc2 = 0;
    // Asked by Finish before the calibration is written.
    PolicyCheck policyCheck;

    // ---- buttons ----
    // Next on the current page; false when the wizard stays where it is.
    bool next();
    // Back on the current page.
    void back();
    // The low and the high point; false (with a message) when the count cannot be used.
    bool WizPage1NextButtonClick();
    bool WizPage2NextButtonClick();
    // Cancel (first three pages) and the close box: nothing is written.
    void CalWizardCancelButtonClick();
    // Finish: the calibration goes to the instrument; the wizard closes once the instrument confirms it.
    // Nothing is written when the user may not calibrate now (policyCheck).
    void FinishButtonClick();
    // The line through the two points into the kind's record.
    void CalcLinearCalibration();

signals:
    void pageChanged(int page);
    // The wizard is done: Cancelled or Stored.
    void closed();
    // The write is out, or its outcome arrived (writing() tells which).
    void writingChanged();

private:
    double reference(Page point) const;
    bool usable(quint16 count, bool high);
    void setPage(Page page);
    void writeFinished(bool confirmed);

    SharedState &st_;
    Dialogs &dialogs_;
    const Clock &clock_;
    ConfirmedMemoryWrite &writer_;
    CalibrationModule &module_;
    Page page_ = Welcome;
    Outcome outcome_ = Outcome::Open;
    double low_ = 0;
    double high_ = 0;
    bool writing_ = false;
    QString status_;
};

// The general number format (up to 15 significant digits) with the user's decimal separator.
QString generalNumber(double v);

} // namespace kv
