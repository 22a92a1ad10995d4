/*
 * Implements the step rules declared beside it. Each entry path (enterStepValue for typed values,
 * setStepCheck for check boxes, setStepDataMode) edits a QuickStep so that its linked values stay
 * consistent. stepValueRefusal is the single range check reused by single entries, the speeds
 * grids, the whole-template check stepsRefusal and, through it, generated and described steps.
 * Typed numbers are first converted by typedNumberText into the C-locale text steps hold. Times go
 * through timeByFields with widths read from the qor_QstSteps schema, so a time too long for its
 * stored column is refused. generateSteps copies its time texts as given, so its entries are
 * passed through normalisedEntries first.
 */
#include "testdef/qsteps.h"

#include "core/numtext.h"
#include "datastore/schema.h"
#include "datastore/values.h"
#include "testdef/qtestwizardlogic.h"

#include <limits>

namespace kv {

// Ordered as StepValue's enumerators (Rpm … PowerLaw, eleven each), so int(v) is the index of a
// value's caption; reordering either one breaks the mapping from grid columns to values.
const char *const qsStepValueCaptions[qs_value_columns] = {"RPM",
                                                          "Shear Rate",
                                                          "Speed Time (sec)",
                                                          "Speed Hold Duration (hh:mm:ss)",
                                                          "Temp. Ctrl",
                                                          "Wait For Temp.",
                                                          "Temp. (°C)",
                                                          "Bath Heat Duration (min)",
                                                          "Data Mode",
                                                          "Data Interval (mm:ss)",
                                                          "Power Law"};

namespace {

// Removes spaces only; tabs and other whitespace stay in the text.
QString noBlanks(QString text) { return text.remove(QLatin1Char(' ')); }

// Width of the stored hold (hours) or interval column as the schema declares it, or 10 when that
// column is not found; timeByFields refuses a time whose written form does not fit it.
int stepTimeWidth(bool hours)
{
    const ColumnDef *c = findColumn(QStringLiteral("qor_QstSteps"), hours ? QStringLiteral("hold_spd_duration")
                                                                          : QStringLiteral("data_intervals"));
    return c ? c->size : 10;
}

// The largest shear rate a step's column holds.
double srateLimit()
{
    // columnLimit gives the largest value the srate column's type holds; with no column or no
    // limit only double's maximum bounds a shear rate, so the range check then refuses just
    // negatives and unreadable text.
    const ColumnDef *c = findColumn(QStringLiteral("qor_QstSteps"), QStringLiteral("srate"));
    return c ? columnLimit(*c).value_or(std::numeric_limits<double>::max()) : std::numeric_limits<double>::max();
}

// A number shown in the user's locale as a step holds it (typedNumberText); a whole number (a count of
// seconds or minutes) in its one plain form, so "+7", "007" and "-0" are held as the 7 and 0 they mean.
QString asStepText(const QString &shown, bool whole = false)
{
    // For whole values parseInteger rewrites the converted text in one form ("+7" → "7"); text
    // that is not an integer, such as "7.5", is returned as converted so the later range check
    // refuses it and quotes it.
    const QString number = typedNumberText(shown);
    if (const auto n = whole ? parseInteger(number) : std::nullopt)
        return QString::number(*n);
    return number;
}

// Two times alike when they come to the same seconds ("0:10:00" and "00:10:00").
bool sameTime(const QString &a, const QString &b, bool hours)
{
    // When either side does not read as a time, the texts are compared after trimming, so two
    // identical unreadable entries still count as alike.
    const auto x = ReadTimeText(a, hours), y = ReadTimeText(b, hours);
    return x && y ? *x == *y : a.trimmed() == b.trimmed();
}

} // namespace

bool QuickStep::sameValues(const QuickStep &o) const
{
    // Numbers compare by value, so "600" and "600.0" are the same speed; speed time and bath
    // minutes below compare as trimmed text, where entered values are already in one plain form.
    const auto num = [](const QString &a, const QString &b) {
        const auto x = parseNumber(a), y = parseNumber(b);
        return x && y ? *x == *y : a.trimmed() == b.trimmed();
    };
    return num(rpm, o.rpm) && num(srate, o.srate) && spd_time.trimmed() == o.spd_time.trimmed() &&
           sameTime(hold, o.hold, true) && temp_control == o.temp_control && waitfor_temp == o.waitfor_temp &&
           num(temperature, o.temperature) && temp_ramp.trimmed() == o.temp_ramp.trimmed() && datamode == o.datamode &&
           sameTime(interval, o.interval, false) && powerlaw == o.powerlaw;
}

QString defaultChangedTemplateName(const QDateTime &now)
{
    // "dd_MM_yy_HH:mm:ss" is 17 characters, so with "QS_" the name is 20, exactly qs_name_limit;
    // the colons stay in the name.
    return QStringLiteral("QS_") + now.toString(QStringLiteral("dd_MM_yy_HH:mm:ss"));
}

QuickStep defaultStep(int index, int testid, const QString &name)
{
    // Every other member keeps QuickStep's defaults: speed 0, hold 00:00:05, Data Interval every
    // 00:05, no temperature control.
    QuickStep s;
    s.stpindex = index;
    s.testid = testid;
    s.name = name;
    return s;
}

void setStepRpm(QuickStep &s, const QString &text, double src)
{
    // The text is not range-checked here; enterStepValue checks the result. The shear rate is
    // speed × src to 3 decimals, e.g. 600 rpm with src 0.34 gives 204; an unreadable speed gives
    // shear rate 0.
    s.rpm = emptyAsZero(text, QStringLiteral("0.0"));
    s.srate = toCText(parseNumber(s.rpm).value_or(0) * src, 3);
}

void setStepSrate(QuickStep &s, const QString &text, double src)
{
    // Inverse of setStepRpm: speed = shear rate / src to 1 decimal, e.g. 102 with src 0.34 gives
    // 300 rpm. With src 0 or below the speed is left as it was, so there is no division by zero.
    s.srate = emptyAsZero(text, QStringLiteral("0.0"));
    if (src > 0)
        s.rpm = toCText(parseNumber(s.srate).value_or(0) / src, 1);
}

QString emptyAsZero(const QString &text, const QString &zero)
{
    // Blanks are removed before the empty test, so "   " also becomes zero and "1 2" becomes "12".
    const QString t = noBlanks(text);
    return t.isEmpty() ? zero : t;
}

std::optional<QString> holdRule(const QString &text) { return timeByFields(text, true, qs_min_seconds, stepTimeWidth(true)); }

std::optional<QString> intervalRule(const QString &text, int datamode)
{
    // Outside Data Interval the typed text is ignored, even one that does not read, so this never
    // returns nullopt there.
    if (datamode != qs_data_interval)
        return QStringLiteral("00:00");
    return timeByFields(text, false, qs_min_seconds, stepTimeWidth(false));
}

// No minimum here, unlike holdRule and intervalRule. The refusal check therefore accepts a stored
// hold under 5 s, such as a generated auto-zero step's.
std::optional<QString> storedStepTime(const QString &text, bool hours) { return timeByFields(text, hours, 0, stepTimeWidth(hours)); }

void setStepDataMode(QuickStep &s, int datamode)
{
    s.datamode = datamode;
    // Single Point keeps powerlaw as it is. Data Interval keeps an interval already set and raises
    // only "00:00" to "00:05". Any other value takes the No Data branch, though datamode keeps the
    // value given.
    if (datamode == qs_single_point) {
        s.interval = QStringLiteral("00:00");
    } else if (datamode == qs_data_interval) {
        if (s.interval.trimmed() == QLatin1String("00:00"))
            s.interval = QStringLiteral("00:05");
    } else {
        s.powerlaw = false;
        s.interval = QStringLiteral("00:00");
    }
}

void setStepWait(QuickStep &s, bool on)
{
    // Clearing the wait leaves temp_control on; only setting it forces control on.
    s.waitfor_temp = on;
    if (on)
        s.temp_control = true;
}

void setStepPowerLaw(QuickStep &s, bool on)
{
    // Turning power law off changes nothing else; turning it on never leaves a No Data step, as
    // setStepDataMode also keeps power law off No Data.
    s.powerlaw = on;
    if (on && s.datamode == qs_no_data) {
        s.datamode = qs_data_interval;
        s.interval = QStringLiteral("00:05");
    }
}

bool enterStepValue(QuickStep &s, StepValue v, const QString &text, double src, QString *why)
{
    // A shear rate is refused as soon as shearRateEntryRefusal refuses src (as when src is 0),
    // before the text is read.
    if (const auto refusal = v == StepValue::Srate ? shearRateEntryRefusal(src) : std::nullopt) {
        if (why)
            *why = *refusal;
        return false;
    }
    // All edits go to the copy t, and s is assigned only after every check passes, so a refused
    // entry leaves the step unchanged.
    QuickStep t = s;
    // Numbers typed in digits of any script are held as the steps hold numbers.
    const QString number = asStepText(text, v == StepValue::SpeedTime || v == StepValue::BathMinutes);
    switch (v) {
    case StepValue::Rpm: setStepRpm(t, number, src); break;
    case StepValue::Srate: setStepSrate(t, number, src); break;
    case StepValue::SpeedTime: t.spd_time = emptyAsZero(number); break;
    case StepValue::Temperature: t.temperature = emptyAsZero(number); break;
    case StepValue::BathMinutes: t.temp_ramp = emptyAsZero(number); break;
    // A time that does not read is kept as typed, for the refusal to name it.
    case StepValue::Hold: t.hold = holdRule(text).value_or(text); break;
    case StepValue::Interval: t.interval = intervalRule(text, t.datamode).value_or(text); break;
    // Check boxes and the data mode are not typed values; they go through setStepCheck and
    // setStepDataMode.
    default: return false;
    }
    std::optional<QString> refusal = stepValueRefusal(t, v);
    // A speed also rechecks the shear rate it produced, which can pass the srate column's limit
    // even when the speed is within 0 to 1000.
    if (!refusal && v == StepValue::Rpm)
        refusal = stepValueRefusal(t, StepValue::Srate);
    // A shear rate is refused when the speed it gives is.
    if (!refusal && v == StepValue::Srate && stepValueRefusal(t, StepValue::Rpm))
        refusal = QStringLiteral("\"%1\" is not a shear rate of 0 to %2 1/s (a speed of 0 to %3 rpm with this bob).")
                      .arg(t.srate, toCText(qs_max_rpm * src, 3), toCText(qs_max_rpm));
    // Example: shear rate 500 with src 0.34 gives 1470.6 rpm, above qs_max_rpm, so the message
    // names both ranges (0 to 340 1/s, 0 to 1000 rpm).
    if (refusal) {
        if (why)
            *why = *refusal;
        return false;
    }
    s = t;
    return true;
}

std::optional<QString> speedRefusal(const QString &shown)
{
    // Only rpm is set on a default scratch step, so no shear rate or src takes part; the shown
    // text is converted to the step form first.
    QuickStep s;
    s.rpm = asStepText(shown);
    return stepValueRefusal(s, StepValue::Rpm);
}

std::optional<QString> speedsGridRefusal(int column, const QString &text, double src)
{
    QuickStep scratch;
    QString why;
    // Column 1 is speed, 2 speed time, and any other column counts as shear rate; the scratch step
    // starts at defaults, so a shear rate is also checked through the speed it gives with src.
    const StepValue v = column == 1 ? StepValue::Rpm : column == 2 ? StepValue::SpeedTime : StepValue::Srate;
    if (enterStepValue(scratch, v, text, src, &why))
        return std::nullopt;
    return why;
}

bool setStepCheck(QuickStep &s, StepValue v, bool on)
{
    switch (v) {
    case StepValue::TempControl: s.temp_control = on; return true;
    case StepValue::Wait: setStepWait(s, on); return true;
    case StepValue::PowerLaw: setStepPowerLaw(s, on); return true;
    default: return false;
    }
}

std::optional<QString> stepValueRefusal(const QuickStep &s, StepValue v)
{
    // Ranges are inclusive. within reads any number, while whole needs an integer, so "7.5"
    // seconds is refused.
    const auto within = [](const QString &text, double low, double high) {
        const auto x = parseNumber(text);
        return x && *x >= low && *x <= high;
    };
    const auto whole = [](const QString &text, qlonglong high) {
        const auto x = parseInteger(text);
        return x && *x >= 0 && *x <= high;
    };
    const auto refused = [](const QString &value, const QString &what) {
        return QStringLiteral("\"%1\" is not %2.").arg(value.trimmed(), what);
    };
    switch (v) {
    case StepValue::Rpm:
        if (!within(s.rpm, 0, qs_max_rpm))
            return refused(s.rpm, "a speed of 0 to 1000 rpm");
        break;
    case StepValue::Srate:
        // The shear-rate limit is read from the schema on each call and shown to 2 decimals in the
        // refusal.
        if (const double limit = srateLimit(); !within(s.srate, 0, limit))
            return refused(s.srate, QStringLiteral("a shear rate of 0 to %1 1/s").arg(QString::number(limit, 'f', 2)));
        break;
    case StepValue::SpeedTime:
        if (!whole(s.spd_time, qs_max_speed_time))
            return refused(s.spd_time, "a speed time of 0 to 32767 whole seconds");
        break;
    case StepValue::Hold:
        // Times are checked only to read and fit their column, with no minimum.
        if (!storedStepTime(s.hold, true))
            return refused(s.hold, "a hold duration (hh:mm:ss)");
        break;
    case StepValue::Temperature:
        if (!within(s.temperature, qs_min_temperature, qs_max_temperature))
            return refused(s.temperature, "a set point of -20 to 260 degrees C");
        break;
    case StepValue::BathMinutes:
        // Bath minutes are bounded only by int's maximum.
        if (!whole(s.temp_ramp, std::numeric_limits<int>::max()))
            return refused(s.temp_ramp, "a bath heat duration of whole minutes, 0 or more");
        break;
    case StepValue::Interval:
        if (!storedStepTime(s.interval, false))
            return refused(s.interval, "a data interval (mm:ss)");
        break;
    default: break;
    }
    return std::nullopt;
}

std::optional<QString> stepsRefusal(const std::vector<QuickStep> &steps)
{
    // Stops at the first refusal, in step order, then value order within a step, then the data
    // mode. Example: a second step with speed "abc" gives Step 2: "abc" is not a speed of 0 to
    // 1000 rpm.
    if (steps.empty())
        return QStringLiteral("The template has no steps.");
    int n = 0;
    for (const QuickStep &s : steps) {
        ++n;
        for (const StepValue v : {StepValue::Rpm, StepValue::Srate, StepValue::SpeedTime, StepValue::Hold, StepValue::Temperature,
                                  StepValue::BathMinutes, StepValue::Interval})
            if (const auto why = stepValueRefusal(s, v))
                return QStringLiteral("Step %1: ").arg(n) + *why;
        // The data mode must be 0 to 2; the check boxes are never checked.
        if (s.datamode < qs_single_point || s.datamode > qs_no_data)
            return QStringLiteral("Step %1: \"%2\" is not a data mode.").arg(n).arg(s.datamode);
    }
    return std::nullopt;
}

StepGeneratorEntries normalisedEntries(StepGeneratorEntries e)
{
    TRampRec &r = e.ramp;
    // The panel's masked boxes hold digits only; a text that does not read counts as 0 s, as the boxes'
    // own rule reads it.
    const auto hold = [](const QString &t) { return holdRule(t).value_or(QStringLiteral("00:00:05")); };
    const auto interval = [](const QString &t) { return intervalRule(t, qs_data_interval).value_or(QStringLiteral("00:05")); };
    r.hldtime = hold(r.hldtime);
    r.settle_time = hold(r.settle_time);
    e.tmpttime = hold(e.tmpttime);
    r.datatime = interval(r.datatime);
    r.settle_datatime = interval(r.settle_datatime);
    // The auto-zero time is read as mm:ss but limited to two less than the hold column's width, so
    // that once written with hours as a step's hold it fits the hold column; text that does not
    // read becomes "00:00".
    r.azero_time = timeByFields(r.azero_time, false, 0, stepTimeWidth(true) - 2).value_or(QStringLiteral("00:00"));
    r.settle_spd = noBlanks(r.settle_spd);
    r.settle_sr = noBlanks(r.settle_sr);
    r.temp_spd = noBlanks(r.temp_spd);
    r.temp_sr = noBlanks(r.temp_sr);
    e.bathheatuptime = e.bathheatuptime.trimmed();
    return e;
}

std::vector<QuickStep> generateSteps(const StepGeneratorEntries &e, const QString &name)
{
    const TRampRec &r = e.ramp;
    std::vector<QuickStep> rows;
    // Each row gets stpindex = rows so far + 1, so positions run 1..n in order of creation. The
    // returned reference is used only before the next add, since push_back may move earlier rows.
    const auto add = [&rows, &name]() -> QuickStep & {
        rows.push_back(defaultStep(int(rows.size()) + 1, 0, name));
        return rows.back();
    };
    // The speeds grid takes digits of any script: held as the steps hold numbers.
    const auto cell = [](const QString &t) { return emptyAsZero(asStepText(t)); };

    // The temperature step is first and only when waiting is on and its hold is not zero; it
    // collects no data.
    if (r.wait_for_tmpt && e.tmpttime != QLatin1String("00:00:00")) {
        QuickStep &s = add();
        s.rpm = cell(r.temp_spd);
        s.srate = cell(r.temp_sr);
        s.spd_time = QStringLiteral("0");
        s.hold = e.tmpttime;
        s.temp_control = r.use_temp_control;
        s.waitfor_temp = true;
        s.temperature = cell(e.stptmpt);
        s.temp_ramp = cell(e.bathheatuptime);
        s.datamode = qs_no_data;
        s.interval = QStringLiteral("00:05");
        s.powerlaw = false;
    }
    // Example: 2 ramps of 3 speeds with auto-zero on and no mix or temperature step give rows 1–3
    // speeds, 4 auto-zero, 5–7 speeds, 8 auto-zero. A numloops of 0 or less gives no ramp rows,
    // and speed rows missing from e.speeds become all "0".
    for (int loop = 0; loop < r.numloops; ++loop) {
        for (int j = 0; j < r.numspds; ++j) {
            const StepGeneratorEntries::Speed sp =
                j < int(e.speeds.size()) ? e.speeds[size_t(j)] : StepGeneratorEntries::Speed{};
            QuickStep &s = add();
            s.rpm = cell(sp.rpm);
            s.srate = cell(sp.srate);
            s.spd_time = cell(sp.seconds);
            s.hold = r.hldtime;
            s.temp_control = r.use_temp_control;
            s.waitfor_temp = false;
            s.temperature = cell(e.stptmpt);
            s.temp_ramp = cell(e.bathheatuptime);
            s.datamode = r.dcoll;
            // Only a Data Interval ramp keeps its interval; other modes store "00:00", as
            // setStepDataMode would.
            s.interval = r.dcoll == qs_data_interval ? r.datatime : QStringLiteral("00:00");
            s.powerlaw = r.power_law;
        }
        if (r.do_azero) {
            QuickStep &s = add();
            s.rpm = QStringLiteral("0.0");
            s.srate = QStringLiteral("0.0");
            s.spd_time = QStringLiteral("0");
            // The mm:ss auto-zero time is turned into seconds (0 when it does not read) and
            // written again as the step's hold.
            s.hold = TimeInterval(ReadTimeText(r.azero_time, false).value_or(0), false, false, true);
            s.temp_control = false;
            s.waitfor_temp = false;
            s.temperature = QStringLiteral("0");
            s.temp_ramp = QStringLiteral("0");
            s.datamode = qs_no_data;
            s.interval = QStringLiteral("00:00");
            s.powerlaw = false;
        }
        if (r.settle_stp) {
            QuickStep &s = add();
            s.rpm = cell(r.settle_spd);
            s.srate = cell(r.settle_sr);
            s.spd_time = QStringLiteral("0");
            s.hold = r.settle_time;
            // The mix step takes the mix controls' temperature setting rather than the ramp's, and
            // always collects data every settle_datatime.
            s.temp_control = e.mixTempControl;
            s.waitfor_temp = false;
            s.temperature = cell(e.mixTemperature);
            s.temp_ramp = QStringLiteral("0");
            s.datamode = qs_data_interval;
            s.interval = r.settle_datatime;
            s.powerlaw = false;
        }
    }
    return rows;
}

} // namespace kv
