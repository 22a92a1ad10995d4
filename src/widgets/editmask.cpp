#include "widgets/editmask.h"

#include <QStringList>

namespace kv {

EditMask parseEditMask(const QString &mask)
{
    EditMask m;
    const QStringList parts = mask.split(QLatin1Char(';'));
    m.pattern = parts.value(0);
    m.rightAligned = m.pattern.contains(QLatin1Char('!'));
    if (parts.size() > 1)
        m.keepLiterals = parts.at(1) != QLatin1String("0");
    if (parts.size() > 2 && !parts.at(2).isEmpty())
        m.blank = parts.at(2).at(0);
    return m;
}

QString toQtInputMask(const QString &mask)
{
    const EditMask m = parseEditMask(mask);
    if (m.pattern.isEmpty())
        return {};
    // Characters with a meaning of their own in a Qt input mask; as literals they are escaped.
    static const QString qtMeta = QStringLiteral("AaNnXx90Dd#HhBb><![]{}\\");
    QString out;
    for (const QChar c : m.pattern) {
        if (c == QLatin1Char('0'))
            out += QLatin1Char('9');
        else if (c == QLatin1Char('9'))
            out += QLatin1Char('0');
        else if (c == QLatin1Char('#'))
            out += QLatin1Char('#');
        else if (c == QLatin1Char('!'))
            continue; // alignment, kept by the control itself
        else if (qtMeta.contains(c))
            out += QLatin1Char('\\') + c;
        else
            out += c;
    }
    return out + QLatin1Char(';') + m.blank;
}

} // namespace kv
