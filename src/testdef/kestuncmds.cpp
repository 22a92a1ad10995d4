/*
 * Builds the KESTUN command table and the text helpers that the editor and the program checks use
 * to read parameter cells. makeKestunMasks places the locale's decimal point inside the numeric
 * edit masks, and paramForm sorts a mask into a kind by comparing it with those exact strings.
 * InitKESTUNCmds fills entries 1..18 for one bath row; KznCommands keeps one static table per row,
 * built on first use. The time readers intervalMs and durationSeconds split their text on colons
 * and read each piece with field. field accepts only one to nine ASCII digits.
 */
#include "testdef/kestuncmds.h"

#include "core/numtext.h"
#include "instrument/tmptcontrol.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// A time field: one or more ASCII digits.
std::optional<qint64> field(const QString &s)
{
    // Nine digits at most keep v below 10^9, so neither this loop nor the later multiplications by
    // 60 and 1000 can overflow qint64. An empty field is refused, so "5:" and ":30" both fail.
    if (s.isEmpty() || s.size() > 9)
        return std::nullopt;
    qint64 v = 0;
    for (const QChar c : s) {
        // Only ASCII digits pass; a sign, a blank or a digit from another script makes the whole
        // field invalid.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

} // namespace

QString withoutBlanks(QString text)
{
    // Blanks are removed from anywhere in the text, not only its ends: "1 2" becomes "12".
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char('\t'));
    return text;
}

KestunMasks makeKestunMasks(QChar ds)
{
    KestunMasks m;
    m.lngtime_form = QStringLiteral("00:00:00;1; ");
    m.time_form = QStringLiteral("00:00;1; ");
    m.int_form = QStringLiteral("9999;1; ");
    m.tramp_form = QStringLiteral("99;1; ");
    // Prefixing "9" to tramp_form gives "999;1; ", one more optional digit than the plain ramp
    // mask.
    m.tmptramp_form = QStringLiteral("9") + m.tramp_form;
    // ds sits between the integer and fraction places, for example "9999,99;1; " under a comma
    // locale. paramForm compares whole strings, so a mask built with another separator matches
    // neither number mask.
    m.gennum_form = QStringLiteral("9999") + ds + QStringLiteral("99;1; ");
    m.ngennum_form = QStringLiteral("#999") + ds + QStringLiteral("99;1; ");
    return m;
}

const KestunMasks &kestunMasks()
{
    // The static is built on the first call with the separator in force then; a later locale
    // change does not reach it.
    static const KestunMasks m = makeKestunMasks(localeDecimalPoint());
    return m;
}

// The checks are exact string matches against m, tried in this order; any mask that is not empty
// and not one of the seven gives Other.
ParamForm paramForm(const QString &mask, const KestunMasks &m)
{
    if (mask.isEmpty())
        return ParamForm::None;
    if (mask == m.gennum_form || mask == m.ngennum_form || mask == m.int_form)
        return ParamForm::Number;
    if (mask == m.tramp_form || mask == m.tmptramp_form)
        return ParamForm::Ramp;
    if (mask == m.time_form)
        return ParamForm::Minutes;
    if (mask == m.lngtime_form)
        return ParamForm::Hours;
    return ParamForm::Other;
}

// The masks are copied into the table, so it does not depend on the lifetime of the masks it was
// given.
KestunTable::KestunTable(int bathIndex, const KestunMasks &masks) : masks_(masks) { InitKESTUNCmds(bathIndex); }

