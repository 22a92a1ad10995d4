#pragma once
// The tech-support trace: the memo `DebugMemo` under a small tool bar with save log, start recording
// and stop recording (each with the hint "Save Log").
#include "core/formpolicy.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "instrument/techtrace.h"

#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QToolButton;

namespace kv {

class TracePanel : public QWidget {
    Q_OBJECT
public:
    TracePanel(TechSupportTrace &trace, Dialogs &dialogs, const Clock &clock, QWidget *parent = nullptr);

    // Asks for the file to save to: the dialog's parent, its title, start file (folder + suggested name)
    // and filter; an empty answer cancels. The default is the desktop's save dialog.
    using FileChooser = std::function<QString(QWidget *parent, const QString &title, const QString &start,
                                              const QString &filter)>;
    void setFileChooser(FileChooser chooser) { choose_ = std::move(chooser); }

    // Asked before each of the panel's commands (save, record, stop) runs; empty: not asked.
    PolicyCheck policyCheck;

    // The save command: returns whether a file was written.
    bool savelog_bitemClick();
    QPlainTextEdit *memo() const { return memo_; }

private:
    TechSupportTrace &trace_;
    Dialogs &dialogs_;
    const Clock &clock_;
    FileChooser choose_;
    QPlainTextEdit *memo_ = nullptr;
};

} // namespace kv
