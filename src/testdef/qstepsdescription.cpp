/*
 * Reads a Quick Steps template from a text of key = value lines. Either explicit step lines each
 * become one QuickStep through readStep, or the generator keys are gathered and turned into rows
 * by generate, which fills StepGeneratorEntries and runs normalisedEntries and generateSteps.
 * Either way the rows are then renumbered 1..n, given the template's name and checked by
 * stepsRefusal, so described steps meet the same rules as the editor's. Every failure comes back
 * as a message in the variant, and the first fault found ends the parse.
 */
#include "testdef/qstepsdescription.h"

#include "core/numtext.h"
#include "testdef/qtestdescription.h"

#include <QMap>

namespace kv {

namespace {

// Keys that belong to the generator; any of them in a description selects generation, and then
// step lines are refused. Their values are read only in generate.
const QStringList generatorKeys = {
    QStringLiteral("speeds"),      QStringLiteral("holdtime"),    QStringLiteral("ramps"),
    QStringLiteral("datamode"),    QStringLiteral("dataint"),     QStringLiteral("powerlaw"),
    QStringLiteral("autozero"),    QStringLiteral("mixrpm"),      QStringLiteral("mixtime"),
    QStringLiteral("mixinterval"), QStringLiteral("temperature"), QStringLiteral("waitfortemp"),
    QStringLiteral("tempholdtime"), QStringLiteral("temprpm"),    QStringLiteral("bathheat"),
};

// Widths of the stored hold and interval columns, so a described time that would not fit is
// refused.
int holdWidth() { return timeColumnWidth("qor_QstSteps", "hold_spd_duration"); }
int intervalWidth() { return timeColumnWidth("qor_QstSteps", "data_intervals"); }

// "step = RPM, HOLD[, MODE[, INTERVAL]][, pl][, temp=C][, wait][, ramp=MIN]"
std::variant<QuickStep, QString> readStep(const QString &value, double src)
{
    // Items are split at every comma, so "600, 00:00:20, interval, 00:10, pl, temp=40" gives six
    // items; a comma cannot appear inside an item.
    QStringList items = value.split(QLatin1Char(','));
    for (QString &i : items)
        i = i.trimmed();
    if (items.size() < 2)
        return QStringLiteral("a step needs at least its speed and hold (step = 600, 00:00:20)");
    QuickStep s;
    const auto rpm = parseNumber(items[0]);
    // Written negated, so anything outside the inclusive 0 to qs_max_rpm range is refused.
    if (!rpm || !(*rpm >= 0 && *rpm <= qs_max_rpm))
        return QStringLiteral("\"%1\" is not a speed of 0 to 1000 rpm").arg(items[0]);
    // The speed is written back in C form and the shear rate follows through src, e.g. 600 with
    // src 0.34 gives 204.
    setStepRpm(s, toCText(*rpm), src);
    const auto hold = describedTime(QStringLiteral("hold \"%1\"").arg(items[1]), items[1], true, qs_min_seconds, holdWidth());
    // Index 1 of describedTime's result is its refusal text, index 0 the time.
    if (hold.index() == 1)
        return std::get<1>(hold);
    s.hold = std::get<0>(hold);
    int i = 2;
    // The mode is optional and positional: the third item counts as a mode only when
    // describedDataMode reads it. Otherwise the default Data Interval at 00:05 stays, and the item
    // is read among the flags below.
    if (i < items.size() && describedDataMode(items[i])) {
        s.datamode = *describedDataMode(items[i++]);
        // An item with a ":" after the mode is its interval.
        if (i < items.size() && items[i].contains(QLatin1Char(':'))) {
            const auto interval =
                describedTime(QStringLiteral("interval \"%1\"").arg(items[i]), items[i], false, qs_min_seconds, intervalWidth());
            if (interval.index() == 1)
                return std::get<1>(interval);
            s.interval = std::get<0>(interval);
            ++i;
        }
    }
    // A single or none step's interval becomes "00:00"; a Data Interval step keeps the interval
    // already read by describedTime.
    s.interval = *intervalRule(s.interval, s.datamode);
    // The remaining items are flags in any order, with letter case ignored; a refusal quotes the
    // item as written. pl may switch a none step to Data Interval at 00:05.
    for (; i < items.size(); ++i) {
        const QString it = items[i].toLower();
        if (it == QLatin1String("pl")) {
            setStepPowerLaw(s, true);
        } else if (it == QLatin1String("wait")) {
            setStepWait(s, true);
        } else if (it.startsWith(QLatin1String("temp="))) {
            const auto t = parseNumber(it.mid(5));
            if (!t || !(*t >= qs_min_temperature && *t <= qs_max_temperature))
                return QStringLiteral("\"%1\" is not a set point of -20 to 260 degrees C").arg(items[i]);
            // A set point turns temperature control on.
            s.temp_control = true;
            s.temperature = toCText(*t);
        } else if (it.startsWith(QLatin1String("ramp="))) {
            const auto m = parseInteger(it.mid(5));
            // Bath minutes here must be whole and 0 to 99.
            if (!m || *m < 0 || *m > 99)
                return QStringLiteral("\"%1\" is not a bath heat time of 0 to 99 minutes").arg(items[i]);
            s.temp_ramp = QString::number(*m);
        } else {
            return QStringLiteral("\"%1\" is not a step item (single, interval, none, mm:ss, pl, wait, temp=, ramp=)").arg(items[i]);
        }
    }
    if (s.waitfor_temp && !s.temp_control)
        return QStringLiteral("a step that waits needs its set point (temp=)");
    return s;
}

std::variant<std::vector<QuickStep>, QString> generate(const QMap<QString, QString> &v, const QString &name, double src)
{
    StepGeneratorEntries e;
    TRampRec &r = e.ramp;
    // Starting times as the help text gives them; DescribedValues reads each described key into
    // its field.
    r.hldtime = QStringLiteral("00:00:05");
    r.datatime = QStringLiteral("00:05");
    r.settle_datatime = QStringLiteral("00:05");
    r.settle_time = QStringLiteral("00:00:05");
    r.azero_time = QStringLiteral("00:30");
    DescribedValues d(v);
    std::vector<double> speeds;
    d.speeds(speeds);
    // As the generator's time edits keep them: holds and intervals of at least 5 s. The auto-zero's time
    // becomes the hold of a step: no minimum, but short enough for its "hh:mm:ss" to fit the hold's column.
    d.time("holdtime", true, qs_min_seconds, holdWidth(), r.hldtime);
    d.time("dataint", false, qs_min_seconds, intervalWidth(), r.datatime);
    d.time("mixtime", true, qs_min_seconds, holdWidth(), r.settle_time);
    d.time("mixinterval", false, qs_min_seconds, intervalWidth(), r.settle_datatime);
    d.time("autozero", false, 0, holdWidth() - 2, r.azero_time);
    d.time("tempholdtime", true, qs_min_seconds, holdWidth(), e.tmpttime);
    d.count("ramps", 1, 999, r.numloops);
    d.dataMode("datamode", r.dcoll);
    d.flag("powerlaw", r.power_law);
    d.flag("waitfortemp", r.wait_for_tmpt);
    d.number("mixrpm", 0, qs_max_rpm, r.settle_spd);
    d.number("temperature", qs_min_temperature, qs_max_temperature, e.stptmpt);
    d.number("temprpm", 0, qs_max_rpm, r.temp_spd);
    d.number("bathheat", 0, 99, e.bathheatuptime);
    // Any refusal DescribedValues recorded ends generation here, before any row is built.
    if (d.refusal())
        return *d.refusal();
    for (const double rpm : speeds)
        e.speeds.push_back({toCText(rpm), QStringLiteral("0"), toCText(rpm * src, 3)});
    r.numspds = int(e.speeds.size());
    r.settle_sr = toCText(parseNumber(r.settle_spd).value_or(0) * src, 3);
    r.temp_sr = toCText(parseNumber(r.temp_spd).value_or(0) * src, 3);
    // The optional steps depend on whether their keys appear, not on their values: autozero adds
    // an auto-zero step after each ramp, mixrpm a mix step, and temperature turns control on.
    r.do_azero = d.has("autozero");
    r.settle_stp = d.has("mixrpm");
    r.use_temp_control = d.has("temperature");
    if (r.wait_for_tmpt && !r.use_temp_control)
        return QStringLiteral("waitfortemp: a set point (temperature =) is needed");
    // The mix step uses the same control and set point as the ramps.
    e.mixTempControl = r.use_temp_control;
    e.mixTemperature = e.stptmpt;
    return generateSteps(normalisedEntries(e), name);
}

} // namespace

bool isQuickStepsDescription(const QByteArray &text)
{
    // True as soon as any keyed line has the key quicksteps, wherever it is; no other line is
    // looked at.
    for (const DescriptionLine &l : descriptionLines(text))
        if (l.keyed && l.key == QLatin1String("quicksteps"))
            return true;
    return false;
}

std::variant<QuickStepsTemplate, QString> parseQuickStepsDescription(const QByteArray &text, double src)
{
    QuickStepsTemplate t;
    QMap<QString, QString> generator;
    for (const DescriptionLine &l : descriptionLines(text)) {
        if (!l.keyed) {
            return QStringLiteral("Line %1: \"%2\" is not key = value.").arg(l.number).arg(l.text);
        } else if (l.key == QLatin1String("quicksteps")) {
            // A later quicksteps line replaces an earlier name.
            t.name = l.value;
        } else if (l.key == QLatin1String("step")) {
            const auto s = readStep(l.value, src);
            if (const QString *why = std::get_if<QString>(&s))
                return QStringLiteral("Line %1: ").arg(l.number) + *why + QLatin1Char('.');
            t.steps.push_back(std::get<QuickStep>(s));
        } else if (generatorKeys.contains(l.key)) {
            // A repeated generator key keeps its last value.
            generator[l.key] = l.value;
        } else {
            // The key quoted is the line's text before its first "=", trimmed.
            const QString key = l.text.left(l.text.indexOf(QLatin1Char('='))).trimmed();
            return QStringLiteral("Line %1: \"%2\" is not one of the keys.").arg(l.number).arg(key);
        }
    }
    if (t.name.isEmpty())
        return QStringLiteral("The template needs a name (quicksteps = NAME).");
    // The length is QString::size, counted in UTF-16 code units.
    if (t.name.size() > qs_name_limit)
        return QStringLiteral("The name \"%1\" is longer than %2 characters.").arg(t.name).arg(qs_name_limit);
    if (!t.steps.empty() && !generator.isEmpty())
        return QStringLiteral("Give either the steps or the generator's settings, not both.");
    if (t.steps.empty()) {
        if (generator.isEmpty())
            return QStringLiteral("The template needs steps (step = ...) or the generator's settings (speeds = ...).");
        auto steps = generate(generator, t.name, src);
        if (const QString *why = std::get_if<QString>(&steps))
            return *why;
        t.steps = std::get<std::vector<QuickStep>>(steps);
    }
    // Every step gets its final position and the template's name before the whole check.
    int n = 0;
    for (QuickStep &s : t.steps) {
        s.stpindex = ++n;
        s.name = t.name;
    }
    // The whole-template check runs last, e.g. a step whose shear rate (speed × src) passes the
    // srate column's limit is refused here as "Step n: …".
    if (const auto why = stepsRefusal(t.steps))
        return *why;
    return t;
}

QString quickStepsDescriptionHelp()
{
    return QStringLiteral(
        "A Quick Steps template description is a text file of \"key = value\" lines with a\n"
        "\"quicksteps = NAME\" line (at most 20 characters), then either its steps, one a line:\n"
        "  step = RPM, HOLD[, MODE[, INTERVAL]][, pl][, temp=C][, wait][, ramp=MIN]\n"
        "         HOLD hh:mm:ss (at least 5 s); MODE single, interval or none (default interval);\n"
        "         INTERVAL mm:ss (default 00:05); pl: part of a power-law section; temp=C: control the\n"
        "         bath at C degrees; wait: wait for it first; ramp=MIN: bath heat time in minutes\n"
        "or the step generator's settings:\n"
        "  speeds = 600, 300, 100    speeds of each ramp, rpm\n"
        "  holdtime = 00:00:20       hold at each speed (default 00:00:05)\n"
        "  ramps = 2                 ramps (default 1)\n"
        "  datamode = interval       single, interval or none (default interval)\n"
        "  dataint = 00:05           mm:ss between points in interval mode\n"
        "  powerlaw = yes            the speeds are power-law sections\n"
        "  autozero = 00:30          an auto-zero step (speed 0, no data) of mm:ss after each ramp\n"
        "  mixrpm = 600              a mix step after each ramp at this rpm, with mixtime = hh:mm:ss\n"
        "                            and mixinterval = mm:ss\n"
        "  temperature = 40          temperature control at this set point (degrees C), with\n"
        "  bathheat = 15             the bath heat time, minutes, and\n"
        "  waitfortemp = yes         a first step that waits for the set point (tempholdtime =\n"
        "                            hh:mm:ss, temprpm = its speed)\n"
        "Shear rates come from the geometry's shear-rate factor.\n");
}

} // namespace kv
