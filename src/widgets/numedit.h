#pragma once
// A masked entry box for a number with a range, a default and an optional warning. The mask limits what
// can be typed (digit places before and after the separator, a sign only at "#"); the text is always the
// number as it reads ("150.0"). Numbers are typed and shown in the user's locale; value() reads "." or "," and cText() gives the C-locale text that
// settings and stored texts take.
//
//   auto *e = new TNumEdit(parent);
//   e->SetMask("9999.9;1; ");  e->SetMinimum(0);  e->SetMaximum(1000);  e->SetDefVal(0);
//   e->setShowMsg(true);       // leaving the box with 1000.1 shows the range warning
#include "core/dialogs.h"

#include <QLineEdit>
#include <QString>

#include <optional>

class QObject;
class QValidator;

namespace kv {

// What a number mask lets a user type into any line edit: as many digits as it has places before and
// after the separator, a sign only where it has "#". The decimal point is taken as "." or "," in every
// locale (parseNumber reads both). The text reads as a number as it is typed.
QValidator *newMaskedNumberValidator(const QString &mask, QObject *parent);

class TNumEdit : public QLineEdit {
    Q_OBJECT
public:
    static constexpr double upperLimit = 9999999;
    static constexpr double lowerLimit = -9999999;
    static inline const QString defaultMask = QStringLiteral("9999999;1; ");

    explicit TNumEdit(QWidget *parent = nullptr);

    virtual void SetMask(const QString &Value);
    virtual void SetDefVal(double Value);
    virtual void SetMaximum(double Value);
    virtual void SetMinimum(double Value);
    virtual QString GetMask() const { return mask_; }
    virtual void Show(int ALeft, int ATop, int AWidth, int AHeight);

    QString Mask() const { return GetMask(); }
    double DefVal() const { return FDefVal; }
    double Maximum() const { return FMaximum; }
    double Minimum() const { return FMinimum; }
    bool ShowMsg() const { return FShowMsg; }
    void setShowMsg(bool on) { FShowMsg = on; }
    int decplaces() const { return decplaces_; }

    // The number in the box ("." or "," as separator, blanks ignored); nullopt when it does not read.
    std::optional<double> value() const;
    // Shows v with the box's decimals in the user's locale.
    void setValue(double v);
    // The number as C-locale text with the box's decimals; empty when it does not read.
    QString cText() const;
    // Sets the box from a C-locale (or user-locale) text; an unreadable text shows the default.
    void setCText(const QString &text);

    // Leaving the box: the range check. Returns whether the entry was corrected.
    bool DoExit();

    // Where the range warning goes; without one the program-wide default set below is used.
    void setDialogs(Dialogs *dialogs) { dialogs_ = dialogs; }
    static void setDefaultDialogs(Dialogs *dialogs);

    // "Invalid entry. Entry must be between %3d and %3d." for the whole parts of the bounds.
    static QString rangeMessage(double minimum, double maximum);
    // v in fixed notation with `decimals` decimals in the user's locale, no group separators.
    static QString formatLocal(double v, int decimals);

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Shows v with the box's decimals.
    void showNumber(double v);

    QString mask_;
    QValidator *validator_ = nullptr;
    int decplaces_ = 0;
    bool FShowMsg = false;
    double FDefVal = 0;
    double FMaximum = upperLimit;
    double FMinimum = lowerLimit;
    Dialogs *dialogs_ = nullptr;
};

} // namespace kv