void KestunTable::InitKESTUNCmds(int bathIndex)
{
    // The bath command table has two rows.
    const int b = std::clamp(bathIndex, 0, 1);
    // bath_ holds the clamped row, so bathRow() reports 0 or 1 even for an out-of-range bathIndex.
    bath_ = b;
    const KestunMasks &m = masks_;
    using A = ActionType;
    using P = ParameterType;
    // SSN and SSI share this one command picture.
    const QString speedPicture = QStringLiteral("PW") + hex_form + QStringLiteral("90000") + bits_form;
    // Each piece is "AW", then the bath row's command format for that entry, then a carriage
    // return. For row 0 the ramp piece is put in front, so the picture becomes ramp, write set
    // point, read set point.
    const auto aw = [b](int entry) {
        return QStringLiteral("AW") + QString::fromLatin1(TmptCommands[b][entry].ICmdFmt) + QLatin1Char('\r');
    };
    QString tmptPicture = aw(tc_writesetpt) + aw(tc_readsetpt);
    if (b == 0)
        tmptPicture.prepend(aw(tc_ramp));
    // Bath row 0 sets a temperature with a ramp, row 1 without one.
    const int tmptCountRow0 = 2;
    // Row 0 gives STM and STI two parameters (temperature and ramp); row 1 gives only the
    // temperature.
    const int tmptCount = b == 0 ? tmptCountRow0 : 1;
    // Row 0 gives 10 and row 1 gives 1. The same limits -2000..4500 therefore allow -200.0..450.0
    // on row 0 and -2000..4500 on row 1.
    const int tmptMult = 10 - 9 * b;

    // Fills entry i and records its parameter count in keptCounts_. Every index 1..18 is set once
    // below, and entry 0 keeps its defaults.
    const auto set = [this](int i, const char *cmd, const char *cat, const char *name, const char *unit, const char *exec,
                            const QString &f1, const QString &f2, const QString &port, int lo, int hi, int count, int mult,
                            A action, P p1, P p2) {
        KznRecord &r = cmds_[size_t(i)];
        r.BCmd = QString::fromUtf8(cmd);
        r.BCmdCat = QString::fromUtf8(cat);
        r.BCmdName = QString::fromUtf8(name);
        r.BUnitText = QString::fromUtf8(unit);
        r.BExecuteText = QString::fromUtf8(exec);
        r.BParamFmt1 = f1;
        r.BParamFmt2 = f2;
        r.BPortCmd = port;
        r.BLoLimit = lo;
        r.BHiLimit = hi;
        r.BParamCount = count;
        r.BMultiplier = mult;
        r.BAction = action;
        r.BParamType1 = p1;
        r.BParamType2 = p2;
        keptCounts_[size_t(i)] = count;
    };
    const QString none;
    set(1, "WTI", "WAIT", "Wait for Time (Delay)", "hh:mm:ss", "Counting down time interval", m.lngtime_form, none, none,
        0, 0, 1, 1, A::DTimerCmd, P::TimeParm, P::NullParm);
    set(2, "WPT", "WAIT", "Wait for %Torque", "%", "Waiting for %torque value", m.gennum_form, none, none, 0, 1000, 1, 10,
        A::UTimerCmd, P::TorqueParm, P::NullParm);
    set(3, "WTP", "WAIT", "Wait for Temperature (°C)", "°", "Waiting for temperature value", m.ngennum_form, none, none, 0,
        2600, 1, 10, A::UTimerCmd, P::TemperatureParm, P::NullParm);
    set(4, "WTS", "WAIT", "Wait Set Point(°C)", "°", "Waiting for set point temperature ", m.gennum_form, none, none, 0,
        2600, 1, 10, A::UTimerCmd, P::TemperatureParm, P::NullParm);
    set(5, "WDP", "WAIT", "Wait for Data Points", "", "Waiting for data points", m.int_form, none, none, 1, 5000, 1, 1,
        A::UTimerCmd, P::DataParm, P::NullParm);
    set(6, "SSN", "SET", "Set Speed", "RPM", "Ramping to speed", m.gennum_form, m.tramp_form, speedPicture, 0, 10000, 2,
        10, A::ViscCmd, P::SpeedParm, P::TimeParm);
    // An increment may lower the speed as well as raise it.
    set(7, "SSI", "SET", "Increment/Decrement Speed (+/-)", "RPM", "Changing speed", m.ngennum_form, m.tramp_form,
        speedPicture, -10000, 10000, 2, 10, A::ViscCmd, P::SpeedParm, P::TimeParm);
    set(8, "STM", "SET", "Set Temperature (°C)", "°", "Setting temperature", m.ngennum_form, m.tmptramp_form, tmptPicture,
        -2000, 4500, tmptCount, tmptMult, A::ThCtrlCmd, P::TemperatureParm, P::TimeParm);
    set(9, "STI", "SET", "Increment/Decrement Temp.(+/-)", "°", "Changing temperature", m.ngennum_form, m.tmptramp_form,
        tmptPicture, -2000, 4500, tmptCount, tmptMult, A::ThCtrlCmd, P::TemperatureParm, P::TimeParm);
    set(10, "SZR", "SET", "Reset Zero", "", "Resetting zero...", none, none, none, 0, 0, 0, 1, A::ViscCmd, P::NullParm,
        P::NullParm);
    set(11, "DCI", "DATA", "Set Data Interval", "MM:SS.T", "Setting data interval", m.time_form, none, none, 0, 0, 1, 1,
        A::DataCmd, P::TimeParm, P::NullParm);
    set(12, "DSP", "DATA", "Take a Single Data Point", "", "Taking a data point", none, none, none, 0, 0, 0, 1, A::DataCmd,
        P::NullParm, P::NullParm);
    set(13, "DSD", "DATA", "Stop Data Collection", "", "Stopping data collection", m.int_form, none, none, 0, 0, 0, 1,
        A::DataCmd, P::NullParm, P::NullParm);
    set(14, "LSC", "LOOP", "Start Loop Count", "", "Starting loop...", m.int_form, none, none, 0, 1000, 1, 1, A::LoopCmd,
        P::DataParm, P::NullParm);
    set(15, "LEC", "LOOP", "End of Count Loop", "", "Ending loop...", none, none, none, 0, 0, 0, 1, A::LoopCmd, P::NullParm,
        P::NullParm);
    set(16, "PLS", "DATA", "Start Power Law Marker", "", "Marking Start of Power Law Data", none, none, none, 0, 0, 0, 1,
        A::DataCmd, P::NullParm, P::NullParm);
    set(17, "PLE", "DATA", "End Power Law Marker", "", "Marking End of Power Law Data", none, none, none, 0, 0, 0, 1,
        A::DataCmd, P::NullParm, P::NullParm);
    set(18, "NUL", "", "", "", "", none, none, none, 0, 0, 1, 1, A::NullCmd, P::NullParm, P::NullParm);
    // STM and STI keep their ramp whichever row is in use.
    keptCounts_[8] = keptCounts_[9] = tmptCountRow0;
}

