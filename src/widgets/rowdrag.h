#pragma once
// Rows of a grid moved by dragging their number at the left edge (the grid's fixed first column): the
// drop asks `move(from, to)` (rows counted from 1) and the grid's own order is put back, so that the
// grid keeps showing what the owner of the rows then holds.
#include <functional>

class QTableWidget;

namespace kv {

void makeRowsDraggable(QTableWidget *grid, std::function<void(int from, int to)> move);

} // namespace kv
