#pragma once
#include "core/dialogs.h"

#include <QList>
#include <QString>

#include <functional>

namespace kvtest {

// Records every message shown; answers questions from a script, then with a default.
class RecordingDialogs final : public kv::Dialogs {
public:
    struct Shown {
        kv::MsgKind kind;
        QString text;
        kv::MsgButtons buttons;
        QString caption;
    };

    kv::MsgButton message(kv::MsgKind kind, const QString &text, kv::MsgButtons buttons, const QString &caption = {}) override
    {
        shown.append({kind, text, buttons, caption});
        // A window-modal box lets events through while the user reads it.
        if (whileShown)
            whileShown();
        if (!answers.isEmpty())
            return answers.takeFirst();
        return defaultAnswer;
    }

    // Recorded as shown; nothing waits for it, so whileShown does not run and no answer is taken.
    void notice(kv::MsgKind kind, const QString &text, const QString &caption = {}) override
    {
        shown.append({kind, text, kv::MsgButton::None, caption});
        ++notices;
    }

    // Texts shown, in order.
    QStringList texts() const
    {
        QStringList out;
        for (const auto &s : shown)
            out << s.text;
        return out;
    }
    int count(const QString &text) const
    {
        int n = 0;
        for (const auto &s : shown)
            n += s.text == text ? 1 : 0;
        return n;
    }

    QList<Shown> shown;
    int notices = 0; // of shown, the boxes that were not modal
    QList<kv::MsgButton> answers;
    kv::MsgButton defaultAnswer = kv::MsgButton::Ok;
    // Runs while each message is up, before it is answered.
    std::function<void()> whileShown;
};

} // namespace kvtest
