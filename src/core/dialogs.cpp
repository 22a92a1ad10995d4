/*
 * Dialog back ends that need no window: LogDialogs logs each box and answers with the safest
 * offered button, while CloseTimeDialogs passes boxes to the real dialogs when open and, during a
 * close, hands them to told or answers questions itself.
 */
#include "core/dialogs.h"

#include <QDebug>

namespace kv {

MsgButton LogDialogs::message(MsgKind kind, const QString &text, MsgButtons buttons, const QString &caption)
{
    // Indexed by MsgKind's value, so its order must follow the enum.
    static const char *kinds[] = {"information", "warning", "error", "question"};
    qWarning().noquote() << kinds[static_cast<int>(kind)] << (caption.isEmpty() ? QString() : caption + QStringLiteral(": "))
                         << text;
    return safestButton(buttons);
}

MsgButton safestButton(MsgButtons buttons)
{
    // Order of preference: a box offering Yes and No answers No, and one offering Ok and Cancel
    // answers Cancel.
    for (MsgButton b : {MsgButton::No, MsgButton::Cancel, MsgButton::Ok, MsgButton::Abort, MsgButton::Ignore,
                        MsgButton::Retry, MsgButton::Yes})
        if (buttons.testFlag(b))
            return b;
    return MsgButton::None;
}

void LogDialogs::notice(MsgKind kind, const QString &text, const QString &caption)
{
    message(kind, text, MsgButton::Ok, caption);
}

} // namespace kv

namespace kv {

void CloseTimeDialogs::tell(MsgKind kind, const QString &text)
{
    if (telling_ || !told) {
        qWarning().noquote() << text;
        return;
    }
    telling_ = true;
    told(kind, text);
    telling_ = false;
}

MsgButton CloseTimeDialogs::message(MsgKind kind, const QString &text, MsgButtons buttons, const QString &caption)
{
    // A box whose only button is Ok, or that has none, only tells; any other set is a question,
    // still shown while Closing but answered by safestButton when Unattended.
    const bool question = buttons != MsgButtons(MsgButton::Ok) && buttons != MsgButtons(MsgButton::None);
    if (mode_ == Mode::Open || (question && mode_ == Mode::Closing))
        return shown_.message(kind, text, buttons, caption);
    tell(kind, text);
    return safestButton(buttons);
}

void CloseTimeDialogs::notice(MsgKind kind, const QString &text, const QString &caption)
{
    if (mode_ == Mode::Open)
        shown_.notice(kind, text, caption);
    else
        tell(kind, text);
}

} // namespace kv
