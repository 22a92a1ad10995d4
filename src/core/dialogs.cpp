#include "core/dialogs.h"

#include <QDebug>

namespace kv {

MsgButton LogDialogs::message(MsgKind kind, const QString &text, MsgButtons buttons, const QString &caption)
{
    static const char *kinds[] = {"information", "warning", "error", "question"};
    qWarning().noquote() << kinds[static_cast<int>(kind)] << (caption.isEmpty() ? QString() : caption + QStringLiteral(": "))
                         << text;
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
