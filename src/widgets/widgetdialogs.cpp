/*
 * Implements Dialogs with QMessageBox. message shows a modal box with the requested buttons
 * translated to standard buttons, then translates the pressed one back. notice shows a box that is
 * not modal and deletes itself. Both pick the parent the same way: the set widget if it still
 * exists, otherwise the active window. Both take their caption from the argument, then the default
 * caption, then the application name.
 */
#include "widgets/widgetdialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace kv {

namespace {

struct ButtonMap {
    MsgButton ours;
    QMessageBox::StandardButton qt;
};

// Each pair is unique, so the same table serves both directions of translation.
constexpr ButtonMap buttonMap[] = {
    {MsgButton::Ok, QMessageBox::Ok},         {MsgButton::Cancel, QMessageBox::Cancel},
    {MsgButton::Yes, QMessageBox::Yes},       {MsgButton::No, QMessageBox::No},
    {MsgButton::Abort, QMessageBox::Abort},   {MsgButton::Retry, QMessageBox::Retry},
    {MsgButton::Ignore, QMessageBox::Ignore},
};

// A kind outside the switch gets no icon.
QMessageBox::Icon iconOf(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Information:
        return QMessageBox::Information;
    case MsgKind::Warning:
        return QMessageBox::Warning;
    case MsgKind::Error:
        return QMessageBox::Critical;
    case MsgKind::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

} // namespace

MsgButton WidgetDialogs::message(MsgKind kind, const QString &text, MsgButtons buttons, const QString &caption)
{
    // QPointer goes null when its widget is destroyed, so a deleted parent falls back to the
    // active window rather than a dangling pointer.
    QWidget *parent = parent_ ? parent_.data() : QApplication::activeWindow();
    QString title = caption;
    if (title.isEmpty())
        title = caption_.isEmpty() ? QApplication::applicationName() : caption_;
    QMessageBox box(iconOf(kind), title, text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("kv_messagebox"));
    QMessageBox::StandardButtons qtButtons;
    for (const auto &m : buttonMap)
        if (buttons.testFlag(m.ours))
            qtButtons |= m.qt;
    // If no requested button is in the table (e.g. no buttons at all), Ok is shown so the box can
    // still be answered; pressing it returns MsgButton::Ok even though Ok was not asked for.
    if (!qtButtons)
        qtButtons = QMessageBox::Ok;
    box.setStandardButtons(qtButtons);
    const int chosen = box.exec();
    // A value that matches no table entry falls through to the fallback below.
    for (const auto &m : buttonMap)
        if (chosen == m.qt)
            return m.ours;
    // Closed with Escape or the window's close button: the safest answer offered.
    for (const MsgButton safe : {MsgButton::Cancel, MsgButton::No, MsgButton::Ok})
        if (buttons.testFlag(safe))
            return safe;
    return MsgButton::None;
}

void WidgetDialogs::notice(MsgKind kind, const QString &text, const QString &caption)
{
    QWidget *parent = parent_ ? parent_.data() : QApplication::activeWindow();
    QString title = caption;
    if (title.isEmpty())
        title = caption_.isEmpty() ? QApplication::applicationName() : caption_;
    // Created on the heap because the box outlives this call; WA_DeleteOnClose frees it when the
    // user closes it.
    auto *box = new QMessageBox(iconOf(kind), title, text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("kv_messagebox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace kv
