#pragma once
// Grids whose rows show what their owner holds: the least height at which a grid shows a number of rows,
// and cells drawn again with only what changed, so that a grid redrawn after every entry or tick keeps the
// technician's open cell editor, its selection, the current cell and the drop-downs in its cells.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <Qt>

#include <functional>
#include <optional>

class QModelIndex;
class QTableView;
class QTableWidget;

namespace kv {

int heightForRows(const QTableView *grid, int rows);

// What one cell of a grid is to show.
struct GridCell {
    QString text;                // not shown in a check-box cell
    std::optional<bool> checked; // a check-box cell and its state
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    QVariant background, foreground;
};
// Cell (row, col) made to show `cell`, changing only what differs. The cell whose editor is `open` is left
// alone: it keeps what is being typed until the entry is done.
void showGridCell(QTableWidget *grid, int row, int col, const GridCell &cell, const QModelIndex &open);
// The drop-down of cell (row, col): made once with `items` and kept while the cell is `editable` (removed when
// it is not), its choice set to `index` without a signal. A choice the technician makes goes to
// `chosen(row, index)` with the row the drop-down is in at that moment.
void showChoiceCell(QTableWidget *grid, int row, int col, const QStringList &items, int index, bool editable,
                    const std::function<void(int row, int index)> &chosen);

} // namespace kv
