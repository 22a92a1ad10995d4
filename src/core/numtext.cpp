#include "core/numtext.h"

#include <QLocale>

#include <algorithm>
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

QString plainNumberText(const QString &text)
{
    // Locales with digits of their own (Arabic, Persian, Bengali, Devanagari, ...): their signs and separator
    // become the plain ones, and so do the digits. The signs may carry direction marks, which Qt's own
    // reader refuses.
    const QLocale loc;
    QString t = text;
    const QString neg = loc.negativeSign(), pos = loc.positiveSign(), dp = loc.decimalPoint();
    if (!neg.isEmpty())
        t.replace(neg, QStringLiteral("-"));
    if (!pos.isEmpty())
        t.replace(pos, QStringLiteral("+"));
    if (!dp.isEmpty())
        t.replace(dp, QStringLiteral("."));
    QString plain;
    plain.reserve(t.size());
    for (qsizetype i = 0; i < t.size();) {
        // By code point: digits beyond the first plane (Chakma, Adlam, Osmanya, mathematical digits) are two
        // UTF-16 units each.
        if (const qsizetype n = decimalDigitAt(t, i); n > 0) {
            const char32_t u = n == 2 ? QChar::surrogateToUcs4(t.at(i), t.at(i + 1)) : t.at(i).unicode();
            plain += QChar(char16_t(u'0' + QChar::digitValue(u)));
            i += n;
            continue;
        }
        const char16_t u = t.at(i).unicode();
        if (u == 0x2212)
            plain += QLatin1Char('-');
        else if (u != 0x061C && u != 0x200E && u != 0x200F) // direction marks
            plain += t.at(i); // anything else stays, for the reader to refuse
        ++i;
    }
    return plain;
}

QString typedNumberText(const QString &typed)
{
    const QString t = QString(typed).remove(QLatin1Char(' '));
    const auto ascii = [](const QString &x) {
        return std::all_of(x.cbegin(), x.cend(), [](QChar c) { return c.unicode() < 0x80; });
    };
    // Qt's reader takes U+2212 for a minus too: such a text is written plainly like any other script's.
    QString held = ascii(t) && parseNumber(t) ? t : plainNumberText(t);
    const std::optional<double> v = parseNumber(held);
    if (!v)
        return typed;
    // "-0" is the zero it reads as: the same in every script, and never read as anything else later.
    if (*v == 0 && (held.startsWith(QLatin1Char('-')) || held.startsWith(QLatin1Char('+'))))
        held.remove(0, 1);
    return held;
}

std::optional<double> parseShownNumber(const QString &text)
{
    if (const auto v = parseNumber(text))
        return v;
    return parseNumber(plainNumberText(text));
}

std::optional<qlonglong> parseShownInteger(const QString &text) { return parseInteger(plainNumberText(text)); }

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

qsizetype decimalDigitAt(const QString &text, qsizetype i)
{
    if (i < 0 || i >= text.size())
        return 0;
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return QChar::isDigit(QChar::surrogateToUcs4(c, text.at(i + 1))) ? 2 : 0;
    return c.isDigit() ? 1 : 0;
}

QChar localeDecimalPoint()
{
    const QString dp = QLocale().decimalPoint();
    return dp.isEmpty() ? QLatin1Char('.') : dp.at(0);
}

CNumericLocaleScope::CNumericLocaleScope() : previous_(uselocale(locale_t(nullptr)))
{
    // A copy of the thread's locale with the C numbers: file names and messages keep the host's settings.
    if (locale_t copy = duplocale(previous_)) {
        own_ = newlocale(LC_NUMERIC_MASK, "C", copy);
        if (!own_)
            freelocale(copy);
    }
    // Short of memory: the plain C locale, which the C library keeps without allocating.
    uselocale(own_ ? own_ : newlocale(LC_ALL_MASK, "C", locale_t(nullptr)));
}

CNumericLocaleScope::~CNumericLocaleScope()
{
    uselocale(previous_);
    if (own_)
        freelocale(own_);
}

} // namespace kv
