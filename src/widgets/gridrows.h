#pragma once
// The least height at which a grid shows a number of rows whole under its header, with room for a
// sideways scroll bar.
class QTableView;

namespace kv {

int heightForRows(const QTableView *grid, int rows);

} // namespace kv
