#pragma once
#include <QString>
#include <locale.h>
#include <optional>

namespace kv {

// Numbers in protocol text, settings files and stored texts are written in the C locale; readers accept
// both "." and "," as the decimal separator. Display alone uses the user's locale.

// Shortest text that reads back to exactly the same double, C locale ("0.1", "25", "-1e+10").
QString toCText(double v);
// Fixed notation with the given decimals, C locale.
QString toCText(double v, int decimals);
// Parses a number written with "." or "," as decimal separator (no thousands separators); blanks around
// are ignored. Empty or malformed text gives nullopt.
std::optional<double> parseNumber(const QString &text);
// A number as the user's locale shows it (its own digits, decimal separator and signs; no group
// separators), or as parseNumber reads it: what the program writes for display, it reads back. Decimal
// digits of any script read as their values ("١٢٥" is 125 in any locale), as entry boxes take them; the
// text is read as plainNumberText writes it.
std::optional<double> parseShownNumber(const QString &text);
// Parses a whole decimal number (an optional sign and ASCII digits); blanks around are ignored. Any other
// character, an embedded NUL too, or a value beyond 64 bits gives nullopt.
std::optional<qlonglong> parseInteger(const QString &text);
// What a number typed or shown in the user's locale reads as when written plainly: every decimal digit of
// any script becomes its ASCII digit, the locale's signs and decimal separator "-", "+" and ".", U+2212
// "-", and the direction marks around signs go. Every other character stays as it is (nothing else is
// dropped), so the plain readers refuse a text that is no number in every script alike: "٥.٠" gives
// "5.0", which a whole-number cell refuses as it refuses "5.0".
QString plainNumberText(const QString &text);
// A number as typed in an entry, as the program holds it: blanks dropped; an ASCII text that parseNumber
// reads as it is, any other that reads once written plainly (plainNumberText) in its plain form; a zero
// without a sign ("-0", "−0" and "-٠" are all "0"). A text that is no number stays as typed, for the
// refusal to quote.
QString typedNumberText(const QString &typed);
// A whole number typed in any script's digits: parseInteger of plainNumberText.
std::optional<qlonglong> parseShownInteger(const QString &text);

// The length in UTF-16 units (1 or 2) of the decimal digit of any script that starts at i, 0 when none
// does: a digit beyond the first plane is one digit in two units.
qsizetype decimalDigitAt(const QString &text, qsizetype i);

// The user's decimal separator (from the default QLocale).
QChar localeDecimalPoint();

// While it lives, the C library formats and reads numbers on this thread in the C locale ("82.5", never
// "82,5"), whatever the process's numeric locale: Qt sets that from the environment at start, and the
// libraries that write files for other programs (libxlsxwriter, pugixml) use printf and strtod. The
// thread's other locale categories stay as they were, and the locale the thread had is put back at the
// end. Scopes nest; keep one on the stack around each whole write or read of such a file.
class CNumericLocaleScope {
public:
    CNumericLocaleScope();
    ~CNumericLocaleScope();
    CNumericLocaleScope(const CNumericLocaleScope &) = delete;
    CNumericLocaleScope &operator=(const CNumericLocaleScope &) = delete;

private:
    locale_t previous_ = locale_t(nullptr);
    locale_t own_ = locale_t(nullptr);
};

} // namespace kv
