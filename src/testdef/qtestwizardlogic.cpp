/*
 * Turns the Quick Test wizard's typed entries into checked values and a stored template. Speed and
 * shear rate are coupled through the bob's constant src. Hold times and data intervals are clamped
 * to at least wizard_min_seconds, and ramp and total times are summed from shown texts. The speed
 * grid and name are checked before templateFromWizard builds the QuickTestTemplate. Refusals come
 * back as message texts, with nullopt meaning the entries may go on.
 */
#include "testdef/qtestwizardlogic.h"

#include "core/globalvars.h"
#include "core/numtext.h"
#include "testdef/qsteps.h"

#include <QLocale>

#include <algorithm>
#include <climits>
#include <cmath>

namespace kv {

const QStringList testsubtitles = {
    QStringLiteral("Quickly Create API Tests"),
    QStringLiteral("Enter Ramp Speeds And The Time At Each Speed"),
    QStringLiteral("Enter The Mix Step Speed, Duration and Data Interval"),
    QStringLiteral("Enter Temperature Setpoint, Ramp Time to Temperature and Start Condition"),
    QStringLiteral("Enter Data Collection Options"),
    QStringLiteral("Enter the Number of Times to Run the Ramp"),
};
const QStringList collabels = {QStringLiteral("RPM"), QStringLiteral("Seconds"), QStringLiteral("1/sec")};
const QString wizard_title = QStringLiteral("Kelvora Test Wizard");
const QString wizard_welcome = QStringLiteral(
    "Welcome to the Kelvora Test Wizard.  This wizard will help you quickly create an API Test, including multiple "
    "speeds, a mix step, temperature control and power law calculations.  Please click Next to continue.");

// Rounds to precision significant digits first, then formats. Example: v = 1234.567 with precision
// 5 gives log10 of about 3.09, so digits = 4 and scale = 10, and v becomes 1234.6, shown with 3
// decimals as 1234.600. Zero, infinities and NaN skip the rounding, since log10 of 0 is not
// finite.
QString fixedText(double v, int precision, int decimals)
{
    if (v != 0 && std::isfinite(v)) {
        const int digits = int(std::floor(std::log10(std::fabs(v)))) + 1;
        const double scale = std::pow(10.0, precision - digits);
        v = std::round(v * scale) / scale;
    }
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc.toString(v, 'f', decimals);
}

// Example: 100 rpm with src 1.7 gives 170, shown as 170.000.
QString rpmToShearRateText(double rpm, double src) { return fixedText(rpm * src, 5, 3); }

std::optional<QString> shearRateToRpmText(double rate, double src)
{
    // The negated test also refuses a NaN src, so no division by zero or by a negative constant
    // yields a speed.
    if (!(src > 0))
        return std::nullopt;
    return fixedText(rate / src, 5, 1);
}

std::optional<QString> shearRateEntryRefusal(double src)
{
    if (src > 0)
        return std::nullopt;
    return QStringLiteral("The bob's shear-rate constant is 0: a shear rate gives no speed. Type the speed (rpm) instead.");
}

// Spaces are stripped before parsing, so a number shown with blanks still reads.
std::optional<double> enteredNumber(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char(' '));
    return parseShownNumber(t);
}

QString hoursText(int seconds) { return TimeInterval(seconds, false, false, true); }

// A box's text that does not read (its mask keeps it to digits) counts as 0 s, and so as the minimum.
QString ValidateDataInt_holdtime(const QString &text)
{
    return timeByFields(text, true, wizard_min_seconds, INT_MAX).value_or(hoursText(wizard_min_seconds));
}

QString ValidateDataInt(const QString &text)
{
    // Same bounds as the hold time, but the false flag and the fallback drop the hours field,
    // matching the mm:ss interval boxes.
    return timeByFields(text, false, wizard_min_seconds, INT_MAX).value_or(TimeInterval(wizard_min_seconds, false, false, false));
}

int CalcLoopTime(const QString &holdtime, int numspeeds, const QString &mixduration)
{
    // Example: a hold of 00:00:10 with 4 speeds and a mix of 00:01:00 gives 10 x 4 + 60 = 100 s.
    return ReverseTime(holdtime, true) * numspeeds + ReverseTime(mixduration, true);
}

// The ramp time is read back from its shown text. For example, 00:01:40 and 3 ramps give 300 s.
QString totalTimeText(const QString &rampTime, int count) { return hoursText(ReverseTime(rampTime, true) * count); }

bool ValidateRampSpeeds(const std::vector<SpeedCells> &rows)
{
    if (rows.empty())
        return false;
    for (const SpeedCells &r : rows)
        if (!enteredNumber(r.rpm) || !enteredNumber(r.rate))
            return false;
    return true;
}

std::optional<QString> rampSpeedsRefusal(const std::vector<SpeedCells> &rows)
{
    // Unreadable cells are reported first, with the general text. After that, the first row whose
    // rpm speedRefusal refuses gives its words; the shear rate is only required to read.
    if (!ValidateRampSpeeds(rows))
        return invalid_speeds_text;
    for (const SpeedCells &r : rows)
        if (const auto why = speedRefusal(r.rpm))
            return why;
    return std::nullopt;
}

// A number that does not read is stored as 0 rather than failing, so wizardRefusal has to pass
// before this is called.
QuickTestTemplate templateFromWizard(const WizardEntries &e, const QDateTime &now, const QString &user)
{
    QuickTestTemplate t;
    t.name = e.name.trimmed();
    t.holdtime = e.holdtime;
    t.dotemp = e.dotmpt ? 1 : 0;
    t.temperature = enteredNumber(e.temperature).value_or(0);
    t.tempramptime = int(enteredNumber(e.tmptramp).value_or(0));
    t.waitfortemp = e.waittmpt ? 1 : 0;
    t.temprpm = enteredNumber(e.tmptrpm).value_or(0);
    t.tempinterval = e.tmptinterval;
    t.mixstep = e.domix ? 1 : 0;
    // Without a mix step its speed and duration are stored as the unticked box leaves them.
    t.mixrpm = e.domix ? enteredNumber(e.mixrpm).value_or(0) : 0;
    t.mixtime = e.domix ? e.mixduration : QStringLiteral("00:00:00");
    t.mixinterval = e.mixinterval;
    t.datamode = e.datamode;
    t.rampdataint = e.dataint;
    t.powerlaw = e.powerlaw ? 1 : 0;
    t.numramps = e.ramps;
    t.CreateDate = now;
    t.CreatedBy = user;
    // Speeds are numbered from 1 in row order, and the int cast truncates seconds to whole
    // numbers.
    int i = 0;
    for (const SpeedCells &c : e.speeds)
        t.speeds.push_back({++i, enteredNumber(c.rpm).value_or(0), int(enteredNumber(c.seconds).value_or(0)),
                            enteredNumber(c.rate).value_or(0)});
    t.numspeeds = int(t.speeds.size());
    return t;
}

std::optional<QString> wizardRefusal(const WizardEntries &e)
{
    // The name is trimmed before both checks, as in templateFromWizard. Blanks around it therefore
    // neither count toward wizard_name_limit nor let an empty name pass.
    if (e.name.trimmed().isEmpty())
        return QStringLiteral("Enter a name for the test template.");
    if (e.name.trimmed().size() > wizard_name_limit)
        return QStringLiteral("The template name may have at most 20 characters.");
    return rampSpeedsRefusal(e.speeds);
}

} // namespace kv
