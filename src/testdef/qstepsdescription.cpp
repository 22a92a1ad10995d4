#include "testdef/qstepsdescription.h"

#include "core/numtext.h"

#include <QMap>

namespace kv {

namespace {

const QStringList generatorKeys = {
    QStringLiteral("speeds"),      QStringLiteral("holdtime"),    QStringLiteral("ramps"),
    QStringLiteral("datamode"),    QStringLiteral("dataint"),     QStringLiteral("powerlaw"),
    QStringLiteral("autozero"),    QStringLiteral("mixrpm"),      QStringLiteral("mixtime"),
    QStringLiteral("mixinterval"), QStringLiteral("temperature"), QStringLiteral("waitfortemp"),
    QStringLiteral("tempholdtime"), QStringLiteral("temprpm"),    QStringLiteral("bathheat"),
};

std::optional<bool> yesNo(const QString &v)
{
    const QString s = v.trimmed().toLower();
    if (s == QLatin1String("yes") || s == QLatin1String("true") || s == QLatin1String("1") || s == QLatin1String("on"))
        return true;
    if (s == QLatin1String("no") || s == QLatin1String("false") || s == QLatin1String("0") || s == QLatin1String("off"))
        return false;
    return std::nullopt;
}

bool isTime(const QString &v, int fields)
{
    const QStringList parts = v.trimmed().split(QLatin1Char(':'));
    if (parts.size() != fields)
        return false;
    for (const QString &p : parts)
        if (!parseInteger(p) || *parseInteger(p) < 0)
            return false;
    return true;
}

std::optional<int> modeNamed(const QString &v)
{
    const QString m = v.trimmed().toLower();
    const QStringList names = {QStringLiteral("single"), QStringLiteral("interval"), QStringLiteral("none")};
    if (names.contains(m))
        return int(names.indexOf(m));
    if (m == QLatin1String("0") || m == QLatin1String("1") || m == QLatin1String("2"))
        return m.toInt();
    return std::nullopt;
}

QString number(double v) { return toCText(v); }

// "step = RPM, HOLD[, MODE[, INTERVAL]][, pl][, temp=C][, wait][, ramp=MIN]"
std::variant<QuickStep, QString> readStep(const QString &value, double src)
{
    QStringList items = value.split(QLatin1Char(','));
    for (QString &i : items)
        i = i.trimmed();
    if (items.size() < 2)
        return QStringLiteral("a step needs at least its speed and hold (step = 600, 00:00:20)");
    QuickStep s;
    const auto rpm = parseNumber(items[0]);
    if (!rpm || *rpm < 0 || *rpm > 1000)
        return QStringLiteral("\"%1\" is not a speed of 0 to 1000 rpm").arg(items[0]);
    setStepRpm(s, number(*rpm), src);
    if (!isTime(items[1], 3))
        return QStringLiteral("\"%1\" is not a hold time as hh:mm:ss").arg(items[1]);
    s.hold = holdRule(items[1]);
    int i = 2;
    if (i < items.size() && modeNamed(items[i])) {
        s.datamode = *modeNamed(items[i++]);
        if (i < items.size() && isTime(items[i], 2))
            s.interval = items[i++];
    }
    s.interval = intervalRule(s.interval, s.datamode);
    for (; i < items.size(); ++i) {
        const QString it = items[i].toLower();
        if (it == QLatin1String("pl")) {
            setStepPowerLaw(s, true);
        } else if (it == QLatin1String("wait")) {
            setStepWait(s, true);
        } else if (it.startsWith(QLatin1String("temp="))) {
            const auto t = parseNumber(it.mid(5));
            if (!t || *t < -20 || *t > 260)
                return QStringLiteral("\"%1\" is not a set point of -20 to 260 degrees C").arg(items[i]);
            s.temp_control = true;
            s.temperature = number(*t);
        } else if (it.startsWith(QLatin1String("ramp="))) {
            const auto m = parseInteger(it.mid(5));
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
    const auto bad = [](const QString &key, const QString &what) { return QStringLiteral("%1: %2").arg(key, what); };
    StepGeneratorEntries e;
    TRampRec &r = e.ramp;
    r.hldtime = QStringLiteral("00:00:05");
    r.datatime = QStringLiteral("00:05");
    r.settle_datatime = QStringLiteral("00:05");
    r.settle_time = QStringLiteral("00:00:05");
    r.azero_time = QStringLiteral("00:30");
    const QString speeds = v.value(QStringLiteral("speeds"));
    if (speeds.trimmed().isEmpty())
        return bad(QStringLiteral("speeds"), QStringLiteral("at least one speed (rpm) is needed"));
    for (const QString &s : speeds.split(QLatin1Char(','))) {
        const auto rpm = parseNumber(s);
        if (!rpm || *rpm < 0 || *rpm > 1000)
            return bad(QStringLiteral("speeds"), QStringLiteral("\"%1\" is not a speed of 0 to 1000 rpm").arg(s.trimmed()));
        e.speeds.push_back({number(*rpm), QStringLiteral("0"), toCText(*rpm * src, 3)});
    }
    r.numspds = int(e.speeds.size());
    if (r.numspds > 100)
        return bad(QStringLiteral("speeds"), QStringLiteral("at most 100 speeds"));
    const struct {
        const char *key;
        int fields;
        QString *into;
    } times[] = {{"holdtime", 3, &r.hldtime},      {"dataint", 2, &r.datatime},        {"mixtime", 3, &r.settle_time},
                 {"mixinterval", 2, &r.settle_datatime}, {"autozero", 2, &r.azero_time}, {"tempholdtime", 3, &e.tmpttime}};
    for (const auto &t : times) {
        const QString key = QLatin1String(t.key);
        if (!v.contains(key))
            continue;
        if (!isTime(v.value(key), t.fields))
            return bad(key, t.fields == 3 ? QStringLiteral("a time as hh:mm:ss is needed") : QStringLiteral("a time as mm:ss is needed"));
        *t.into = v.value(key).trimmed();
    }
    if (v.contains(QStringLiteral("ramps"))) {
        const auto n = parseInteger(v.value(QStringLiteral("ramps")));
        if (!n || *n < 1 || *n > 999)
            return bad(QStringLiteral("ramps"), QStringLiteral("a whole number of 1 to 999 is needed"));
        r.numloops = int(*n);
    }
    if (v.contains(QStringLiteral("datamode"))) {
        const auto m = modeNamed(v.value(QStringLiteral("datamode")));
        if (!m)
            return bad(QStringLiteral("datamode"), QStringLiteral("single, interval or none"));
        r.dcoll = *m;
    }
    for (const char *key : {"powerlaw", "waitfortemp"}) {
        const QString k = QLatin1String(key);
        if (!v.contains(k))
            continue;
        const auto b = yesNo(v.value(k));
        if (!b)
            return bad(k, QStringLiteral("yes or no"));
        (k == QLatin1String("powerlaw") ? r.power_law : r.wait_for_tmpt) = *b;
    }
    const struct {
        const char *key;
        double min, max;
        QString *into;
    } numbers[] = {{"mixrpm", 0, 1000, &r.settle_spd},
                   {"temperature", -20, 260, &e.stptmpt},
                   {"temprpm", 0, 1000, &r.temp_spd},
                   {"bathheat", 0, 99, &e.bathheatuptime}};
    for (const auto &n : numbers) {
        const QString key = QLatin1String(n.key);
        if (!v.contains(key))
            continue;
        const auto x = parseNumber(v.value(key));
        if (!x || *x < n.min || *x > n.max)
            return bad(key, QStringLiteral("a number from %1 to %2 is needed").arg(n.min).arg(n.max));
        *n.into = number(*x);
    }
    r.settle_sr = toCText(parseNumber(r.settle_spd).value_or(0) * src, 3);
    r.temp_sr = toCText(parseNumber(r.temp_spd).value_or(0) * src, 3);
    r.do_azero = v.contains(QStringLiteral("autozero"));
    r.settle_stp = v.contains(QStringLiteral("mixrpm"));
    r.use_temp_control = v.contains(QStringLiteral("temperature"));
    if (r.wait_for_tmpt && !r.use_temp_control)
        return bad(QStringLiteral("waitfortemp"), QStringLiteral("a set point (temperature =) is needed"));
    e.mixTempControl = r.use_temp_control;
    e.mixTemperature = e.stptmpt;
    return generateSteps(normalisedEntries(e), name);
}

} // namespace

bool isQuickStepsDescription(const QByteArray &text)
{
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        const QString l = line.trimmed();
        const qsizetype eq = l.indexOf(QLatin1Char('='));
        if (eq > 0 && !l.startsWith(QLatin1Char('#')) && l.left(eq).trimmed().toLower() == QLatin1String("quicksteps"))
            return true;
    }
    return false;
}

std::variant<QuickStepsTemplate, QString> parseQuickStepsDescription(const QByteArray &text, double src)
{
    QuickStepsTemplate t;
    QMap<QString, QString> generator;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (eq < 0) {
            return QStringLiteral("Line %1: \"%2\" is not key = value.").arg(i + 1).arg(line);
        } else if (key == QLatin1String("quicksteps")) {
            t.name = value;
        } else if (key == QLatin1String("step")) {
            const auto s = readStep(value, src);
            if (const QString *why = std::get_if<QString>(&s))
                return QStringLiteral("Line %1: ").arg(i + 1) + *why + QLatin1Char('.');
            t.steps.push_back(std::get<QuickStep>(s));
        } else if (generatorKeys.contains(key)) {
            generator[key] = value;
        } else {
            return QStringLiteral("Line %1: \"%2\" is not one of the keys.").arg(i + 1).arg(line.left(eq).trimmed());
        }
    }
    if (t.name.isEmpty())
        return QStringLiteral("The template needs a name (quicksteps = NAME).");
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
    int n = 0;
    for (QuickStep &s : t.steps) {
        s.stpindex = ++n;
        s.name = t.name;
    }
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
