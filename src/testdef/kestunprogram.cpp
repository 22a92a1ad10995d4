#include "testdef/kestunprogram.h"

#include "core/globalvars.h"
#include "core/numtext.h"
#include "datastore/schema.h"

#include <QFile>
#include <QStringDecoder>

namespace kv {

namespace {

QString twoDigits(qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

QString hoursText(qint64 secs) { return twoDigits(secs / 3600) + QLatin1Char(':') + twoDigits(secs / 60 % 60) + QLatin1Char(':') + twoDigits(secs % 60); }

// "mm:ss", with ".t" when the interval has tenths.
QString minutesText(qint64 ms)
{
    const qint64 secs = ms / 1000, tenths = ms % 1000 / 100;
    QString t = twoDigits(secs / 60) + QLatin1Char(':') + twoDigits(secs % 60);
    if (tenths)
        t += QLatin1Char('.') + QString::number(tenths);
    return t;
}

QString &paramOf(KestunStep &s, int i) { return i == 1 ? s.param1 : s.param2; }
const QString &paramOf(const KestunStep &s, int i) { return i == 1 ? s.param1 : s.param2; }

QString maskOf(const KznRecord &r, int i) { return i == 1 ? r.BParamFmt1 : r.BParamFmt2; }

// What a parameter of this form must look like, for messages; empty when any text will do.
QString expected(ParamForm f, const KznRecord &r)
{
    switch (f) {
    case ParamForm::Number: return QStringLiteral("a number");
    case ParamForm::Ramp: return r.BCmd == QLatin1String("SSN") ? QStringLiteral("a whole number of seconds or mm:ss")
                                                                 : QStringLiteral("a whole number");
    case ParamForm::Hours: return QStringLiteral("a time hh:mm:ss");
    case ParamForm::Minutes: return QStringLiteral("a time mm:ss or mm:ss.t");
    default: return {};
    }
}

// The longest field a time text may hold (the time readers take 9 digits a field).
constexpr qint64 max_time_field = 999999999;

// Whether a parameter text (blanks removed) reads as its form; an empty text counts as 0.
bool readable(ParamForm f, const QString &text, const KznRecord &r)
{
    if (text.isEmpty())
        return true;
    switch (f) {
    case ParamForm::Number: return parseNumber(text).has_value();
    case ParamForm::Ramp:
        if (r.BCmd == QLatin1String("SSN") && text.contains(QLatin1Char(':')))
            return durationSeconds(text).has_value();
        return parseInteger(text).has_value();
    case ParamForm::Hours: return durationSeconds(text).has_value();
    case ParamForm::Minutes: return intervalMs(text).has_value();
    default: return true;
    }
}

// The text a readable parameter is written as: a number in the C locale, a WTI time "hh:mm:ss" and a
// data interval "mm:ss" or "mm:ss.t" by their fields, an SSN ramp given as "mm:ss" in seconds. nullopt
// when the text does not read as its form, or when the written time would hold a field longer than the
// time readers take ("999999999:60:0" would be "1000000000:00:00", which no reader reads back).
std::optional<QString> writtenParam(ParamForm f, const QString &text, const KznRecord &r)
{
    if (text.isEmpty())
        return text;
    if (!readable(f, text, r))
        return std::nullopt;
    switch (f) {
    case ParamForm::Number: {
        const double v = *parseNumber(text);
        return toCText(v == 0 ? 0.0 : v);
    }
    case ParamForm::Hours: {
        const qint64 secs = *durationSeconds(text);
        return secs / 3600 > max_time_field ? std::nullopt : std::optional<QString>(hoursText(secs));
    }
    case ParamForm::Minutes: {
        const qint64 ms = *intervalMs(text);
        return ms / 60000 > max_time_field ? std::nullopt : std::optional<QString>(minutesText(ms));
    }
    case ParamForm::Ramp:
        if (text.contains(QLatin1Char(':')))
            return QString::number(*durationSeconds(text));
        return text;
    default:
        return text;
    }
}

constexpr char16_t cp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                     0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                     0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

} // namespace

KestunCheck CheckProgram(KestunSteps steps, const KestunTable &t)
{
    KestunCheck out;
    for (size_t i = 0; i < steps.size(); ++i) {
        KestunStep s = steps[i];
        const int idx = t.GetKestinRecordIndex(s.cmd);
        if (idx == kzn_null_index) {
            out.removed << QStringLiteral("Invalid program command detected: %1: %2").arg(out.steps.size() + 1).arg(s.cmd);
            continue;
        }
        const KznRecord &r = t.GetKestinRecord(idx);
        s.cmd = r.BCmd;
        for (int p = 1; p <= 2; ++p) {
            QString &text = paramOf(s, p);
            if (p > t.keptParamCount(idx))
                text.clear(); // the command takes no such parameter on either bath row
            else
                text = normalisedParam(r, p, text, t.masks());
        }
        out.steps.push_back(s);
    }
    return out;
}

QString normalisedParam(const KznRecord &r, int p, const QString &text, const KestunMasks &m)
{
    const QString t = withoutBlanks(text);
    return writtenParam(paramForm(maskOf(r, p), m), t, r).value_or(t);
}

int kestunParamWidth()
{
    static const int width = findColumn(QStringLiteral("qor_kestunprogs"), QStringLiteral("param1"))->size;
    return width;
}

QStringList programProblems(const KestunSteps &steps, const KestunTable &t)
{
    QStringList out;
    for (size_t i = 0; i < steps.size(); ++i) {
        const KestunStep &s = steps[i];
        const int idx = t.GetKestinRecordIndex(s.cmd);
        const QString step = QStringLiteral("Step %1").arg(i + 1);
        if (idx == kzn_null_index) {
            out << step + QStringLiteral(": \"%1\" is not a command.").arg(s.cmd);
            continue;
        }
        const KznRecord &r = t.GetKestinRecord(idx);
        // A parameter this bath does not use is stored all the same (an STM ramp with a bath on row 1).
        for (int p = 1; p <= t.keptParamCount(idx); ++p) {
            const QString text = withoutBlanks(paramOf(s, p));
            const ParamForm f = paramForm(maskOf(r, p), t.masks());
            const bool hidden = p > r.BParamCount;
            const QString where = step + QStringLiteral(" (%1, parameter %2%3)")
                                             .arg(r.BCmd)
                                             .arg(p)
                                             .arg(hidden ? QStringLiteral(", not shown with this bath; add the step anew to clear it")
                                                         : QString());
            if (!readable(f, text, r)) {
                out << where + QStringLiteral(": \"%1\" is not %2.").arg(text, expected(f, r));
                continue;
            }
            if (paramOf(s, p).size() > kestunParamWidth()) {
                out << where + QStringLiteral(": \"%1\" is longer than %2 characters.").arg(paramOf(s, p)).arg(kestunParamWidth());
                continue;
            }
            if (hidden)
                continue; // its limits are those of the bath that uses it
            if (!writtenParam(f, text, r)) {
                out << where + QStringLiteral(": \"%1\" is longer than %2.")
                                   .arg(text, f == ParamForm::Hours ? QStringLiteral("999999999:59:59")
                                                                    : QStringLiteral("999999999:59.9"));
                continue;
            }
            if (!r.hasLimits() || (f != ParamForm::Number && f != ParamForm::Ramp))
                continue;
            const double v = f == ParamForm::Ramp && text.contains(QLatin1Char(':')) ? double(durationSeconds(text).value_or(0))
                                                                                      : GetNumberParam(text);
            if (v < r.lowValue() || v > r.highValue())
                out << where + QStringLiteral(": %1 is outside %2 to %3.").arg(toCText(v), toCText(r.lowValue()), toCText(r.highValue()));
        }
    }
    return out;
}

QString decodeLegacyText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    text.clear();
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = quint8(c);
        text += b >= 0x80 && b < 0xA0 ? QChar(cp1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

std::variant<ZkpProgram, QString> readZkp(const QByteArray &bytes, const KestunTable &t)
{
    QString text = decodeLegacyText(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.isEmpty() || text.endsWith(QLatin1Char('\n')))
        lines.removeLast(); // the end of the last line, not a line of its own
    const auto blank = [](const QString &l) { return l.trimmed().isEmpty(); };
    const qsizetype n = lines.size();
    if (n >= 1 && n <= 3)
        return zkp_read_error;

    ZkpProgram out;
    KestunSteps steps;
    const qsizetype full = n / 4;
    // Blank groups at the end are the file's trailing blank lines, not steps.
    qsizetype used = full;
    while (used > 0 && std::all_of(lines.begin() + (used - 1) * 4, lines.begin() + used * 4, blank))
        --used;
    for (qsizetype k = 0; k < used; ++k) {
        const qsizetype first = k * 4; // 0-based index of the step-number line
        // A value that does not read is kept as the file holds it: the program check names it.
        steps.push_back({lines[first + 1].trimmed(), lines[first + 2], lines[first + 3]});
    }
    const qsizetype rest = n - full * 4;
    if (rest > 0 && !std::all_of(lines.end() - rest, lines.end(), blank))
        out.warnings << QStringLiteral("The last step (lines %1 to %2) is incomplete and was left out.").arg(full * 4 + 1).arg(n);
    KestunCheck checked = CheckProgram(std::move(steps), t);
    out.steps = std::move(checked.steps);
    out.warnings = checked.removed + out.warnings;
    return out;
}

std::variant<ZkpProgram, QString> readZkpFile(const QString &path, const KestunTable &t)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return zkp_read_error + QStringLiteral("\n") + path + QStringLiteral(": ") + f.errorString();
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return zkp_read_error + QStringLiteral("\n") + path + QStringLiteral(": ") + f.errorString();
    return readZkp(bytes, t);
}

} // namespace kv
