/*
 * A line edit for numbers, limited by a mask, a range and a default. SetMask swaps the mask's
 * decimal point for the locale's, counts its decimals and installs a validator that limits what
 * can be typed. value() reads the shown text back as a number. On focus loss, DoExit replaces an
 * empty, unreadable or out-of-range entry with the default or the nearer limit. It then warns
 * through the edit's own Dialogs, or else the shared default.
 */
#include "widgets/numedit.h"

#include "core/numtext.h"
#include "core/strnglib.h"
#include "widgets/editmask.h"

#include <QFocusEvent>
#include <QLocale>
#include <QValidator>

#include <cmath>

namespace kv {

namespace {

// Used by any edit that has no dialogs_ of its own.
Dialogs *g_defaultDialogs = nullptr;

bool maskCharsAccepted(const QString &mask)
{
    // A mask with any other character makes SetMask fall back to defaultMask.
    static const QString NumEdChars = QStringLiteral(" !#,.019;");
    for (const QChar c : mask)
        if (!NumEdChars.contains(c))
            return false;
    return true;
}

// What the mask lets a user type: as many digits before and after the decimal separator as it has digit
// places, a sign only where it has a "#" place. The text is the number as typed ("150", "510.6"), never a
// row of places with blanks in it. With eitherSeparator the decimal point may be "." or "," whatever the
// locale, and the mask's own point may be either.
class MaskedNumberValidator final : public QValidator {
public:
    MaskedNumberValidator(const QString &mask, QObject *parent, bool eitherSeparator = false)
        : QValidator(parent), either_(eitherSeparator)
    {
        const EditMask m = parseEditMask(mask);
        sep_ = localeDecimalPoint();
        // The locale's point is searched first. With either_, the first '.' or ',' in the pattern
        // stands in when the locale's point is absent.
        qsizetype at = m.pattern.indexOf(sep_);
        if (either_)
            for (qsizetype i = 0; i < m.pattern.size() && at < 0; ++i)
                if (isSeparator(m.pattern[i]))
                    at = i;
        const QString intPart = at < 0 ? m.pattern : m.pattern.left(at);
        const QString decPart = at < 0 ? QString() : m.pattern.mid(at + 1);
        auto places = [](const QString &s) {
            int n = 0;
            for (const QChar c : s)
                n += (c == QLatin1Char('0') || c == QLatin1Char('9') || c == QLatin1Char('#')) ? 1 : 0;
            return n;
        };
        intPlaces_ = places(intPart);
        decPlaces_ = places(decPart);
        // A '#' anywhere permits a sign, and each '#' also counts as a digit place.
        sign_ = m.pattern.contains(QLatin1Char('#'));
    }

    State validate(QString &input, int &) const override
    {
        qsizetype i = 0;
        int used = 0;
        // The sign uses an integer place: with 3 places, "-99" fits and "-999" is Invalid.
        if (sign_ && i < input.size() && (input[i] == QLatin1Char('-') || input[i] == QLatin1Char('+'))) {
            ++i;
            ++used;
        }
        // Digits of any script, each one place however many UTF-16 units it takes.
        int digits = 0;
        for (qsizetype n; (n = decimalDigitAt(input, i)) > 0; i += n)
            ++digits;
        if (used + digits > intPlaces_)
            return Invalid;
        int decimals = 0;
        if (i < input.size() && isSeparator(input[i])) {
            if (decPlaces_ == 0)
                return Invalid;
            ++i;
            for (qsizetype n; (n = decimalDigitAt(input, i)) > 0; i += n)
                ++decimals;
            if (decimals > decPlaces_)
                return Invalid;
        }
        // Any leftover character, such as a letter, a second separator or a group separator, makes
        // the text Invalid.
        if (i != input.size())
            return Invalid;
        // Empty text, a lone sign or a lone point stays Intermediate, so the box can be cleared
        // while typing.
        return digits + decimals == 0 ? Intermediate : Acceptable;
    }

private:
    bool isSeparator(QChar c) const { return c == sep_ || (either_ && (c == QLatin1Char('.') || c == QLatin1Char(','))); }

    bool either_ = false;
    QChar sep_;
    int intPlaces_ = 7;
    int decPlaces_ = 0;
    bool sign_ = false;
};

} // namespace

QValidator *newMaskedNumberValidator(const QString &mask, QObject *parent)
{
    // Other users get a validator that takes either '.' or ','; SetMask builds one for the
    // locale's point only.
    return new MaskedNumberValidator(mask, parent, true);
}

void TNumEdit::setDefaultDialogs(Dialogs *dialogs) { g_defaultDialogs = dialogs; }

TNumEdit::TNumEdit(QWidget *parent) : QLineEdit(parent)
{
    // A text set by the program that does not fit the mask ("264.000" in a box of one decimal) is shown
    // with the box's decimals, as a mask shows what fits its places.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &t) {
        // Example: "264.000" set in a one-decimal box is Invalid, reads as 264 and is shown as
        // "264.0".
        QString copy = t;
        int pos = 0;
        if (!validator_ || validator_->validate(copy, pos) != QValidator::Invalid)
            return;
        if (const auto v = value())
            showNumber(*v);
    });
    // SetMask ends by calling SetDefVal, so the default is shown with the new mask's decimals.
    SetMask(defaultMask);
    SetMaximum(upperLimit);
    SetMinimum(lowerLimit);
    SetDefVal(0);
}

