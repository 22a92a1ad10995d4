#pragma once
// Quick Steps templates: the step row shared by the editor, the storage and the running step list, the
// cell rules that keep a row consistent, and the step generator. Widget-free.
#include "core/globalvars.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace kv {

// Data modes of a step.
enum QuickStepDataMode { qs_single_point = 0, qs_data_interval = 1, qs_no_data = 2 };

// One step, its values as the grids hold them (numbers and times as texts, so what the operator typed is
// kept until it is stored or run).
struct QuickStep {
    int testid = 0;     // the template's id
    int stpindex = 0;   // 1-based position
    QString name;       // the template's name, repeated in every step
    QString rpm = QStringLiteral("0.0");
    QString srate = QStringLiteral("0.0");
    QString spd_time = QStringLiteral("0");        // seconds to speed (stored, not run)
    QString hold = QStringLiteral("00:00:05");     // "hh:mm:ss"
    bool temp_control = false;
    bool waitfor_temp = false;
    QString temperature = QStringLiteral("0.0");   // degrees C
    QString temp_ramp = QStringLiteral("0");       // bath ramp, whole minutes
    int datamode = qs_data_interval;
    QString interval = QStringLiteral("00:05");    // "mm:ss"
    bool powerlaw = false;

    // The values that make a step what it is (not its position, name or template).
    bool sameValues(const QuickStep &o) const;
};

// A template: one row of qor_QuickStepTemplate_list and its steps in order.
struct QuickStepsTemplate {
    int testid = 0;
    QString name;
    bool Show = true;
    bool Used = false;
    QDateTime CreateDate;
    QString CreatedBy;
    std::vector<QuickStep> steps;
};

// The captions of a step's values in both step grids, from "RPM" to "Power Law" (the editor's columns 2 to
// 12, the run's 4 to 14).
inline constexpr int qs_value_columns = 11;
extern const char *const qsStepValueCaptions[qs_value_columns];

// The longest template name (the name edits' limit).
inline constexpr int qs_name_limit = 20;
// The shortest hold and data interval a step may have, in seconds.
inline constexpr int qs_min_seconds = 5;

// "QS_" + now as "dd_mm_yy_hh:mm:ss": the name an edited run's template gets unless the operator types one.
QString defaultChangedTemplateName(const QDateTime &now);

// A new row: the defaults, the template's id and name, at position index.
QuickStep defaultStep(int index, int testid = 0, const QString &name = {});

// ---- cell rules (applied when an entry is done) ----
// Speed typed: empty is "0.0"; the shear rate follows through the geometry's shear-rate constant src.
void setStepRpm(QuickStep &s, const QString &text, double src);
// Shear rate typed: empty is "0.0"; the speed follows when src > 0 (with src 0 it is left as it is; an
// entry refuses it, shearRateEntryRefusal).
void setStepSrate(QuickStep &s, const QString &text, double src);
// Whole numbers (speed time, bath minutes) and the set point: empty is "0" (set point "0.0" in the
// editor, "0" in the run list: both read as 0).
QString emptyAsZero(const QString &text, const QString &zero = QStringLiteral("0"));
// A hold typed in its masked cell or written in a description, read by fields (timeByFields: "5:00" is five
// minutes, blanks of unfilled places are dropped): at least 5 s, written "hh:mm:ss". nullopt when it does not
// read as a time or does not fit the step's column.
std::optional<QString> holdRule(const QString &text);
// An interval: in a Data Interval step read the same way, at least 5 s, written "mm:ss"; in any other step
// "00:00" whatever was typed.
std::optional<QString> intervalRule(const QString &text, int datamode);
// A step's hold (hours) or interval as it is stored: read by fields and written back by fields, no minimum;
// nullopt when it does not read or does not fit its column.
std::optional<QString> storedStepTime(const QString &text, bool hours);
// Data mode chosen: Single Point clears the interval, Data Interval gives it 5 s when it had none, No Data
// clears the interval and the power law.
void setStepDataMode(QuickStep &s, int datamode);
// Check boxes: waiting for the set point implies controlling it; power law on a No Data step switches
// it to Data Interval with 5 s.
void setStepWait(QuickStep &s, bool on);
void setStepPowerLaw(QuickStep &s, bool on);

