/*
 * Shows one serial's seal rows from SealStore in a five-column grid, in the store's order, and
 * allows only the reminder cells to be edited. The constructor has the keeper save its counted
 * usage before load() reads the rows, so the shown usage is up to date. rows_ matches the grid row
 * for row. loading_ hides the itemChanged signals the code itself causes, so only user edits reach
 * reminderChanged. That method checks the number, stores it, then updates rows_ and tells the
 * keeper.
 */
#include "service/sealhistorywindow.h"

#include "core/numtext.h"
#include "service/lipseal.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kv {

namespace {

// ColCount sizes both the table and the cell array in load().
enum Col { SerialCol, DateCol, DaysCol, TimeCol, ReminderCol, ColCount };

} // namespace

TSealHistory::TSealHistory(SealStore *store, LipSealKeeper &keeper, const QString &serial, Dialogs &dialogs,
                           QWidget *parent)
    : QDialog(parent), store_(store), keeper_(keeper), serial_(serial), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("SealHistory"));
    setWindowTitle(QStringLiteral("Seal History"));
    auto *v = new QVBoxLayout(this);
    grid_ = new QTableWidget(0, ColCount, this);
    grid_->setObjectName(QStringLiteral("grd_sealhistory"));
    grid_->setHorizontalHeaderLabels({QStringLiteral("Serial #"), QStringLiteral("Install Date"),
                                      QStringLiteral("Days Used"), QStringLiteral("hh:mm:ss Used"),
                                      QStringLiteral("Reminder (days)")});
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid_->verticalHeader()->hide();
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Typing any key starts an edit, but only cells flagged editable, which are the reminder
    // cells, accept one.
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    v->addWidget(grid_, 1);
    auto *h = new QHBoxLayout;
    h->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("    &OK"), this);
    ok->setObjectName(QStringLiteral("btn_ok"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    h->addWidget(ok);
    v->addLayout(h);
    resize(620, 320);

    keeper_.save();
    load();
    // Connected after the first fill, so building the items never reaches reminderChanged.
    connect(grid_, &QTableWidget::itemChanged, this, &TSealHistory::reminderChanged);
}

void TSealHistory::load()
{
    loading_ = true;
    rows_.clear();
    try {
        if (store_)
            rows_ = store_->history(serial_);
    } catch (const DbError &e) {
        dialogs_.error(QStringLiteral("The seal history cannot be read: ") + e.text());
    }
    grid_->setRowCount(int(rows_.size()));
    for (int r = 0; r < int(rows_.size()); ++r) {
        const SealRow &s = rows_[size_t(r)];
        const QString cells[ColCount] = {s.sealnum, s.date_time, QString::number(s.days), s.hhmmss,
                                         QString::number(s.reminder)};
        for (int c = 0; c < ColCount; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
            if (c == ReminderCol)
                flags |= Qt::ItemIsEditable;
            item->setFlags(flags);
            // The days, time and reminder columns are right-aligned.
            if (c >= DaysCol)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid_->setItem(r, c, item);
        }
    }
    loading_ = false;
}

void TSealHistory::reminderChanged(QTableWidgetItem *item)
{
    // Edits made by the code itself, edits to other columns, and rows with no entry in rows_ are
    // ignored.
    if (loading_ || item->column() != ReminderCol || item->row() >= int(rows_.size()))
        return;
    SealRow &row = rows_[size_t(item->row())];
    const std::optional<qlonglong> days = parseShownInteger(item->text());
    // Puts back the stored reminder; loading_ keeps this setText from calling this handler again.
    auto restore = [&] {
        loading_ = true;
        item->setText(QString::number(row.reminder));
        loading_ = false;
    };
    // For example, "31", "-1" or "abc" are refused, while 0 and 30 are accepted.
    if (!days || *days < 0 || *days > max_reminder_days) {
        dialogs_.error(QStringLiteral("The reminder must be a whole number of days from 0 to %1.").arg(max_reminder_days));
        restore();
        return;
    }
    try {
        // store_ is not checked here: with no store, rows_ is empty and the guard above returns
        // first.
        store_->setReminder(row.sealid, int(*days));
    } catch (const DbError &e) {
        dialogs_.error(QStringLiteral("The reminder was not stored: ") + e.text());
        restore();
        return;
    }
    // rows_ and the keeper change only after the store has taken the value.
    row.reminder = int(*days);
    keeper_.reminderEdited(row.sealid, row.reminder);
}

} // namespace kv
