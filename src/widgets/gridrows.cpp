/*
 * Redraws grid cells and cell drop-downs by comparing each property with what is wanted and
 * setting only those that differ, so a redraw after every tick raises no needless item changes.
 * The cell under the open editor is skipped whole. Drop-downs are built once and found again by
 * searching their column when the technician chooses.
 */
#include "widgets/gridrows.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidget>

#include <algorithm>

namespace kv {

int heightForRows(const QTableView *grid, int rows)
{
    // A new style may reach the scroll bar after the grid: the larger of the two is the bar to come.
    const int bar = std::max(grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid),
                             grid->horizontalScrollBar()->sizeHint().height());
    // Header height, plus rows times the default row height, plus the scroll bar, both frame edges
    // and 2 pixels.
    return grid->horizontalHeader()->sizeHint().height() + rows * grid->verticalHeader()->defaultSectionSize() + bar +
           2 * grid->frameWidth() + 2;
}

void showGridCell(QTableWidget *grid, int row, int col, const GridCell &cell, const QModelIndex &open)
{
    // Flags and colours of the edited cell are skipped too.
    if (open.isValid() && open.row() == row && open.column() == col)
        return;
    QTableWidgetItem *item = grid->item(row, col);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, col, item);
    }
    if (cell.checked) {
        const Qt::CheckState check = *cell.checked ? Qt::Checked : Qt::Unchecked;
        // A new item has no check role yet, so it is given one even when unchecked; otherwise no
        // box would show.
        if (!item->data(Qt::CheckStateRole).isValid() || item->checkState() != check)
            item->setCheckState(check);
    } else if (item->text() != cell.text) {
        item->setText(cell.text);
    }
    if (item->flags() != cell.flags)
        item->setFlags(cell.flags);
    if (item->data(Qt::BackgroundRole) != cell.background)
        item->setData(Qt::BackgroundRole, cell.background);
    if (item->data(Qt::ForegroundRole) != cell.foreground)
        item->setData(Qt::ForegroundRole, cell.foreground);
}

void showChoiceCell(QTableWidget *grid, int row, int col, const QStringList &items, int index, bool editable,
                    const std::function<void(int row, int index)> &chosen)
{
    // Null when the cell holds no widget or a widget that is not a drop-down.
    auto *box = qobject_cast<QComboBox *>(grid->cellWidget(row, col));
    if (!editable) {
        // The removed drop-down is deleted by Qt. A later editable call builds a fresh one from
        // the items given then; `items` is not reapplied to a drop-down that already exists.
        if (box)
            grid->removeCellWidget(row, col);
        return;
    }
    if (!box) {
        box = new QComboBox;
        box->addItems(items);
        // Rows keep their drop-downs while what they hold moves: the row is looked up when a choice is made.
        QObject::connect(box, &QComboBox::activated, grid, [grid, col, chosen, at = QPointer<QComboBox>(box)](int choice) {
            // When no row holds the box any longer, the choice is dropped.
            for (int r = 0; r < grid->rowCount(); ++r)
                if (grid->cellWidget(r, col) == at) {
                    chosen(r, choice);
                    return;
                }
        });
        grid->setCellWidget(row, col, box);
    }
    if (box->currentIndex() != index) {
        // activated comes only from the user; the blocker also keeps currentIndexChanged quiet for
        // a set made here.
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(index);
    }
}

} // namespace kv
