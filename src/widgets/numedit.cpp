#include "widgets/numedit.h"

#include "core/numtext.h"
#include "core/strnglib.h"
#include "widgets/editmask.h"

#include <QFocusEvent>
#include <QLocale>

#include <cmath>

namespace kv {

namespace {

Dialogs *g_defaultDialogs = nullptr;

bool maskCharsAccepted(const QString &mask)
{
    static const QString NumEdChars = QStringLiteral(" !#,.019;");
    for (const QChar c : mask)
        if (!NumEdChars.contains(c))
            return false;
    return true;
}

} // namespace

void TNumEdit::setDefaultDialogs(Dialogs *dialogs) { g_defaultDialogs = dialogs; }

TNumEdit::TNumEdit(QWidget *parent) : QLineEdit(parent)
{
    SetMask(defaultMask);
    SetMaximum(upperLimit);
    SetMinimum(lowerLimit);
    SetDefVal(0);
}

QString TNumEdit::formatLocal(double v, int decimals)
{
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc.toString(v, 'f', decimals);
}

QString TNumEdit::rangeMessage(double minimum, double maximum)
{
    return QString::asprintf("Invalid entry. Entry must be between %3d and %3d.", int(std::trunc(minimum)),
                             int(std::trunc(maximum)));
}

void TNumEdit::SetMask(const QString &Value)
{
    QString m = maskCharsAccepted(Value) ? Value : defaultMask;
    const QString sep = GetSeparator(m.section(QLatin1Char(';'), 0, 0));
    if (!sep.isEmpty())
        m = Replace(m, sep, QString(localeDecimalPoint()));
    mask_ = m;
    decplaces_ = MaskDecPlaces(m);
    setInputMask(toQtInputMask(m));
    SetDefVal(FDefVal);
}

void TNumEdit::SetDefVal(double Value)
{
    FDefVal = Value;
    showNumber(Value);
}

void TNumEdit::SetMaximum(double Value) { FMaximum = Value > upperLimit ? upperLimit : Value; }

void TNumEdit::SetMinimum(double Value) { FMinimum = Value < lowerLimit ? lowerLimit : Value; }

void TNumEdit::Show(int ALeft, int ATop, int AWidth, int AHeight)
{
    setGeometry(ALeft, ATop, AWidth, AHeight);
    setEnabled(true);
    setVisible(true);
    setFocus();
}

void TNumEdit::showNumber(double v)
{
    QString s = formatLocal(v, decplaces_);
    const EditMask m = parseEditMask(mask_);
    if (m.rightAligned || !m.pattern.isEmpty()) {
        // Digit places before the decimal separator (or in the whole pattern without one).
        const QString pattern = m.pattern;
        const qsizetype at = pattern.indexOf(localeDecimalPoint());
        const QString intPart = at < 0 ? pattern : pattern.left(at);
        int places = 0;
        for (const QChar c : intPart)
            places += (c == QLatin1Char('0') || c == QLatin1Char('9') || c == QLatin1Char('#')) ? 1 : 0;
        const qsizetype sAt = s.indexOf(localeDecimalPoint());
        const qsizetype sInt = sAt < 0 ? s.size() : sAt;
        if (sInt < places)
            s.prepend(QString(places - sInt, m.blank));
    }
    setText(s);
}

std::optional<double> TNumEdit::value() const
{
    const QChar blank = parseEditMask(mask_).blank;
    QString t = displayText();
    t.remove(blank);
    t.remove(QLatin1Char(' '));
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
    const auto v = parseNumber(text);
    showNumber(v ? *v : FDefVal);
}

bool TNumEdit::DoExit()
{
    if (FMaximum < FMinimum) {
        const double hi = FMinimum, lo = FMaximum;
        SetMaximum(hi);
        SetMinimum(lo);
    }
    const std::optional<double> v = value();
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
    }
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
    DoExit();
    QLineEdit::focusOutEvent(event);
}

} // namespace kv