int KestunTable::keptParamCount(int indx) const
{
    // Any index outside 1..18 reads the NUL entry's count, which is 1.
    return keptCounts_[size_t(indx >= 1 && indx <= kzn_null_index ? indx : kzn_null_index)];
}

const KznRecord &KestunTable::GetKestinRecord(int indx) const
{
    // Out-of-range indexes fall back to the NUL entry rather than reading outside the array.
    return cmds_[size_t(indx >= 1 && indx <= kzn_null_index ? indx : kzn_null_index)];
}

int KestunTable::GetKestinRecordIndex(const QString &cmd) const
{
    // Upper-casing lets "wti" find "WTI". Surrounding blanks are kept, so " WTI" matches nothing
    // and gives 18, the same answer as "NUL".
    const QString upper = cmd.toUpper();
    for (int i = 1; i <= kzn_null_index; ++i)
        if (cmds_[size_t(i)].BCmd == upper)
            return i;
    return kzn_null_index;
}

const KestunTable &KznCommands(int bathRow)
{
    // Both rows are built together on the first call. Any bathRow other than 1, negative ones
    // included, reads row 0.
    static const KestunTable rows[2] = {KestunTable(0), KestunTable(1)};
    return rows[bathRow == 1 ? 1 : 0];
}

std::vector<KestunCommandGroup> kestunCommandGroups(const KestunTable &t)
{
    std::vector<KestunCommandGroup> out;
    // The loop stops before 18, so NUL is never listed. Groups appear in the order their category
    // first occurs: WAIT, SET, DATA, LOOP. PLS and PLE (16, 17) join the existing DATA group after
    // 11, 12 and 13.
    for (int i = 1; i < kzn_null_index; ++i) {
        const QString &cat = t.GetKestinRecord(i).BCmdCat;
        auto g = std::find_if(out.begin(), out.end(), [&](const KestunCommandGroup &x) { return x.category == cat; });
        if (g == out.end()) {
            out.push_back({cat, {}});
            g = out.end() - 1;
        }
        g->indexes.push_back(i);
    }
    return out;
}

