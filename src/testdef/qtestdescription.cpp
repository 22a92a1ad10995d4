/*
 * Reads a Quick Test template description, either "key = value" text or a JSON object, into the
 * same entries the wizard fills, so it passes the wizard's own checks. parseTemplateDescription
 * turns either form into a map of lower-case keys to text values and refuses unknown keys. build
 * then reads that map through DescribedValues, which keeps only the first refusal as "key: what is
 * needed". After that, wizardRefusal applies the wizard's rules. The free functions below
 * (descriptionLines, describedTime, describedDataMode, timeColumnWidth) are shared rules that
 * other description readers can reuse.
 */
#include "testdef/qtestdescription.h"

#include "core/globalvars.h"
#include "core/numtext.h"
#include "datastore/schema.h"
#include "testdef/qsteps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

#include <optional>

namespace kv {

namespace {

// Keys are compared after lower-casing, so "Speeds" and "SPEEDS" are both accepted. Any key
// outside this list refuses the whole description.
const QStringList knownKeys = {
    QStringLiteral("name"),        QStringLiteral("speeds"),       QStringLiteral("holdtime"),
    QStringLiteral("ramps"),       QStringLiteral("datamode"),     QStringLiteral("dataint"),
    QStringLiteral("powerlaw"),    QStringLiteral("mixrpm"),       QStringLiteral("mixtime"),
    QStringLiteral("mixinterval"), QStringLiteral("temperature"),  QStringLiteral("tempramptime"),
    QStringLiteral("waitfortemp"), QStringLiteral("temprpm"),      QStringLiteral("tempinterval"),
};

// Reads the values (all as text; speeds as a comma list) into entries. Times are never replaced by a
// default: one that does not read is refused.
std::variant<WizardEntries, QString> build(const QMap<QString, QString> &v, double src)
{
    WizardEntries e;
    e.name = v.value(QStringLiteral("name")).trimmed();
    // The reads below run in this order. Speeds come first, so a bad speeds value is the refusal
    // reported even if a later key is also wrong. Every later read does nothing once a refusal is
    // held.
    DescribedValues d(v);
    std::vector<double> speeds;
    d.speeds(speeds);
    // Each time's width comes from the column it will be stored in, so a time that reads but would
    // overflow that column is refused here and not by the database.
    const auto width = [](const char *column) { return timeColumnWidth("qor_tsttmplparams", column); };
    d.time("holdtime", true, wizard_min_seconds, width("holdtime"), e.holdtime);
    d.time("dataint", false, wizard_min_seconds, width("rampdataint"), e.dataint);
    d.time("mixtime", true, 0, width("mixtime"), e.mixduration);
    d.time("mixinterval", false, wizard_min_seconds, width("mixinterval"), e.mixinterval);
    d.time("tempinterval", false, wizard_min_seconds, width("tempinterval"), e.tmptinterval);
    d.count("ramps", 1, wizard_max_ramps, e.ramps);
    d.dataMode("datamode", e.datamode);
    d.flag("powerlaw", e.powerlaw);
    d.flag("waitfortemp", e.waittmpt);
    d.number("mixrpm", 0, 1000, e.mixrpm);
    d.number("temperature", -20, 260, e.temperature);
    d.number("tempramptime", 0, 999, e.tmptramp);
    d.number("temprpm", 0, 1000, e.tmptrpm);
    // Refusals are checked before speeds are used, because speeds holds nothing usable when its
    // own read was refused.
    if (d.refusal())
        return *d.refusal();
    // Each step keeps the rpm as C-locale text and a shear rate worked out from src for that rpm.
    for (const double rpm : speeds)
        e.speeds.push_back({toCText(rpm), QStringLiteral("0"), rpmToShearRateText(rpm, src)});
    // The mix and temperature steps are switched on by whether mixrpm or temperature was given at
    // all, not by their values.
    e.domix = d.has("mixrpm");
    e.dotmpt = d.has("temperature");
    if (const auto why = wizardRefusal(e))
        return *why;
    return e;
}

} // namespace

// The JSON form is chosen only when the trimmed text starts with "{". Anything else is read line
// by line.
std::variant<WizardEntries, QString> parseTemplateDescription(const QByteArray &text, double src)
{
    QMap<QString, QString> values;
    const QByteArray trimmed = text.trimmed();
    if (trimmed.startsWith('{')) {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(trimmed, &err);
        // A top-level array or an unparsable document is refused with Qt's parse error text.
        if (!doc.isObject())
            return QStringLiteral("The JSON description cannot be read: ") + err.errorString();
        const QJsonObject o = doc.object();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString key = it.key().toLower();
            if (!knownKeys.contains(key))
                return QStringLiteral("Unknown key \"%1\".").arg(it.key());
            // Values are flattened to the text the text form would hold. [600, 300, 100] becomes
            // "600,300,100", and true becomes "yes", which flag accepts. Null or object values
            // give empty text.
            if (it->isArray()) {
                QStringList items;
                for (const QJsonValue &x : it->toArray())
                    items << (x.isDouble() ? toCText(x.toDouble()) : x.toString());
                values[key] = items.join(QLatin1Char(','));
            } else if (it->isBool()) {
                values[key] = it->toBool() ? QStringLiteral("yes") : QStringLiteral("no");
            } else if (it->isDouble()) {
                values[key] = toCText(it->toDouble());
            } else {
                values[key] = it->toString();
            }
        }
    } else {
        // Blank and comment lines never reach here. A line without "=" or with an unknown key is
        // refused, quoting its file line number.
        for (const DescriptionLine &l : descriptionLines(text)) {
            if (!l.keyed || !knownKeys.contains(l.key))
                return QStringLiteral("Line %1: \"%2\" is not one of the keys (key = value).").arg(l.number).arg(l.text);
            // A key given twice keeps its later value.
            values[l.key] = l.value;
        }
    }
    return build(values, src);
}

