#include "testdef/qsteps.h"

#include "core/numtext.h"

namespace kv {

namespace {

QString noBlanks(QString text) { return text.remove(QLatin1Char(' ')); }

// Seconds of a time text read by fixed character positions (the masks' layout), blanks read as 0.
int fieldSeconds(const QString &text, bool hours)
{
    QString t = text;
    t.replace(QLatin1Char(' '), QLatin1Char('0'));
    const auto field = [&t](int at) { return t.mid(at, 2).toInt(); };
    return hours ? field(0) * 3600 + field(3) * 60 + field(6) : field(0) * 60 + field(3);
}

bool readsAsNumber(const QString &text) { return parseNumber(text).has_value(); }

// A time text the engine and the storage can read: fields of digits split by ":".
bool readsAsTime(const QString &text, int fields)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() != fields)
        return false;
    for (const QString &p : parts)
        if (p.trimmed().isEmpty() || !parseInteger(p).has_value() || *parseInteger(p) < 0)
            return false;
    return true;
}

} // namespace

bool QuickStep::sameValues(const QuickStep &o) const
{
    const auto num = [](const QString &a, const QString &b) {
        const auto x = parseNumber(a), y = parseNumber(b);
        return x && y ? *x == *y : a.trimmed() == b.trimmed();
    };
    return num(rpm, o.rpm) && num(srate, o.srate) && spd_time.trimmed() == o.spd_time.trimmed() &&
           hold.trimmed() == o.hold.trimmed() && temp_control == o.temp_control && waitfor_temp == o.waitfor_temp &&
           num(temperature, o.temperature) && temp_ramp.trimmed() == o.temp_ramp.trimmed() && datamode == o.datamode &&
           interval.trimmed() == o.interval.trimmed() && powerlaw == o.powerlaw;
}

QString defaultChangedTemplateName(const QDateTime &now)
{
    return QStringLiteral("QS_") + now.toString(QStringLiteral("dd_MM_yy_HH:mm:ss"));
}

QuickStep defaultStep(int index, int testid, const QString &name)
{
    QuickStep s;
    s.stpindex = index;
    s.testid = testid;
    s.name = name;
    return s;
}

void setStepRpm(QuickStep &s, const QString &text, double src)
{
    s.rpm = emptyAsZero(text, QStringLiteral("0.0"));
    s.srate = toCText(parseNumber(s.rpm).value_or(0) * src, 3);
}

void setStepSrate(QuickStep &s, const QString &text, double src)
{
    s.srate = emptyAsZero(text, QStringLiteral("0.0"));
    if (src > 0)
        s.rpm = toCText(parseNumber(s.srate).value_or(0) / src, 1);
}

QString emptyAsZero(const QString &text, const QString &zero)
{
    const QString t = noBlanks(text);
    return t.isEmpty() ? zero : t;
}

QString holdRule(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char(' '), QLatin1Char('0'));
    return fieldSeconds(t, true) < qs_min_seconds ? QStringLiteral("00:00:05") : t;
}

QString intervalRule(const QString &text, int datamode)
{
    if (datamode != qs_data_interval)
        return QStringLiteral("00:00");
    QString t = text;
    t.replace(QLatin1Char(' '), QLatin1Char('0'));
    return fieldSeconds(t, false) < qs_min_seconds ? QStringLiteral("00:05") : t;
}

void setStepDataMode(QuickStep &s, int datamode)
{
    s.datamode = datamode;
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
    s.waitfor_temp = on;
    if (on)
        s.temp_control = true;
}

void setStepPowerLaw(QuickStep &s, bool on)
{
    s.powerlaw = on;
    if (on && s.datamode == qs_no_data) {
        s.datamode = qs_data_interval;
        s.interval = QStringLiteral("00:05");
    }
}

std::optional<QString> stepsRefusal(const std::vector<QuickStep> &steps)
{
    if (steps.empty())
        return QStringLiteral("The template has no steps.");
    int n = 0;
    for (const QuickStep &s : steps) {
        ++n;
        const auto bad = [n](const char *what, const QString &value) {
            return QStringLiteral("Step %1: \"%2\" is not a valid %3.").arg(n).arg(value.trimmed(), QLatin1String(what));
        };
        if (!readsAsNumber(s.rpm))
            return bad("speed (RPM)", s.rpm);
        if (!readsAsNumber(s.srate))
            return bad("shear rate", s.srate);
        if (!parseInteger(s.spd_time))
            return bad("speed time (whole seconds)", s.spd_time);
        if (!readsAsTime(s.hold, 3))
            return bad("hold duration (hh:mm:ss)", s.hold);
        if (!readsAsNumber(s.temperature))
            return bad("temperature", s.temperature);
        if (!parseInteger(s.temp_ramp))
            return bad("bath heat duration (whole minutes)", s.temp_ramp);
        if (s.datamode < qs_single_point || s.datamode > qs_no_data)
            return bad("data mode", QString::number(s.datamode));
        if (!readsAsTime(s.interval, 2))
            return bad("data interval (mm:ss)", s.interval);
    }
    return std::nullopt;
}

StepGeneratorEntries normalisedEntries(StepGeneratorEntries e)
{
    TRampRec &r = e.ramp;
    const auto hold = [](const QString &t) { return holdRule(t); };
    r.hldtime = hold(r.hldtime);
    r.settle_time = hold(r.settle_time);
    e.tmpttime = hold(e.tmpttime);
    r.datatime = intervalRule(r.datatime, qs_data_interval);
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
    const auto add = [&rows, &name]() -> QuickStep & {
        rows.push_back(defaultStep(int(rows.size()) + 1, 0, name));
        return rows.back();
    };
    const auto cell = [](const QString &t) {
        const QString v = noBlanks(t);
        return v.isEmpty() ? QStringLiteral("0") : v;
    };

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
            s.interval = r.dcoll == qs_data_interval ? r.datatime : QStringLiteral("00:00");
            s.powerlaw = r.power_law;
        }
        if (r.do_azero) {
            QuickStep &s = add();
            s.rpm = QStringLiteral("0.0");
            s.srate = QStringLiteral("0.0");
            s.spd_time = QStringLiteral("0");
            s.hold = QStringLiteral("00:") + r.azero_time;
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
