/*
 * Stateless string helpers: the padding ones edit their argument in place, and the others return a
 * new string.
 */
#include "core/strnglib.h"

#include "core/numtext.h"

namespace kv {

void PostPad(QChar pPchar, int dlen, QString &dString)
{
    if (dString.size() < dlen)
        dString.append(QString(dlen - dString.size(), pPchar));
}

void PrePad(QChar pPchar, QString &inst, int plen)
{
    if (inst.size() < plen)
        inst.prepend(QString(plen - inst.size(), pPchar));
}

QString DeleteCharFromStr(QChar inchar, const QString &instr)
{
    QString out = instr;
    out.remove(inchar);
    return out;
}

void ParseDelimitedText(const QString &indata, QChar delimiter, QStringList &outdata)
{
    outdata = indata.split(delimiter, Qt::KeepEmptyParts);
}

QString Replace(const QString &InStr, const QString &SubStrOut, const QString &SubStrIn)
{
    // An empty pattern returns the input unchanged instead of matching at position 0.
    if (SubStrOut.isEmpty())
        return InStr;
    const qsizetype at = InStr.indexOf(SubStrOut);
    if (at < 0)
        return InStr;
    QString out = InStr;
    out.replace(at, SubStrOut.size(), SubStrIn);
    return out;
}

QString GetSeparator(const QString &instr)
{
    // A point wins when the text holds both, so "1,234.5" gives ".".
    if (instr.contains(QLatin1Char('.')))
        return QStringLiteral(".");
    if (instr.contains(QLatin1Char(',')))
        return QStringLiteral(",");
    return {};
}

int MaskDecPlaces(const QString &inMask)
{
    // Only the text before the first ';' counts. Example with '.' as the locale separator:
    // "0.000;x" gives the section "0.000" with the point at 1, so 5 - 1 - 1 = 3 places.
    const QString section = inMask.section(QLatin1Char(';'), 0, 0);
    const qsizetype at = section.indexOf(localeDecimalPoint());
    if (at < 0)
        return 0;
    return int(section.size() - at - 1);
}

QString countText(qint64 n, const QString &one, const QString &many)
{
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

} // namespace kv
