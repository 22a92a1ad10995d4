#include "widgets/gridrows.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

#include <algorithm>

namespace kv {

int heightForRows(const QTableView *grid, int rows)
{
    // A new style may reach the scroll bar after the grid: the larger of the two is the bar to come.
    const int bar = std::max(grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid),
                             grid->horizontalScrollBar()->sizeHint().height());
    return grid->horizontalHeader()->sizeHint().height() + rows * grid->verticalHeader()->defaultSectionSize() + bar +
           2 * grid->frameWidth() + 2;
}

} // namespace kv
