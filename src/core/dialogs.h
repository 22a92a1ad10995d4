#pragma once
// Message boxes and questions as the logic sees them. The main window installs an implementation that
// shows real modal boxes; tests install one that records what was shown and answers from a script.
#include <QFlags>
#include <QString>

#include <functional>

namespace kv {

enum class MsgKind { Information, Warning, Error, Confirmation };

enum class MsgButton : unsigned {
    None = 0,
    Ok = 1u << 0,
    Cancel = 1u << 1,
    Yes = 1u << 2,
    No = 1u << 3,
    Abort = 1u << 4,
    Retry = 1u << 5,
    Ignore = 1u << 6,
};
Q_DECLARE_FLAGS(MsgButtons, MsgButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(MsgButtons)

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows a modal message with the given buttons and returns the one chosen.
    virtual MsgButton message(MsgKind kind, const QString &text, MsgButtons buttons, const QString &caption = {}) = 0;

    void error(const QString &text, const QString &caption = {})
    {
        message(MsgKind::Error, text, MsgButton::Ok, caption);
    }
    void warning(const QString &text, const QString &caption = {})
    {
        message(MsgKind::Warning, text, MsgButton::Ok, caption);
    }
    void information(const QString &text, const QString &caption = {})
    {
        message(MsgKind::Information, text, MsgButton::Ok, caption);
    }
    // Shows a message that holds nobody: the caller goes on at once (a box that is not modal).
    virtual void notice(MsgKind kind, const QString &text, const QString &caption = {}) = 0;
    // Yes/No question; true for Yes.
    bool askYesNo(const QString &text, const QString &caption = {})
    {
        return message(MsgKind::Confirmation, text, MsgButton::Yes | MsgButton::No, caption) == MsgButton::Yes;
    }
};

// Used where no window exists (tools, start-up before the main window): writes the text to the log and
// answers with the safest button (No, Cancel, else the first one offered).
class LogDialogs final : public Dialogs {
public:
    MsgButton message(MsgKind kind, const QString &text, MsgButtons buttons, const QString &caption = {}) override;
    void notice(MsgKind kind, const QString &text, const QString &caption = {}) override;
};

// The button a box answered by nobody takes: No, Cancel, else the first one offered.
MsgButton safestButton(MsgButtons buttons);

// The program's boxes as its close sees them: nobody may be there to read them, and a close the system
// asked for must never wait for one. While closing, a box that only tells is handed to told (the log and
// the status bar) instead of being shown; a question is still asked, unless the close is unattended: then
// it takes its safest answer, and is told too.
class CloseTimeDialogs final : public Dialogs {
public:
    enum class Mode { Open, Closing, Unattended };
    explicit CloseTimeDialogs(Dialogs &shown) : shown_(shown) {}

    void setMode(Mode mode) { mode_ = mode; }
    Mode mode() const { return mode_; }
    std::function<void(MsgKind kind, const QString &text)> told;

    MsgButton message(MsgKind kind, const QString &text, MsgButtons buttons, const QString &caption = {}) override;
    void notice(MsgKind kind, const QString &text, const QString &caption = {}) override;

private:
    void tell(MsgKind kind, const QString &text);

    Dialogs &shown_;
    Mode mode_ = Mode::Open;
    bool telling_ = false; // a box raised while telling (the log cannot be written) goes to the standard error only
};

} // namespace kv
