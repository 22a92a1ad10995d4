/*
 * Lets the vertical header drag rows while the grid keeps its order: each move is undone at once,
 * with the header's signals blocked so the undo does not recurse, and is then reported to move as
 * 1-based rows.
 */
#include "widgets/rowdrag.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableWidget>

namespace kv {

void makeRowsDraggable(QTableWidget *grid, std::function<void(int from, int to)> move)
{
    QHeaderView *rows = grid->verticalHeader();
    rows->setVisible(true);
    rows->setSectionsMovable(true);
    rows->setMinimumWidth(30);
    rows->setCursor(Qt::OpenHandCursor);
    QObject::connect(rows, &QHeaderView::sectionMoved, grid, [rows, move](int, int oldVisual, int newVisual) {
        {
            const QSignalBlocker quiet(rows);
            rows->moveSection(newVisual, oldVisual);
        }
        move(oldVisual + 1, newVisual + 1);
    });
}

} // namespace kv
