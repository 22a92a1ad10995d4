/*
 * Turns stored run values into report columns. Test time text is parsed into seconds, rounded, and
 * formatted, each step building on the one before. Temperatures are converted, power-law
 * viscosities computed at the state's four shear rates, and the graph's SQL built from axis codes
 * through a fixed table of eight columns.
 */
#include "reportlib/calcfields.h"

#include "core/globalvars.h"
#include "core/numtext.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <cfenv>
#include <cmath>

namespace kv {

namespace {

// An empty field counts as 0, so "::5" reads as 5 s; signs and inner spaces are refused, and so
// are values beyond int's range.
std::optional<int> wholeField(const QString &f)
{
    const QString t = f.trimmed();
    if (t.isEmpty())
        return 0;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

} // namespace

std::optional<double> TestTimeSeconds(const QString &testtime)
{
    const QString t = testtime.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const QStringList parts = t.split(QLatin1Char(':'));
    // At most hours, minutes and seconds; "1:2:3:4" is refused.
    if (parts.size() > 3)
        return std::nullopt;
    // The last field carries the fraction; the ones before it are whole hours and minutes.
    static const QRegularExpression seconds(QStringLiteral("^[0-9]+([.,][0-9]*)?$"));
    const QString last = parts.last().trimmed();
    if (!seconds.match(last).hasMatch())
        return std::nullopt;
    const auto secs = parseNumber(last);
    if (!secs)
        return std::nullopt;
    double total = *secs;
    for (int i = 0; i < parts.size() - 1; ++i) {
        const auto v = wholeField(parts.at(i));
        if (!v)
            return std::nullopt;
        // The field two places before the last weighs 3600 and the one before the last weighs 60.
        // For example, "1:02:03.5" gives 3600 + 120 + 3.5 = 3723.5, and "90:00" gives 5400.
        const int weight = (parts.size() - 1 - i) == 2 ? 3600 : 60;
        total += double(*v) * weight;
    }
    if (total > double(max_run_seconds))
        return std::nullopt;
    return total;
}

std::optional<double> TotalTimeSeconds(const QString &testtime)
{
    const auto s = TestTimeSeconds(testtime);
    if (!s)
        return std::nullopt;
    // The rounding mode is forced to nearest and then restored, so 2.5 rounds to 2 and 3.5 to 4
    // whatever mode the caller had set.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(*s);
    std::fesetround(saved);
    return r;
}

QString TotalTimeText(const QString &testtime)
{
    const auto s = TotalTimeSeconds(testtime);
    return s ? TimeInterval(*s, false, false, true) : QString();
}

double ReportTemperature(double celsius, int temperature_Unit)
{
    return temperature_Unit == 1 ? CtoF(celsius) : celsius;
}

QString ViscAtSRateLabel(double srate)
{
    QLocale loc;
    // With no group separator and 'g' at 15 digits, 1000 shows as "1000" and 0.5 as "0.5" or
    // "0,5", depending on the locale.
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return QStringLiteral("Visc. @ SR ") + loc.toString(srate, 'g', 15);
}

PLCalc CalcPowerLawRow(double nprime, double kprime, const ReportModuleState &state)
{
    PLCalc c;
    // K' is converted from dspcm to the state's units before use; the four viscosities use shear
    // rates 1 to 4.
    c.Calc_Kprime = ConvertKprime(kprime, K_PrimeUnits::dspcm, state.units.new_kunits);
    for (int i = 0; i < 4; ++i)
        c.u[std::size_t(i)] = CalcViscAtSRate(nprime, c.Calc_Kprime, state.SRate(i + 1), state.units);
    return c;
}

namespace {

struct AxisRow {
    const char *column;
    const char *label;
};
constexpr AxisRow kAxes[8] = {
    {"Viscosity", "Viscosity"}, {"Speed", "Speed"},         {"Torque", "Torque"},           {"sstress", "Shear Stress"},
    {"SRate", "Shear Rate"},    {"bathtemp", "Bath Temp."}, {"Temperature", "Temperature"}, {"Pressure", "Pressure"},
};

} // namespace

AxisChoice FirstAxis(int axY1)
{
    // A code outside 0 to 7 falls back to the first row, Viscosity; SecondAxis instead returns an
    // empty choice.
    const AxisRow &r = kAxes[(axY1 >= 0 && axY1 <= 7) ? axY1 : 0];
    return {QString::fromLatin1(r.column), QString::fromLatin1(r.label)};
}

AxisChoice SecondAxis(int axY2)
{
    if (SecondAxisOff(axY2))
        return {};
    const AxisRow &r = kAxes[axY2];
    return {QString::fromLatin1(r.column), QString::fromLatin1(r.label)};
}

QString SQLXYSelect(int axY1, int axY2)
{
    const AxisChoice y2 = SecondAxis(axY2);
    // The query always has a Y2 column. For example, SQLXYSelect(2, -1) gives "Select testtime as
    // time,Torque AS Y1 , 0.0 As Y2  From qor_rawdata".
    const QString second =
        y2.column.isEmpty() ? QStringLiteral(", 0.0 As Y2") : QStringLiteral(", %1 As Y2").arg(y2.column);
    return QStringLiteral("Select testtime as time,") + FirstAxis(axY1).column + QStringLiteral(" AS Y1 ") + second +
           QStringLiteral("  From qor_rawdata");
}

QString SQLXYText(int axY1, int axY2, const QString &orderColumn)
{
    // The one placeholder is bound to DataID, while orderColumn is pasted into the text as it
    // stands.
    return SQLXYSelect(axY1, axY2) + QStringLiteral(" where DataID = ? ORDER BY ") + orderColumn +
           QStringLiteral(" ASC");
}

} // namespace kv
