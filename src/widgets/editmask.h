#pragma once
// Edit masks as the program's windows write them, and their Qt input-mask form.
//
// A mask has up to three sections split by ";": the pattern, whether literals are kept in the text
// ("1") and the character shown in an empty place (default "_"). In the pattern "0" is a required digit
// and "9" an optional one, the opposite of Qt's; "#" is an optional digit or sign in both; "!" asks for
// the text to be kept to the right. Everything else is a literal.
#include <QChar>
#include <QString>

namespace kv {

struct EditMask {
    QString pattern;         // the first section, as written
    bool keepLiterals = true;
    QChar blank = QLatin1Char('_');
    bool rightAligned = false; // "!" in the pattern
};

EditMask parseEditMask(const QString &mask);
// The Qt input mask ("pattern;blank") for a mask as the windows write it. Empty for an empty mask.
QString toQtInputMask(const QString &mask);

} // namespace kv