// A step's values by their place among qsStepValueCaptions (a grid's column less its first value column).
enum class StepValue { Rpm, Srate, SpeedTime, Hold, TempControl, Wait, Temperature, BathMinutes, DataMode, Interval, PowerLaw };

// What a step's values may be, the same wherever a step comes from (both grids, the check before save and
// run, descriptions, the generator): a speed of 0 to 1000 rpm (0 is an auto-zero) and the shear rate it
// gives (never more than its column holds), a set point of -20 to 260 degrees C, speed time and bath minutes whole numbers not below 0 that
// their columns hold.
inline constexpr double qs_max_rpm = 1000;
inline constexpr double qs_min_temperature = -20;
inline constexpr double qs_max_temperature = 260;
inline constexpr int qs_max_speed_time = 32767;
// Why the value v of the step cannot stand (a number or time that does not read, or one out of its range);
// nullopt when it can. Check boxes and the data mode are not looked at.
std::optional<QString> stepValueRefusal(const QuickStep &s, StepValue v);

// An entry done in the cell of a value (the cell rules above; a number may be typed in digits of any script,
// and is held in the C locale): false, and nothing changed, when the text does
// not read as that value, gives a value out of its range (a shear rate whose speed through src is, or any
// shear rate while src is 0), or the value is not a typed one (check boxes, the data mode). why, when given,
// gets the reason (shearRateEntryRefusal for a shear rate with src 0).
bool enterStepValue(QuickStep &s, StepValue v, const QString &text, double src, QString *why = nullptr);
// Why a speed shown in a grid (in the user's locale, or as a step holds it) is not one a step may hold
// ("\"5000\" is not a speed of 0 to 1000 rpm."); nullopt when it is.
std::optional<QString> speedRefusal(const QString &shown);
// Why a text typed in a column of a speeds grid (the Quick Test wizard's and the step generator's: 1 "RPM",
// 2 "Seconds", 3 "1/sec") cannot stand: the entry of that value into a step (enterStepValue), a shear rate
// through the bob's src. nullopt when it can.
std::optional<QString> speedsGridRefusal(int column, const QString &text, double src);
// A check box (TempControl, Wait, PowerLaw) set or cleared; false for any other value.
bool setStepCheck(QuickStep &s, StepValue v, bool on);

// Why these steps cannot be stored or run (a value stepValueRefusal refuses, a data mode out of range),
// naming the step; nullopt when they can.
std::optional<QString> stepsRefusal(const std::vector<QuickStep> &steps);

// ---- the step generator ----

// The generator panel's entries (the ramp record) and the two mix controls read beside it.
struct StepGeneratorEntries {
    TRampRec ramp;                         // numspds, numloops, dcoll, flags and the texts
    QString tmpttime = QStringLiteral("00:00:05"); // hold of the temperature step
    QString bathheatuptime = QStringLiteral("0");  // bath ramp minutes
    QString stptmpt = QStringLiteral("25");        // set point, degrees C
    bool mixTempControl = false;
    QString mixTemperature = QStringLiteral("25");
    // The panel's speeds: rpm, seconds, shear rate per row (numspds rows are used; missing or empty cells
    // are "0").
    struct Speed {
        QString rpm, seconds, srate;
    };
    std::vector<Speed> speeds;
};

// The panel's entries with the time rules applied (UpdateRampRec): holds of at least 5 s, a speed
// interval of at least 5 s, blanks removed from the numbers.
StepGeneratorEntries normalisedEntries(StepGeneratorEntries e);
// The rows of a template built from the entries (AutoQuickStepsTest): an optional temperature step, then
// for each ramp its speeds, an optional auto-zero step and an optional mix step.
std::vector<QuickStep> generateSteps(const StepGeneratorEntries &e, const QString &name);

} // namespace kv
