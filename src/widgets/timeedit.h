#pragma once
// A masked entry box for a time text ("mm:ss", "hh:mm:ss") with a default that comes back when the box
// is left empty.
#include <QLineEdit>
#include <QString>

namespace kv {

class TTimeEdit : public QLineEdit {
    Q_OBJECT
public:
    static inline const QString defaultMask = QStringLiteral("99:99;1; ");

    explicit TTimeEdit(QWidget *parent = nullptr);

    virtual void SetMask(const QString &Value);
    virtual void SetDefVal(const QString &Value);
    virtual QString GetMask() const { return mask_; }
    virtual void Show(int ALeft, int ATop, int AWidth, int AHeight);

    QString Mask() const { return GetMask(); }
    QString DefVal() const { return FDefVal; }

    // Leaving the box: an entry of only blanks and separators becomes the default.
    void DoExit();

    // The user's time separator.
    static QChar timeSeparator();

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    QString mask_;
    QString FDefVal = QStringLiteral("00:00");
};

} // namespace kv