// Text that parseNumber cannot read, an empty cell included, counts as 0.
double GetNumberParam(const QString &text) { return parseNumber(withoutBlanks(text)).value_or(0.0); }

QString limitParamText(const KznRecord &r, const QString &text)
{
    if (!r.hasLimits())
        return withoutBlanks(text);
    // The value is clamped to the command's scaled limits. For SSN (0..10000, multiplier 10),
    // "1500" is kept as 1000.
    const double v = std::clamp(GetNumberParam(text), r.lowValue(), r.highValue());
    // Writing -0.0 as 0.0 stops a clamped or typed negative zero from coming back as "-0".
    return toCText(v == 0 ? 0.0 : v);
}

std::optional<qint64> intervalMs(const QString &text)
{
    const QString t = withoutBlanks(text);
    // Allows "ss" or "mm:ss"; a third field is refused.
    const QStringList parts = t.split(QLatin1Char(':'));
    if (parts.size() > 2)
        return std::nullopt;
    QString secs = parts.last();
    qint64 tenths = 0;
    // Either "." or "," is taken as the decimal point; the larger index wins because a missing one
    // gives -1. For "1:30.5", dec is 2, tenths is 5 and secs is "30", so the result is (60 + 30) *
    // 1000 + 500 = 90500.
    const qsizetype dec = std::max(secs.indexOf(QLatin1Char('.')), secs.indexOf(QLatin1Char(',')));
    if (dec >= 0) {
        const QString frac = secs.mid(dec + 1);
        secs.truncate(dec);
        // A trailing point with nothing after it, as in "30.", is accepted with 0 tenths.
        if (!frac.isEmpty()) {
            const auto f = field(frac.left(1));
            // Only the first fraction digit counts, but all of them must be digits: "30.57" gives
            // 5 tenths, truncated rather than rounded.
            if (!f || !field(frac))
                return std::nullopt;
            tenths = *f;
        }
    }
    const auto s = field(secs);
    // A single field is read as seconds with 0 minutes. Seconds are not limited to under 60:
    // "0:75" gives 75000.
    const auto m = parts.size() == 2 ? field(parts.first()) : std::optional<qint64>(0);
    if (!s || !m)
        return std::nullopt;
    return (*m * 60 + *s) * 1000 + tenths * 100;
}

std::optional<qint64> durationSeconds(const QString &text)
{
    // An empty text splits into one empty field, which field refuses, so the result is nullopt.
    const QStringList parts = withoutBlanks(text).split(QLatin1Char(':'));
    if (parts.size() > 3)
        return std::nullopt;
    qint64 total = 0;
    for (const QString &p : parts) {
        const auto v = field(p);
        if (!v)
            return std::nullopt;
        // Each field shifts the total by a factor of 60, so "1:02:03" gives 3723 and "90" gives
        // 90. With fewer fields the text is read as the smaller units.
        total = total * 60 + *v;
    }
    return total;
}

QString ExtractNumberInString(const QString &sChaine)
{
    // Only ASCII digits are kept, and everything else is dropped: "a1b2" gives "12".
    QString out;
    for (const QChar c : sChaine)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out += c;
    return out;
}

} // namespace kv
