#pragma once
// The Quick Test wizard's rules, apart from its window: speed and shear-rate coupling, the minimum hold
// time and data intervals, the ramp and total times, the speed grid check, and the template it stores.
#include "testdef/qtesttemplate.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kv {

class Clock;

inline constexpr int wizard_min_seconds = 5;
inline constexpr int wizard_max_speeds = 100;
inline constexpr int wizard_max_ramps = 2000;
inline constexpr int wizard_name_limit = 20;

extern const QStringList testsubtitles; // six page subtitles
extern const QStringList collabels;     // "RPM", "Seconds", "1/sec"
extern const QString wizard_title;      // "Kelvora Test Wizard"
extern const QString wizard_welcome;

// v in fixed notation rounded to `precision` significant digits and shown with `decimals` decimals, in the
// user's locale without group separators.
QString fixedText(double v, int precision, int decimals);
// The shear rate of an rpm (rpm x src), precision 5, 3 decimals.
QString rpmToShearRateText(double rpm, double src);
// The rpm of a shear rate (rate / src), precision 5, 1 decimal; nullopt when src is not above 0.
std::optional<QString> shearRateToRpmText(double rate, double src);
// Why a shear rate cannot be typed with the bob's shear-rate constant src: with none (0: a bob without one,
// or no bob) a shear rate gives no speed. nullopt when it can.
std::optional<QString> shearRateEntryRefusal(double src);
// A number typed in a box or written there by fixedText, blanks ignored ("." or ",", or the locale's own
// digits and separator); nullopt when it does not read.
std::optional<double> enteredNumber(const QString &text);

// The hold time ("hh:mm:ss"): below 5 s it becomes "00:00:05"; otherwise the same time as "hh:mm:ss".
QString ValidateDataInt_holdtime(const QString &text);
// A data interval ("mm:ss"): below 5 s it becomes "00:05"; otherwise the same time as "mm:ss".
QString ValidateDataInt(const QString &text);
// Ramp time in seconds: hold time x number of speeds + mix duration.
int CalcLoopTime(const QString &holdtime, int numspeeds, const QString &mixduration);
// Seconds as "hh:mm:ss".
QString hoursText(int seconds);
// The total of count ramps, as "hh:mm:ss", from the ramp time shown.
QString totalTimeText(const QString &rampTime, int count);

// One row of the wizard's speed grid as typed.
struct SpeedCells {
    QString rpm;
    QString seconds;
    QString rate;
};
// Every row has an rpm and a shear rate that read as numbers (the seconds may be empty).
bool ValidateRampSpeeds(const std::vector<SpeedCells> &rows);
inline const QString invalid_speeds_text = QStringLiteral("One or more of the cells in the ramp speeds grid is invalid.");
// Why the rows cannot make a template's speeds: a cell that does not read (invalid_speeds_text), or a speed
// no step may hold, in the words its cell gives (speedRefusal); nullopt when they can.
std::optional<QString> rampSpeedsRefusal(const std::vector<SpeedCells> &rows);

// What the seven pages hold when Finish is pressed (texts as shown).
struct WizardEntries {
    QString name;
    QString holdtime = QStringLiteral("00:00:05");
    std::vector<SpeedCells> speeds;
    bool domix = false;
    QString mixrpm;
    QString mixduration = QStringLiteral("00:00:00");
    QString mixinterval = QStringLiteral("00:05");
    bool dotmpt = false;
    QString temperature = QStringLiteral("25.0");
    QString tmptramp;
    bool waittmpt = false;
    QString tmptrpm;
    QString tmptinterval = QStringLiteral("00:05");
    int datamode = 1;
    QString dataint = QStringLiteral("00:05");
    bool powerlaw = false;
    int ramps = 1;
};

// The template the wizard stores.
QuickTestTemplate templateFromWizard(const WizardEntries &e, const QDateTime &now, const QString &user);

// Why the entries cannot be stored as a template (empty name, name too long, speeds rampSpeedsRefusal
// refuses); nullopt when they can.
std::optional<QString> wizardRefusal(const WizardEntries &e);

} // namespace kv
