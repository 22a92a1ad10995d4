/*
 * Shows the trace's lines in a read-only, fixed-font memo under a tool bar with save, record and
 * stop actions. The memo gets the existing lines at construction, then appends each line the trace
 * signals. Each action runs only when permitted(policyCheck) allows it. Saving builds a suggested
 * path in the documents folder from the clock's time. It asks the replaceable file chooser for a
 * file, and passes the answer together with the dialogs to the trace, which writes the file.
 */
#include "widgets/tracepanel.h"

#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

TracePanel::TracePanel(TechSupportTrace &trace, Dialogs &dialogs, const Clock &clock, QWidget *parent)
    : QWidget(parent), trace_(trace), dialogs_(dialogs), clock_(clock)
{
    setObjectName(QStringLiteral("pnl_techsupport"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tlbr_debug"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Captures the tool bar by reference; it is used only during construction. All three actions
    // get the same tooltip text.
    auto add = [&](const char *name, const QString &text, QStyle::StandardPixmap icon) {
        QAction *a = bar->addAction(style()->standardIcon(icon), text);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(QStringLiteral("Save Log"));
        return a;
    };
    connect(add("savelog_bitem", QStringLiteral("Save"), QStyle::SP_DialogSaveButton), &QAction::triggered, this,
            [this] { savelog_bitemClick(); });
    connect(add("recdata_bitem", QStringLiteral("Record"), QStyle::SP_MediaPlay), &QAction::triggered, this, [this] {
        if (permitted(policyCheck))
            trace_.recdata_bitemClick();
    });
    connect(add("stoprec_bitem", QStringLiteral("Stop"), QStyle::SP_MediaStop), &QAction::triggered, this, [this] {
        if (permitted(policyCheck))
            trace_.stoprec_bitemClick();
    });
    layout->addWidget(bar);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("DebugMemo"));
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Lines recorded before the panel existed are copied first; the connection below then adds
    // each later line, so the memo holds both.
    for (const QString &line : trace_.lines())
        memo_->appendPlainText(line);
    connect(&trace_, &TechSupportTrace::lineAdded, memo_, &QPlainTextEdit::appendPlainText);
    layout->addWidget(memo_, 1);

    // The desktop save dialog is the default; setFileChooser can replace it, for instance so the
    // save path runs without a real dialog.
    choose_ = [](QWidget *parent, const QString &title, const QString &start, const QString &filter) {
        return QFileDialog::getSaveFileName(parent, title, start, filter);
    };
}

bool TracePanel::savelog_bitemClick()
{
    // A refused save returns false before any file is asked for.
    if (!permitted(policyCheck))
        return false;
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The start file is the documents folder joined with the trace's suggested name for the
    // current clock time, a dot and the save extension.
    const QString start = QDir(docs).filePath(TechSupportTrace::suggestedLogName(clock_.now()) + QStringLiteral(".")
                                              + QLatin1String(save_log_extension));
    const QString chosen = choose_(this, QLatin1String(save_log_title), start, QLatin1String(save_log_filter));
    // An empty answer means the choice was cancelled: the trace is not touched and the result is
    // false.
    if (chosen.isEmpty())
        return false;
    return trace_.savelog_bitemClick(chosen, dialogs_);
}

} // namespace kv
