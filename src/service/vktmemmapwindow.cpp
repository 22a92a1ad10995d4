/*
 * Shows the instrument's memory parameters in a read-only two-column list, and lets the user copy
 * them or, in restore mode, restore them from a typed serial number. The window only displays:
 * VKTMemMap holds the values, the status and the writing state. Its valuesChanged and
 * writingChanged signals drive fill and refresh. On the first non-spontaneous show, the window
 * asks the logic to load and decides whether the restore row appears. While a write is pending,
 * OK, Cancel, Escape and the close box are all blocked, and restoreComplete accepts the dialog.
 */
#include "service/vktmemmapwindow.h"

#include "widgets/named.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kv {

TVKTMemMapForm::TVKTMemMapForm(SharedState &st, Dialogs &dialogs, RegIniSettings &settings, LinkController &link,
                               TimerSource &timers, QWidget *parent)
    : QDialog(parent), dialogs_(dialogs), writer_(link, dialogs, timers), logic_(st, dialogs, settings, writer_)
{
    setObjectName(QStringLiteral("VKTMemMapForm"));
    setWindowTitle(QStringLiteral("VKT Memory Parameters"));
    setModal(true);
    setMinimumWidth(460);

    auto *v = new QVBoxLayout(this);
    list_ = named<QTableWidget>("ValueListEditor1", mem_param_rows, 2, this);
    list_->setHorizontalHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Value")});
    list_->verticalHeader()->hide();
    // All 22 rows in view at once.
    const int rowHeight = fontMetrics().height() + 6;
    // Row height is the font height plus 6 px of padding.
    list_->verticalHeader()->setDefaultSectionSize(rowHeight);
    // The minimum counts one row more than mem_param_rows for the header, plus both frame widths
    // and 4 px of slack.
    list_->setMinimumHeight(rowHeight * (mem_param_rows + 1) + 2 * list_->frameWidth() + 4);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int r = 0; r < mem_param_rows; ++r) {
        list_->setItem(r, 0, new QTableWidgetItem(QString::fromLatin1(memParamNames[r])));
        // Every row gets an empty value item, so fill() can set text through item(r, 1) without a
        // null check.
        list_->setItem(r, 1, new QTableWidgetItem);
    }
    v->addWidget(list_, 1);

    auto *restoreRow = new QHBoxLayout;
    serialLabel_ = named<QLabel>("lbl_vktsn", QStringLiteral("Type VKT S/N:"), this);
    restoreRow->addWidget(serialLabel_);
    serial_ = named<QLineEdit>("edt_vktsn", this);
    serialLabel_->setBuddy(serial_);
    restoreRow->addWidget(serial_, 1);
    restore_ = named<QPushButton>("Restore_btn", QStringLiteral("&Restore Memory Parameters"), this);
    // No button is auto-default, so pressing Enter in the serial field does not press one.
    restore_->setAutoDefault(false);
    restoreRow->addWidget(restore_);
    v->addLayout(restoreRow);
    status_ = named<QLabel>("lbl_memstatus", this);
    status_->setWordWrap(true);
    v->addWidget(status_);

    auto *buttons = new QHBoxLayout;
    copy_ = named<QPushButton>("AdvSmoothButton1", QStringLiteral(" Copy"), this);
    buttons->addWidget(copy_);
    buttons->addStretch(1);
    ok_ = named<QPushButton>("ok_btn", QStringLiteral(" &OK"), this);
    cancel_ = named<QPushButton>("cancel_btn", QStringLiteral("&Cancel"), this);
    for (QPushButton *b : {copy_, ok_, cancel_})
        b->setAutoDefault(false);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    v->addLayout(buttons);

    // The restore row stays hidden until showEvent learns from the logic whether restore mode
    // applies.
    for (QWidget *w : {static_cast<QWidget *>(serialLabel_), static_cast<QWidget *>(serial_),
                       static_cast<QWidget *>(restore_)})
        w->hide();

    connect(copy_, &QPushButton::clicked, this, &TVKTMemMapForm::AdvSmoothButton1Click);
    // Nothing in the list can be changed, so OK has nothing to write.
    connect(ok_, &QPushButton::clicked, this, [this] {
        // While a restore write is pending, the click does nothing.
        if (!logic_.writing())
            QDialog::accept();
    });
    connect(cancel_, &QPushButton::clicked, this, &TVKTMemMapForm::reject);
    connect(restore_, &QPushButton::clicked, this, [this] { logic_.Restore_btnClick(serial_->text()); });
    connect(&logic_, &VKTMemMap::valuesChanged, this, &TVKTMemMapForm::fill);
    connect(&logic_, &VKTMemMap::writingChanged, this, &TVKTMemMapForm::refresh);
    // A finished restore closes the window as accepted.
    connect(&logic_, &VKTMemMap::restoreComplete, this, [this] { QDialog::accept(); });
}

void TVKTMemMapForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Loading happens once per form. A second show, or a spontaneous one sent by the window
    // system, neither reloads nor resets the restore row.
    if (shown_ || event->spontaneous())
        return;
    shown_ = true;
    // FormShow runs before restoreMode() is read, so the row's visibility reflects what loading
    // found.
    logic_.FormShow();
    for (QWidget *w : {static_cast<QWidget *>(serialLabel_), static_cast<QWidget *>(serial_),
                       static_cast<QWidget *>(restore_)})
        w->setVisible(logic_.restoreMode());
    refresh();
}

void TVKTMemMapForm::fill()
{
    const QStringList &values = logic_.values();
    for (int r = 0; r < mem_param_rows; ++r)
        list_->item(r, 1)->setText(values.value(r));
}

void TVKTMemMapForm::refresh()
{
    // The serial field and every button are disabled together while writing, matching the blocked
    // close paths.
    const bool writing = logic_.writing();
    for (QWidget *w : {static_cast<QWidget *>(restore_), static_cast<QWidget *>(serial_),
                       static_cast<QWidget *>(ok_), static_cast<QWidget *>(cancel_), static_cast<QWidget *>(copy_)})
        w->setEnabled(!writing);
    status_->setText(writing ? QStringLiteral("Writing the restored parameters to the instrument...") : logic_.status());
}

void TVKTMemMapForm::AdvSmoothButton1Click()
{
    QGuiApplication::clipboard()->setText(logic_.copyText());
    // The note appears only after the clipboard already holds the text.
    dialogs_.information(QStringLiteral("VKT Parameters Copied to the Clipboard"));
}

void TVKTMemMapForm::reject()
{
    // Nothing is written; while a restore awaits its confirmation the window stays.
    if (!logic_.writing())
        QDialog::reject();
}

void TVKTMemMapForm::closeEvent(QCloseEvent *event)
{
    if (logic_.writing()) {
        // The close box is refused while writing, as Cancel and Escape are through reject().
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace kv
