#pragma once
#include <QChar>
#include <QString>
#include <QStringList>

namespace kv {

// Appends pPchar until dString is at least dlen long.
void PostPad(QChar pPchar, int dlen, QString &dString);
// Puts pPchar in front until inst is at least plen long.
void PrePad(QChar pPchar, QString &inst, int plen);
QString DeleteCharFromStr(QChar inchar, const QString &instr);
// Splits at every delimiter; the rest after the last delimiter is always added (so "" gives one item).
void ParseDelimitedText(const QString &indata, QChar delimiter, QStringList &outdata);
// Replaces the first occurrence only.
QString Replace(const QString &InStr, const QString &SubStrOut, const QString &SubStrIn);
// "." when the text has a point, else "," when it has a comma, else "".
QString GetSeparator(const QString &instr);
// Characters after the locale decimal separator in the mask's first section.
int MaskDecPlaces(const QString &inMask);
// A count with its noun: "1 row", "0 rows", "5 rows".
QString countText(qint64 n, const QString &one, const QString &many);

} // namespace kv
