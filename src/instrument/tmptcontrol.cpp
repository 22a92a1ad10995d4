/*
 * Builds and reads the temperature accessory's commands from the two-row TmptCommands table and
 * drives the bath's set point. ProcessCommAndOutput picks an entry for a bath type and fills its
 * pattern with the scaled value. ProcessCommAndResponse finds which entry's tag a reply carries
 * and turns it into a short tagged result. ControlToTmpt passes a display-unit target through the
 * heater's older formula or the PID step, whose history lives in the object. It then clamps the
 * value with LimitTemperature and queues set-point, read-back and start commands, with a ramp
 * first for a ramping circulator.
 */
#include "instrument/tmptcontrol.h"

#include "core/datalibs.h"
#include "core/numtext.h"
#include "instrument/vktcomms.h"

#include <cmath>
#include <cstring>
#include <variant>
#include <vector>

namespace kv {

namespace {

// Limits are met within this much, so a limit converted to the other unit and back still counts as it.
constexpr double limit_tolerance = 1e-9;

using FmtArg = std::variant<qint64, double, QByteArray>;

// Whole number with at least `precision` characters of digits, the minus sign counted among them
// (4 gives "0250" and "-055").
QByteArray paddedInt(qint64 v, int precision)
{
    QByteArray digits = QByteArray::number(v < 0 ? -v : v);
    // The sign takes one of the precision's characters: -7 with precision 3 becomes "-07", and
    // with precision 1 stays "-7".
    const int want = v < 0 ? precision - 1 : precision;
    if (digits.size() < want)
        digits.prepend(QByteArray(want - digits.size(), '0'));
    return v < 0 ? '-' + digits : digits;
}

// Fills the table's patterns: %[w][.p]d (whole number), %[w][.p]f (C-locale real), %[w]s (text), one
// argument each in turn. nullopt when a placeholder has no argument of its kind.
std::optional<QByteArray> fillPattern(const char *pattern, const std::vector<FmtArg> &args)
{
    QByteArray out;
    std::size_t next = 0;
    for (const char *p = pattern; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        int width = 0, precision = -1;
        // Width digits follow the %; the loop leaves p on the first non-digit, which is the '.' or
        // the conversion letter.
        while (*++p >= '0' && *p <= '9')
            width = width * 10 + (*p - '0');
        if (*p == '.') {
            precision = 0;
            while (*++p >= '0' && *p <= '9')
                precision = precision * 10 + (*p - '0');
        }
        if (next >= args.size())
            return std::nullopt;
        const FmtArg &a = args[next++];
        QByteArray field;
        // "RS%4.4d%1s" with 250 and "C" gives "RS0250C". An f without precision gets 2 decimals,
        // and a d gets at least one digit.
        if (*p == 'd' && std::holds_alternative<qint64>(a))
            field = paddedInt(std::get<qint64>(a), qMax(precision, 1));
        else if (*p == 'f' && std::holds_alternative<double>(a))
            field = toCText(std::get<double>(a), precision < 0 ? 2 : precision).toLatin1();
        else if (*p == 's' && std::holds_alternative<QByteArray>(a))
            field = precision < 0 ? std::get<QByteArray>(a) : std::get<QByteArray>(a).left(precision);
        else
            return std::nullopt;
        // Width only pads with spaces on the left; a longer field is never cut.
        if (field.size() < width)
            field.prepend(QByteArray(width - field.size(), ' '));
        out += field;
    }
    return out;
}

// round(mult x value), halves to even, judged on the exact product; nullopt beyond 64 bits.
std::optional<qint64> scaledWhole(int mult, double value)
{
    // A double times a small whole number is exact in extended precision.
    const long double x = std::nearbyint(static_cast<long double>(mult) * value);
    // 9.2e18 stays below the qint64 maximum, so the cast cannot overflow. 10 × 2.25 is exactly
    // 22.5 and rounds to 22.
    if (!std::isfinite(x) || std::fabs(x) >= 9.2e18L)
        return std::nullopt;
    return static_cast<qint64>(x);
}

int lastDigit(const QByteArray &resp)
{
    // An empty reply and a final non-digit both give 0, which the classifier treats as neither
    // error nor alarm.
    const char c = resp.isEmpty() ? '0' : resp.back();
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

} // namespace

QString AccessoryErrorText(int code)
{
    // Codes 3 to 5 index acc_errors from 0, so code 4 gives its second text.
    if (code >= 3 && code <= 5)
        return QString::fromLatin1(acc_errors[code - 3]);
    return QStringLiteral("The temperature accessory reports error %1.").arg(code);
}

QByteArray ProcessCommAndOutput(int indx, int btype, double value_in, const QByteArray &units_in)
{
    if (btype < 0)
        return {};
    if (indx < 1 || indx > num_tmpt_cmds)
        indx = tc_readtemp;
    // Only type 2 uses the heater row; types 0, 1, 3 and above use the circulator row.
    const int row = btype == 2 ? 1 : 0;
    const ImdCmdRecord &e = TmptCommands[row][indx];
    const QByteArray fallback = TmptCommands[row][tc_readtemp].ICmd;
    if (row == 0 && indx == tc_readtemp)
        return e.ICmd;
    // Entries without a placeholder go out as their pattern, and value_in is not used. Row 0 has
    // only RS, RA and RM with placeholders, and row 1 only SS.
    if (!std::strchr(e.ICmdFmt, '%'))
        return e.ICmdFmt;

    std::optional<QByteArray> out;
    if (row == 0) {
        // IMult scales to whole units of the command: a ramp time of 30 with IMult 10 becomes 300,
        // giving "RM0300C".
        const std::optional<qint64> n = scaledWhole(e.IMult, value_in);
        if (!n)
            return fallback;
        // units_in is cut to its first character here, where the pattern's %1s would keep it
        // whole. A value of -5.5 gives -55 and "RS-055C".
        out = indx == tc_writesetpt ? std::optional(QByteArray("RS") + paddedInt(*n, 4) + units_in.left(1))
                                    : fillPattern(e.ICmdFmt, {*n, units_in});
    } else {
        // "SS%1.2f" with 37.5 gives "SS37.50".
        const double v = e.IMult * value_in;
        if (!std::isfinite(v))
            return fallback;
        out = fillPattern(e.ICmdFmt, {v});
    }
    // A pattern whose placeholders do not match the arguments sends the row's temperature read in
    // its place.
    return out ? *out : fallback;
}

void ProcessCommAndResponse(int btype, const QByteArray &resp_in, const QByteArray &lastsent, QByteArray &result,
                            bool &tsel, bool is_F)
{
    result = "NA";
    if (btype < 0)
        return;
    // Only the two protocols have rows; types beyond them are read as the heater controller's.
    const int b = qMin(btype, 1);
    const ImdCmdRecord *row = TmptCommands[b];

    int i = 1;
    for (; i <= num_tmpt_cmds; ++i) {
        const QByteArray tag = row[i].ICmd;
        // The circulator (b = 0) looks for a tag only in the reply's first tag-length characters,
        // so its tag must open the reply. The heater searches tag length plus IRespLen, and the
        // first entry in table order wins. A "!" within the first two characters matches entry 1
        // (identify); one at positions 3 to 7 matches entry 4.
        if (resp_in.left(tag.size() + row[i].IRespLen * b).contains(tag))
            break;
    }
    // The heater's read replies are told apart by the last command: if it contained "RT", the
    // reply is a temperature, else a set point.
    if (b > 0 && (i == tc_readtemp || i == tc_readsetpt))
        i = lastsent.contains(row[tc_readtemp].ICmdFmt) ? tc_readtemp : tc_readsetpt;
    // Entry 9 ("?") and no match at all, where i ends at 10, both give "?".
    if (i >= num_tmpt_cmds) {
        result = row[num_tmpt_cmds].ICmd;
        return;
    }

    // With tsel, the last digit of a read is an error code and of the other replies a status.
    // Identify and set-point write keep status at 0. Without tsel, every circulator reply's last
    // digit is a status, and heater replies keep both at 0.
    int errcode = 0, status = 0;
    if (b == 0) {
        const int d = lastDigit(resp_in);
        errcode = tsel && (i == tc_readtemp || i == tc_readsetpt) ? d : 0;
        status = tsel && (i == tc_identify || i == tc_writesetpt) ? 0 : d;
    }
    // Codes 0 to 2 pass. With tsel, a read "T02504" gives "E4", while without tsel the same reply
    // gives "A4".
    if (tsel && errcode > 2) {
        result = 'E' + QByteArray::number(errcode);
        return;
    }
    // A circulator's alarm: its reading is no temperature.
    if (status > 2 && i == tc_readtemp) {
        result = 'A' + QByteArray::number(status);
        return;
    }

    switch (i) {
    case tc_identify:
        tsel = resp_in.contains("JV-10") || resp_in.contains("JV-40");
        // Other replies take the name listed for the type, with types above 3 taking the last
        // name.
        result = 'I' + QByteArray(resp_in.contains("JV-10")   ? "OstrelBath"
                                  : resp_in.contains("JV-40") ? "PIDBath"
                                                              : acc_names[qMin(btype, 3)]);
        return;
    case tc_readtemp:
    case tc_readsetpt: {
        const ImdCmdRecord &e = row[i];
        // The circulator's field skips its one-letter tag: "T0250" gives "0250", 250 / 10 = 25.0
        // and "T25.0". The heater's field starts at the reply's first character.
        const QByteArray field = resp_in.mid(b == 0 ? 1 : 0, e.IRespLen);
        const char tag = i == tc_readtemp ? 'T' : 'S';
        const std::optional<double> v = parseNumber(QString::fromLatin1(field));
        if (!v) {
            result = tag + field;
            return;
        }
        double value = *v / e.IMult;
        if (is_F && tsel)
            value = FtoC(value);
        result = tag + toCText(value, 1).toLatin1();
        return;
    }
    default:
        // The heater's acknowledgement is passed on from its "!": characters before it must not make it
        // read as a temperature, an error or an identification.
        result = resp_in.mid(b > 0 ? qMax(0, resp_in.indexOf(row[i].ICmd)) : 0).left(30);
    }
}

void ClearAccRec(AccessoryRecord &arec)
{
    arec.acc_connected = false;
    arec.acc_autodetect = false;
    arec.acc_ostrel = false;
    arec.acc_ID.clear();
    arec.acc_max_baths = 1;
    arec.acc_bath_type = 0;
}

void SetAccessoryIndexFlags(AccessoryRecord &arec, int index)
{
    arec.acc_bath_type = index == 2 ? 1 : 0;
    arec.acc_ostrel = index == 3 || index == 4;
    arec.acc_ostrel_new = index == 4;
}

// Both bounds are inclusive: a set point of 25.0 with tol 0.5 accepts 24.5 through 25.5.
bool IsAtTemperature(double cur, double setpt, double tol) { return setpt - tol <= cur && cur <= setpt + tol; }

// ---- set-point path ----

double TmptControl::LimitTemperature(double intmpt) const
{
    // The table follows the newer heater and the row follows the unit; index 1 is the lower and 2
    // the upper limit. A value within limit_tolerance of a limit snaps onto it exactly.
    const auto &table = st_.AccInfo.acc_ostrel_new ? MinMaxStTmpt : MinMaxTmpt;
    const double *limits = table[isF() ? 1 : 0];
    if (intmpt <= limits[1] + limit_tolerance)
        return limits[1];
    if (intmpt >= limits[2] - limit_tolerance)
        return limits[2];
    return intmpt;
}

double TmptControl::AdjustSetpoint(TFastHeatRec &inheat, double curr_stpt, double curr_tmpt) const
{
    inheat.actual_stpt = inheat.orig_stpt = curr_stpt;
    if (!inheat.dofastheat)
        return inheat.actual_stpt;
    // A set point of 0 becomes 1, so the ratio below never divides by zero.
    if (inheat.orig_stpt == 0)
        inheat.orig_stpt = 1;
    const double orig = inheat.orig_stpt;
    // Coarse adjustment applies when the sample is more than 5% below the target: target 100 with
    // the sample at 90 gives 0.10, so it is on.
    inheat.docoarseadj = (orig - curr_tmpt) / orig > 0.05;
    const double scaled = orig * 1.168 - 3.8;
    // Target 100 gives 100 × 1.168 − 3.8 = 113.0, to which the coarse case adds Rmin(20, 93.0).
    // Only the OstrelBath is capped at 200.
    inheat.actual_stpt = RoundedOff(scaled + (inheat.docoarseadj ? Rmin(20, scaled - 20) : 0), 1);
    if (inheat.actual_stpt > 200 && st_.AccInfo.acc_ostrel)
        inheat.actual_stpt = 200;
    return inheat.actual_stpt;
}

double TmptControl::PIDAdjSetpoint(TFastHeatRec &inheat, double /*instpt*/)
{
    ++inheat.counter;
    // The sample temperature is in degrees C; the set points are worked in C too.
    const double T = st_.livedata[3];
    auto toC = [&](double v) { return isF() ? FtoC(v) : v; };
    auto fromC = [&](double v) { return isF() ? CtoF(v) : v; };
    // A reading of 0 returns the current set point and leaves the PID history as it was, though
    // counter has already moved on.
    if (T == 0)
        return inheat.curnt_stpt;
    const double orig = toC(inheat.orig_stpt);

    // A new target starts the PID history afresh.
    const bool newTarget = std::round(orig) != std::round(Old_Setpoint_);
    if (newTarget) {
        Old_Setpoint_ = orig;
        terr_old_ = 0;
        integral_ = 0;
    }
    if (st_.AutomaticPIDtune) {
        if (newTarget) {
            orig_dif_ = orig - T;
            inheat.Pcoeff = 7;
            inheat.Icoeff = 0.1f;
            inheat.Dcoeff = 0.5f;
            inheat.gainlimit = 1;
            inheat.epsilon = 0.7;
            inheat.counter = 1;
            start_temp_ = T;
        }
        // Target 50 with the sample at 20, starting from 20, gives P = 30/50 = 0.6, doubled to
        // 1.2. D stays 100 while the error exceeds 0.7 × 30 = 21.
        double p = std::fabs((orig - T) / (orig == 0 ? 1 : orig));
        if (std::fabs(start_temp_ - orig) < 150)
            p *= 2;
        inheat.Pcoeff = float(p);
        inheat.Icoeff = 0.01f;
        inheat.Dcoeff = std::fabs(orig - T) > inheat.epsilon * orig_dif_ ? 100.0f : 0.5f;
    }

    const double terr = orig - T;
    integral_ = 3 * terr + integral_;
    const double derivative = (terr - terr_old_) / 3;
    // With the defaults after a new target of 50 and the sample at 40: terr 10, integral 30,
    // derivative 10/3. That gives 50 + 70 + 3 + 1.67 ≈ 124.7 before gainlimit scales the
    // correction.
    double actual = orig + inheat.Pcoeff * terr + inheat.Icoeff * integral_ + inheat.Dcoeff * derivative;
    actual = orig + (actual - orig) * inheat.gainlimit;
    // Only the newer heater's upper limit in C caps it here; LimitTemperature in ControlToTmpt
    // does the full clamp afterwards.
    actual = Rmin(actual, MinMaxStTmpt[0][2]);
    terr_old_ = terr;

    inheat.actual_stpt = fromC(actual);
    if (st_.AutomaticPIDtune)
        announcePid();
    return inheat.actual_stpt;
}

void TmptControl::ClearHeatRec(TFastHeatRec &inheat)
{
    inheat.orig_stpt = st_.def_tsetpoint;
    inheat.curnt_stpt = st_.def_tsetpoint;
    inheat.Pcoeff = 7;
    inheat.Icoeff = 0.1f;
    inheat.Dcoeff = 0.5f;
    inheat.counter = 1;
    inheat.epsilon = 0.7;
    // The object's PID history is reset along with the record.
    terr_old_ = 0;
    integral_ = 0;
    announcePid();
}

void TmptControl::announcePid()
{
    if (pidParametersChanged)
        pidParametersChanged();
}

void TmptControl::ControlToTmpt(double intmpt, int intime)
{
    AccessoryRecord &acc = st_.AccInfo;
    TFastHeatRec &heat = st_.FastHeat;
    // The PID step takes its target from this value, not from intmpt; AdjustSetpoint overwrites it
    // with intmpt.
    heat.orig_stpt = st_.curr_temperature;

    double x = intmpt;
    if (acc.acc_ostrel) {
        if (acc.acc_ostrel_new)
            x = PIDAdjSetpoint(heat, intmpt);
        else
            x = AdjustSetpoint(heat, intmpt, isF() ? CtoF(st_.livedata[3]) : st_.livedata[3]);
        // The heater is switched off when the program closes.
        if (st_.is_exeting_app)
            x = 0;
    }
    x = LimitTemperature(x);
    heat.curnt_stpt = x;

    // The circulator always takes degrees C.
    QByteArray unit(1, isF() ? 'F' : 'C');
    // A circulator in F gets the value converted to C and unit "C"; the heater gets the display
    // unit.
    if (!acc.acc_ostrel && isF()) {
        st_.send_tmpt = FtoC(x);
        unit = "C";
    } else {
        st_.send_tmpt = x;
    }
    const int type = acc.acc_bath_type;
    auto queue = [&](int indx, double value) {
        Add_To_Transmit(st_, FrameCommand(vktcmds[5] + ProcessCommAndOutput(indx, type, value, unit)));
    };
    // Only a type-0 circulator gets a ramp, with intime as its value, before the set point.
    if (type == 0 && !acc.acc_ostrel)
        queue(tc_ramp, intime);
    Round_Off(st_.send_tmpt, 1);
    queue(tc_writesetpt, st_.send_tmpt);
    queue(tc_readsetpt, 0);
    // Start is entry 5: "RA1" on the circulator and "SO1" on the heater.
    queue(tc_startstop, 1);
    // The display-unit value after limiting is recorded, not the converted send_tmpt.
    st_.curr_tsetpoint = x;
}

} // namespace kv
