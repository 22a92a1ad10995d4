#include "core/numtext.h"

#include <QLocale>
#include <cmath>

namespace kv {

QString toCText(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QString toCText(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

std::optional<double> parseNumber(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const int commas = t.count(QLatin1Char(','));
    if (commas > 1 || (commas == 1 && t.contains(QLatin1Char('.'))))
        return std::nullopt;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<qlonglong> parseInteger(const QString &text)
{
    // Every character is checked here: Qt's reader stops at an embedded NUL and would take the digits
    // before it.
    const QString t = text.trimmed();
    const qsizetype signs = t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (t.size() == signs)
        return std::nullopt;
    for (qsizetype i = signs; i < t.size(); ++i)
        if (t.at(i) < QLatin1Char('0') || t.at(i) > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

QChar localeDecimalPoint()
{
    const QString dp = QLocale().decimalPoint();
    return dp.isEmpty() ? QLatin1Char('.') : dp.at(0);
}

} // namespace kv