QString templateDescriptionHelp()
{
    return QStringLiteral(
        "A Quick Test template description is a text file of \"key = value\" lines (blank lines and lines\n"
        "starting with # are skipped) or a JSON object with the same keys:\n"
        "  name = API 3-speed        the template's name (at most 20 characters)\n"
        "  speeds = 600, 300, 100    speeds in rpm, in order (JSON: [600, 300, 100])\n"
        "  holdtime = 00:00:20       hold at each speed, hh:mm:ss (at least 5 s; default 00:00:05)\n"
        "  ramps = 2                 times the speeds are run (default 1)\n"
        "  datamode = interval       single (a point per speed), interval, none (default interval)\n"
        "  dataint = 00:05           mm:ss between points in interval mode (default 00:05)\n"
        "  powerlaw = yes            a power-law fit after each ramp (default no)\n"
        "  mixrpm = 600              a mix step after each ramp at this rpm, with\n"
        "  mixtime = 00:01:00        its duration, hh:mm:ss, and\n"
        "  mixinterval = 00:05       its data interval, mm:ss\n"
        "  temperature = 60          temperature control at this set point (degrees C), with\n"
        "  tempramptime = 20         the longest wait for it, minutes,\n"
        "  waitfortemp = no          yes: wait for the set point however long it takes,\n"
        "  temprpm = 100             the speed during the wait and\n"
        "  tempinterval = 00:05      the data interval during the wait, mm:ss\n"
        "Shear rates come from the geometry's shear-rate factor, as in the wizard. Times are whole seconds\n"
        "written as shown, without signs; hh:mm:ss times go up to 9999:59:59, mm:ss times up to 9999999:59.\n");
}

// ---- the rules every template description follows ----

std::vector<DescriptionLine> descriptionLines(const QByteArray &text)
{
    std::vector<DescriptionLine> out;
    // Lines are numbered before blanks and comments are skipped, so each number matches the file.
    // For example, the third line of "# c\n\nname = A" keeps number 3.
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        DescriptionLine l;
        l.number = i + 1;
        l.text = lines[i].trimmed();
        if (l.text.isEmpty() || l.text.startsWith(QLatin1Char('#')))
            continue;
        // The split is at the first "=", so "name = a=b" gives the key "name" and the value "a=b".
        const qsizetype eq = l.text.indexOf(QLatin1Char('='));
        l.keyed = eq >= 0;
        if (l.keyed) {
            l.key = l.text.left(eq).trimmed().toLower();
            l.value = l.text.mid(eq + 1).trimmed();
        }
        out.push_back(l);
    }
    return out;
}

