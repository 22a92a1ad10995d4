#include "testdef/qtestdescription.h"

#include "core/globalvars.h"
#include "core/numtext.h"
#include "datastore/schema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

#include <optional>

namespace kv {

namespace {

const QStringList knownKeys = {
    QStringLiteral("name"),        QStringLiteral("speeds"),       QStringLiteral("holdtime"),
    QStringLiteral("ramps"),       QStringLiteral("datamode"),     QStringLiteral("dataint"),
    QStringLiteral("powerlaw"),    QStringLiteral("mixrpm"),       QStringLiteral("mixtime"),
    QStringLiteral("mixinterval"), QStringLiteral("temperature"),  QStringLiteral("tempramptime"),
    QStringLiteral("waitfortemp"), QStringLiteral("temprpm"),      QStringLiteral("tempinterval"),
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

// A time by the program's time rule, in the form the wizard stores ("hh:mm:ss" or "mm:ss"), raised to
// `minimum` seconds; the message when it does not read or does not fit its column of the template table.
std::variant<QString, QString> templateTime(const QString &key, const QString &column, const QString &value,
                                            bool hours, int minimum)
{
    const QString text = value.trimmed();
    const QString form = hours ? QStringLiteral("hh:mm:ss") : QStringLiteral("mm:ss");
    const bool fields = text.split(QLatin1Char(':')).size() == (hours ? 3 : 2);
    const std::optional<int> secs = fields ? ReadTimeText(text, hours) : std::nullopt;
    const ColumnDef *c = findColumn(QStringLiteral("qor_tsttmplparams"), column);
    const int width = c ? c->size : 10;
    const QString longest =
        QString(width - (hours ? 6 : 3), QLatin1Char('9')) + (hours ? QStringLiteral(":59:59") : QStringLiteral(":59"));
    const auto refused = [](const QString &why) { return std::variant<QString, QString>(std::in_place_index<1>, why); };
    const auto tooLong = [&] { return refused(QStringLiteral("%1: a time of at most %2 is needed").arg(key, longest)); };
    if (!secs) {
        // Digits that read as no int are a time too long, not a malformed one.
        const bool digits = std::all_of(text.begin(), text.end(), [](QChar ch) {
            return (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char(':') || ch == QLatin1Char(' ');
        });
        if (fields && digits && text.contains(QRegularExpression(QStringLiteral("[0-9]"))))
            return tooLong();
        return refused(QStringLiteral("%1: a time as %2 is needed").arg(key, form));
    }
    const int s = qMax(*secs, minimum);
    const QString out = hours ? hoursText(s) : TimeInterval(s, false, false, false);
    if (out.size() > width)
        return tooLong();
    return std::variant<QString, QString>(std::in_place_index<0>, out);
}

// Reads the values (all as text; speeds as a comma list) into entries.
std::variant<WizardEntries, QString> build(const QMap<QString, QString> &v, double src)
{
    WizardEntries e;
    auto bad = [](const QString &key, const QString &what) { return QStringLiteral("%1: %2").arg(key, what); };
    e.name = v.value(QStringLiteral("name")).trimmed();
    const QString speeds = v.value(QStringLiteral("speeds"));
    if (speeds.trimmed().isEmpty())
        return bad(QStringLiteral("speeds"), QStringLiteral("at least one speed (rpm) is needed"));
    for (const QString &s : speeds.split(QLatin1Char(','))) {
        const auto rpm = enteredNumber(s);
        if (!rpm || *rpm < 0 || *rpm > 1000)
            return bad(QStringLiteral("speeds"), QStringLiteral("\"%1\" is not a speed of 0 to 1000 rpm").arg(s.trimmed()));
        e.speeds.push_back({toCText(*rpm), QStringLiteral("0"), rpmToShearRateText(*rpm, src)});
    }
    if (int(e.speeds.size()) > wizard_max_speeds)
        return bad(QStringLiteral("speeds"), QStringLiteral("at most 100 speeds"));
    // Times are never replaced by a default: one that does not read is refused.
    const struct {
        const char *key;
        const char *column;
        bool hours;
        int minimum; // the wizard's
        QString *into;
    } times[] = {
        {"holdtime", "holdtime", true, wizard_min_seconds, &e.holdtime},
        {"dataint", "rampdataint", false, wizard_min_seconds, &e.dataint},
        {"mixtime", "mixtime", true, 0, &e.mixduration},
        {"mixinterval", "mixinterval", false, wizard_min_seconds, &e.mixinterval},
        {"tempinterval", "tempinterval", false, wizard_min_seconds, &e.tmptinterval},
    };
    for (const auto &t : times) {
        const QString key = QLatin1String(t.key);
        if (!v.contains(key))
            continue;
        const auto time = templateTime(key, QLatin1String(t.column), v.value(key), t.hours, t.minimum);
        if (time.index() == 1)
            return std::get<1>(time);
        *t.into = std::get<0>(time);
    }
    if (v.contains(QStringLiteral("ramps"))) {
        const std::optional<qlonglong> n = parseInteger(v.value(QStringLiteral("ramps")));
        if (!n || *n < 1 || *n > wizard_max_ramps)
            return bad(QStringLiteral("ramps"), QStringLiteral("a whole number of 1 to 2000 is needed"));
        e.ramps = int(*n);
    }
    if (v.contains(QStringLiteral("datamode"))) {
        const QString m = v.value(QStringLiteral("datamode")).trimmed().toLower();
        const QStringList names = {QStringLiteral("single"), QStringLiteral("interval"), QStringLiteral("none")};
        e.datamode = names.indexOf(m);
        if (e.datamode < 0 && (m == QLatin1String("0") || m == QLatin1String("1") || m == QLatin1String("2")))
            e.datamode = m.at(0).digitValue();
        if (e.datamode < 0)
            return bad(QStringLiteral("datamode"), QStringLiteral("single, interval or none"));
    }
    for (const char *key : {"powerlaw", "waitfortemp"}) {
        const QString k = QLatin1String(key);
        if (!v.contains(k))
            continue;
        const auto b = yesNo(v.value(k));
        if (!b)
            return bad(k, QStringLiteral("yes or no"));
        (k == QLatin1String("powerlaw") ? e.powerlaw : e.waittmpt) = *b;
    }
    const struct {
        const char *key;
        double min, max;
        QString *into;
    } numbers[] = {
        {"mixrpm", 0, 1000, &e.mixrpm},           {"temperature", -20, 260, &e.temperature},
        {"tempramptime", 0, 999, &e.tmptramp},    {"temprpm", 0, 1000, &e.tmptrpm},
    };
    for (const auto &n : numbers) {
        const QString key = QLatin1String(n.key);
        if (!v.contains(key))
            continue;
        const auto x = enteredNumber(v.value(key));
        if (!x || *x < n.min || *x > n.max)
            return bad(key, QStringLiteral("a number from %1 to %2 is needed").arg(n.min).arg(n.max));
        *n.into = toCText(*x);
    }
    e.domix = v.contains(QStringLiteral("mixrpm"));
    e.dotmpt = v.contains(QStringLiteral("temperature"));
    if (const auto why = wizardRefusal(e))
        return *why;
    return e;
}

} // namespace

std::variant<WizardEntries, QString> parseTemplateDescription(const QByteArray &text, double src)
{
    QMap<QString, QString> values;
    const QByteArray trimmed = text.trimmed();
    if (trimmed.startsWith('{')) {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(trimmed, &err);
        if (!doc.isObject())
            return QStringLiteral("The JSON description cannot be read: ") + err.errorString();
        const QJsonObject o = doc.object();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString key = it.key().toLower();
            if (!knownKeys.contains(key))
                return QStringLiteral("Unknown key \"%1\".").arg(it.key());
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
        const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            const QString line = lines[i].trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            const QString key = line.left(eq).trimmed().toLower();
            if (eq < 0 || !knownKeys.contains(key))
                return QStringLiteral("Line %1: \"%2\" is not one of the keys (key = value).").arg(i + 1).arg(line);
            values[key] = line.mid(eq + 1).trimmed();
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

} // namespace kv
