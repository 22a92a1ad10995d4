/*
 * Reads an .xlsx file back for the tests by running a Python dumper script that prints the
 * workbook as JSON, then answers questions from that JSON. The constructor does all the reading.
 * Every accessor walks the stored root object and finds sheets by name in its "sheets" array, so
 * after a failed read they all return empty values. Row-wide reads convert between column letters
 * and zero-based indexes in both directions.
 */
#include "workbook.h"

#include <QJsonDocument>
#include <QProcess>

namespace kvtest {

namespace {

// Zero-based index to letters in bijective base 26: 0 gives "A" and 25 gives "Z". For 26, c is 27,
// so (27−1)%26 gives "A", c becomes 1, and another "A" makes "AA".
QString columnLetters(int col)
{
    QString out;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        out.prepend(QChar(u'A' + (c - 1) % 26));
    return out;
}

// The inverse of columnLetters: "AA" gives 1×26+1 = 27, returned as 26. Only capital letters are
// expected.
int columnIndex(const QString &letters)
{
    int n = 0;
    for (QChar c : letters)
        n = n * 26 + (c.unicode() - u'A' + 1);
    return n - 1;
}

} // namespace

Workbook::Workbook(const QString &path, int maxRows)
{
    QProcess p;
    p.start(QStringLiteral(KV_PYTHON3), {QStringLiteral(KV_WORKBOOK_DUMPER), path, QString::number(maxRows)});
    // On a timeout of 120 s, a crash or a nonzero exit, error_ takes the dumper's stderr and root_
    // stays empty.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error_ = QStringLiteral("openpyxl could not read %1: %2")
                     .arg(path, QString::fromLocal8Bit(p.readAllStandardError()));
        return;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &pe);
    // On bad JSON error_ is set, but root_ still takes whatever object the parse gave.
    if (pe.error != QJsonParseError::NoError)
        error_ = pe.errorString();
    root_ = doc.object();
}

QStringList Workbook::sheetNames() const
{
    QStringList out;
    for (const QJsonValue &s : root_.value(QStringLiteral("sheets")).toArray())
        out << s.toObject().value(QStringLiteral("name")).toString();
    return out;
}

// The first sheet with that name wins. An unknown name gives an empty object, so chained lookups
// give empty values.
QJsonObject Workbook::sheet(const QString &name) const
{
    for (const QJsonValue &s : root_.value(QStringLiteral("sheets")).toArray())
        if (s.toObject().value(QStringLiteral("name")).toString() == name)
            return s.toObject();
    return {};
}

QStringList Workbook::states() const
{
    QStringList out;
    for (const QString &n : sheetNames())
        out << state(n);
    return out;
}

QStringList Workbook::hiddenColumns(const QString &sheet) const
{
    QStringList out;
    for (const QJsonValue &c : this->sheet(sheet).value(QStringLiteral("hidden_columns")).toArray())
        out << c.toString();
    return out;
}

QJsonObject Workbook::cell(const QString &sheet, const QString &ref) const
{
    return this->sheet(sheet).value(QStringLiteral("cells")).toObject().value(ref).toObject();
}

QStringList Workbook::rowTexts(const QString &sheet, int row, const QString &lastColumn) const
{
    QStringList out;
    // Columns run from A through lastColumn inclusive, in order.
    for (int c = 0; c <= columnIndex(lastColumn); ++c)
        out << cellText(value(sheet, columnLetters(c) + QString::number(row)));
    return out;
}

QString cellText(const QJsonValue &v)
{
    // Numbers print with 15 significant digits, so 340.5 gives "340.5".
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        // A duration object prints as seconds with an "s", such as "62.5s". Any other object gives
        // its first member's value as text.
        if (o.contains(QStringLiteral("seconds")))
            return QStringLiteral("%1s").arg(o.value(QStringLiteral("seconds")).toDouble(), 0, 'g', 15);
        return o.begin().value().toString();
    }
    return v.toString();
}

} // namespace kvtest