std::variant<QString, QString> describedTime(const QString &key, const QString &value, bool hours, int minimum, int width)
{
    const QString text = value.trimmed();
    // Only the field count is checked here. For hours, "00:00:20" has 3 fields and goes to
    // timeByFields, while "00:20" does not and goes straight to the "hh:mm:ss" message.
    const bool fields = text.split(QLatin1Char(':')).size() == (hours ? 3 : 2);
    const std::optional<QString> time = fields ? timeByFields(text, hours, minimum, width) : std::nullopt;
    if (time)
        return std::variant<QString, QString>(std::in_place_index<0>, *time);
    // Fields of digits that are refused hold a time too long for the column, not a malformed one.
    const bool digits = std::all_of(text.begin(), text.end(), [](QChar ch) {
        return (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char(':') || ch == QLatin1Char(' ');
    });
    QString why;
    // Well-formed digits that timeByFields still refused are reported as too long, with the
    // column's longest time. For width 10 that is "9999:59:59" for hours or "9999999:59" for
    // mm:ss.
    if (fields && digits && text.contains(QRegularExpression(QStringLiteral("[0-9]")))) {
        const QString longest =
            QString(width - (hours ? 6 : 3), QLatin1Char('9')) + (hours ? QStringLiteral(":59:59") : QStringLiteral(":59"));
        why = QStringLiteral("a time of at most %1 is needed").arg(longest);
    } else {
        why = QStringLiteral("a time as %1 is needed").arg(hours ? QStringLiteral("hh:mm:ss") : QStringLiteral("mm:ss"));
    }
    return std::variant<QString, QString>(std::in_place_index<1>, QStringLiteral("%1: %2").arg(key, why));
}

std::optional<int> describedDataMode(const QString &value)
{
    const QString m = value.trimmed().toLower();
    const QStringList names = {QStringLiteral("single"), QStringLiteral("interval"), QStringLiteral("none")};
    // The name's position is its mode, so "interval" gives 1. The digits 0 to 2 are also accepted
    // as the mode itself.
    if (names.contains(m))
        return int(names.indexOf(m));
    if (m == QLatin1String("0") || m == QLatin1String("1") || m == QLatin1String("2"))
        return m.at(0).digitValue();
    return std::nullopt;
}

int timeColumnWidth(const char *table, const char *column)
{
    const ColumnDef *c = findColumn(QLatin1String(table), QLatin1String(column));
    // A column not found in the schema is taken as 10 characters wide.
    return c ? c->size : 10;
}

template <typename T, typename Read>
void DescribedValues::take(const char *key, T &into, Read read)
{
    const QString k = QLatin1String(key);
    // An absent key leaves into at its default, and a held refusal stops every later read, so only
    // the first one is ever reported.
    if (why_ || !v_.contains(k))
        return;
    QString what;
    if (std::optional<T> value = read(v_.value(k), what))
        into = *value;
    else
        why_ = QStringLiteral("%1: %2").arg(k, what);
}

void DescribedValues::flag(const char *key, bool &into)
{
    // The match ignores case and surrounding spaces, so " TRUE " reads as true.
    take(key, into, [](const QString &v, QString &what) -> std::optional<bool> {
        const QString s = v.trimmed().toLower();
        for (const char *yes : {"yes", "true", "1", "on"})
            if (s == QLatin1String(yes))
                return true;
        for (const char *no : {"no", "false", "0", "off"})
            if (s == QLatin1String(no))
                return false;
        what = QStringLiteral("yes or no");
        return std::nullopt;
    });
}

void DescribedValues::dataMode(const char *key, int &into)
{
    take(key, into, [](const QString &v, QString &what) {
        const std::optional<int> m = describedDataMode(v);
        if (!m)
            what = QStringLiteral("single, interval or none");
        return m;
    });
}

void DescribedValues::count(const char *key, int min, int max, int &into)
{
    take(key, into, [min, max](const QString &v, QString &what) -> std::optional<int> {
        // The range is inclusive. With ramps, "0" is refused with "a whole number of 1 to" the
        // wizard's maximum.
        const std::optional<qlonglong> n = parseInteger(v);
        if (n && *n >= min && *n <= max)
            return int(*n);
        what = QStringLiteral("a whole number of %1 to %2 is needed").arg(min).arg(max);
        return std::nullopt;
    });
}

void DescribedValues::number(const char *key, double min, double max, QString &into)
{
    take(key, into, [min, max](const QString &v, QString &what) -> std::optional<QString> {
        const auto x = enteredNumber(v);
        // The number is stored as C-locale text. For example, "60" for temperature (-20 to 260) is
        // stored as 60's shortest text.
        if (x && *x >= min && *x <= max)
            return toCText(*x);
        what = QStringLiteral("a number from %1 to %2 is needed").arg(min).arg(max);
        return std::nullopt;
    });
}

void DescribedValues::time(const char *key, bool hours, int minimum, int width, QString &into)
{
    // This does not use take, because describedTime already returns its message prefixed with the
    // key.
    if (why_ || !has(key))
        return;
    const auto t = describedTime(QLatin1String(key), v_.value(QLatin1String(key)), hours, minimum, width);
    if (t.index() == 0)
        into = std::get<0>(t);
    else
        why_ = std::get<1>(t);
}

void DescribedValues::speeds(std::vector<double> &into)
{
    // A missing key reads as empty here, so an absent or blank speeds value is refused, and take
    // then skips because a refusal is held.
    if (!why_ && v_.value(QStringLiteral("speeds")).trimmed().isEmpty())
        why_ = QStringLiteral("speeds: at least one speed (rpm) is needed");
    take("speeds", into, [](const QString &value, QString &what) -> std::optional<std::vector<double>> {
        std::vector<double> speeds;
        for (const QString &s : value.split(QLatin1Char(','))) {
            // A step's rule, in its words without the full stop (this reason follows its key).
            const auto why = speedRefusal(s.trimmed());
            const auto rpm = enteredNumber(s);
            if (why || !rpm) {
                const QString w = why.value_or(QStringLiteral("\"%1\" is not a speed").arg(s.trimmed()));
                what = w.endsWith(QLatin1Char('.')) ? w.chopped(1) : w;
                return std::nullopt;
            }
            speeds.push_back(*rpm);
        }
        // The count is checked only after every piece has read.
        if (int(speeds.size()) > wizard_max_speeds) {
            what = QStringLiteral("at most %1 speeds").arg(wizard_max_speeds);
            return std::nullopt;
        }
        return speeds;
    });
}

} // namespace kv