QString TNumEdit::formatLocal(double v, int decimals)
{
    QLocale loc;
    // No group separators, so the validator accepts what showNumber writes.
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc.toString(v, 'f', decimals);
}

QString TNumEdit::rangeMessage(double minimum, double maximum)
{
    // Limits are truncated in the message: 0.5 and 99.9 read "0" and "99".
    return QString::asprintf("Invalid entry. Entry must be between %3d and %3d.", int(std::trunc(minimum)),
                             int(std::trunc(maximum)));
}

void TNumEdit::SetMask(const QString &Value)
{
    QString m = maskCharsAccepted(Value) ? Value : defaultMask;
    // The separator from the mask's first ';' section is replaced by the locale's point, so the
    // mask matches what formatLocal writes.
    const QString sep = GetSeparator(m.section(QLatin1Char(';'), 0, 0));
    if (!sep.isEmpty())
        m = Replace(m, sep, QString(localeDecimalPoint()));
    mask_ = m;
    decplaces_ = MaskDecPlaces(m);
    // The validator is detached before it is deleted, so the line edit never holds it deleted.
    setValidator(nullptr);
    delete validator_;
    validator_ = new MaskedNumberValidator(m, this);
    setValidator(validator_);
    SetDefVal(FDefVal);
}

void TNumEdit::SetDefVal(double Value)
{
    FDefVal = Value;
    showNumber(Value);
}

// Limits beyond upperLimit or lowerLimit are clamped to them.
void TNumEdit::SetMaximum(double Value) { FMaximum = Value > upperLimit ? upperLimit : Value; }

void TNumEdit::SetMinimum(double Value) { FMinimum = Value < lowerLimit ? lowerLimit : Value; }

void TNumEdit::Show(int ALeft, int ATop, int AWidth, int AHeight)
{
    setGeometry(ALeft, ATop, AWidth, AHeight);
    setEnabled(true);
    setVisible(true);
    setFocus();
}

void TNumEdit::showNumber(double v) { setText(formatLocal(v, decplaces_)); }

std::optional<double> TNumEdit::value() const
{
    const QChar blank = parseEditMask(mask_).blank;
    QString t = displayText();
    t.remove(blank);
    t.remove(QLatin1Char(' '));
    // A bare point is read as empty text rather than parsed as a number.
    if (t == QString(localeDecimalPoint()))
        t.clear();
    return parseShownNumber(t);
}

void TNumEdit::setValue(double v) { showNumber(v); }

QString TNumEdit::cText() const
{
    const auto v = value();
    return v ? toCText(*v, decplaces_) : QString();
}

void TNumEdit::setCText(const QString &text)
{
    // Unreadable text shows the default.
    const auto v = parseNumber(text);
    showNumber(v ? *v : FDefVal);
}

bool TNumEdit::DoExit()
{
    // Reversed limits are swapped, passing through the setters so the clamps apply again.
    if (FMaximum < FMinimum) {
        const double hi = FMinimum, lo = FMaximum;
        SetMaximum(hi);
        SetMinimum(lo);
    }
    const std::optional<double> v = value();
    // A value that overshoots a limit by at most half the last shown decimal is kept: with one
    // decimal t is 0.05. An entry equal to the default is kept even outside the range.
    const double t = std::pow(10.0, -decplaces_) / 2;
    bool corrected = false;
    if (!v) {
        showNumber(FDefVal);
        corrected = true;
    } else if (*v - FMaximum > t && *v != FDefVal) {
        showNumber(FMaximum);
        corrected = true;
    } else if (FMinimum - *v > t && *v != FDefVal) {
        showNumber(FMinimum);
        corrected = true;
    } else if (const QString shown = formatLocal(*v, decplaces_); shown != text()) {
        // "150" reads "150.0" once typed: the box's own decimals.
        showNumber(*v);
    }
    // Focus returns to the corrected edit. The message needs FShowMsg and either the edit's own or
    // the default Dialogs.
    if (corrected) {
        setFocus();
        if (FShowMsg) {
            if (Dialogs *d = dialogs_ ? dialogs_ : g_defaultDialogs)
                d->warning(rangeMessage(FMinimum, FMaximum));
        }
    }
    return corrected;
}

void TNumEdit::focusOutEvent(QFocusEvent *event)
{
    // Runs before the base handler, so anything signalled by QLineEdit's focus-out already sees
    // the corrected text.
    DoExit();
    QLineEdit::focusOutEvent(event);
}

} // namespace kv
