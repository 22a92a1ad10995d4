#pragma once
// The window's own message box: a caption, a text and buttons named by the characters of a string
// ('1' "&OK" 1, '2' "&Yes" 6, '3' "&No" 7, '4' "&Cancel" 2; any other character a blank button with no
// result). exec() returns the result of the button pressed (0 when the box is closed otherwise).
#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;

namespace kv {

struct SmoothButton {
    QString caption;
    int result = 0;
    bool operator==(const SmoothButton &) const = default;
};

// The buttons a button string asks for, in its order.
QList<SmoothButton> smoothButtons(const QString &buttons);

class TSmoothMsgDlg : public QDialog {
    Q_OBJECT
public:
    TSmoothMsgDlg(const QString &caption, const QString &msg, const QString &buttons, QWidget *parent = nullptr);
    QList<QPushButton *> buttons() const { return buttons_; }
    QString text() const;

private:
    QLabel *text_ = nullptr;
    QList<QPushButton *> buttons_;
};

} // namespace kv
