/*
 * Builds the modal viewer around the MemoLog logic: a file list beside a read-only, unwrapped,
 * fixed-font text pane, with Copy and Cancel buttons. The first show made by the program calls
 * logic_.FormShow() and fills the list. After that, each row change goes through
 * LogfileListBoxClick and then showText, which puts the logic's text in the pane and reports any
 * read error through Dialogs. The dialog closes only through Cancel or reject(), which both set
 * main_canclose first; until then the close box is ignored.
 */
#include "service/memorylogview.h"

#include "widgets/named.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace kv {

TMemoLog::TMemoLog(const QString &logPathAndFileName, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), dialogs_(dialogs), logic_(logPathAndFileName)
{
    setObjectName(QStringLiteral("MemoLog"));
    setWindowTitle(QStringLiteral("VKT Read/Write Memory Log  "));
    setModal(true);
    setMinimumSize(640, 480);

    auto *v = new QVBoxLayout(this);
    auto *title = named<QLabel>("pnl_memlogtitle", QStringLiteral("VKT Read Memory Log"), this);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    v->addWidget(title);
    auto *listLabel = named<QLabel>("lbl_loglist", QStringLiteral("List of Avalible Logs:"), this);
    listLabel->hide();
    v->addWidget(listLabel);

    auto *split = new QSplitter(Qt::Horizontal, this);
    files_ = named<QListWidget>("LogfileListBox", split);
    text_ = named<QPlainTextEdit>("Memo1", split);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    split->addWidget(files_);
    split->addWidget(text_);
    // The list keeps its width when the dialog grows and the text pane takes all extra space; the
    // panes start at 200 and 440 pixels, which together fill the 640-pixel minimum width.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 440});
    v->addWidget(split, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *copy = named<QPushButton>("copy_btn", QStringLiteral("Co&py "), this);
    auto *cancel = named<QPushButton>("cancel_btn", QStringLiteral("&Cancel"), this);
    // With autoDefault off, neither button becomes the default when it has focus, so Enter in the
    // dialog presses neither Copy nor Cancel.
    copy->setAutoDefault(false);
    cancel->setAutoDefault(false);
    buttons->addWidget(copy);
    buttons->addWidget(cancel);
    v->addLayout(buttons);

    connect(copy, &QPushButton::clicked, this, &TMemoLog::copy_btnClick);
    connect(cancel, &QPushButton::clicked, this, &TMemoLog::cancel_btnClick);
    connect(files_, &QListWidget::currentRowChanged, this, [this](int row) {
        // A negative row comes from an empty or cleared list. A row equal to the logic's selection
        // means the shown file is unchanged, so it is not read again.
        if (row < 0 || row == logic_.selected())
            return;
        logic_.LogfileListBoxClick(row);
        showText();
    });
}

void TMemoLog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show made by the program loads the files. Spontaneous shows, such as the
    // window system restoring the window, keep the current list and text.
    if (shown_ || event->spontaneous())
        return;
    shown_ = true;
    logic_.FormShow();
    {
        // The blocker keeps currentRowChanged from reaching the row handler while rows are added
        // and the selection is set, so the file FormShow already read is not read again. With no
        // files, selected() is -1 and no row is selected.
        const QSignalBlocker block(files_);
        files_->clear();
        files_->addItems(logic_.files());
        files_->setCurrentRow(logic_.selected());
    }
    showText();
}

void TMemoLog::showText()
{
    // The pane is updated before any error box, so while the box is open the pane already shows
    // the empty text of the failed read.
    text_->setPlainText(logic_.text());
    if (!logic_.error().isEmpty())
        dialogs_.error(logic_.error());
}

void TMemoLog::copy_btnClick()
{
    QGuiApplication::clipboard()->setText(text_->toPlainText());
    dialogs_.information(QStringLiteral("Log Copied to  the Clip Board"));
}

void TMemoLog::cancel_btnClick()
{
    main_canclose = true;
    // This calls the base class directly, because this class's reject() override calls
    // cancel_btnClick, and calling it would loop forever. The flag is set first so that any close
    // event that follows is accepted.
    QDialog::reject();
}

void TMemoLog::closeEvent(QCloseEvent *event)
{
    // Cancel is the way out; the close box does nothing.
    if (!main_canclose) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace kv
