#pragma once
// Tab through a panel in the order its layouts show its controls, whatever order they were made in.
class QWidget;

namespace kv {

// Tab goes through root's controls as its layouts place them: a box in its direction, a form row by row
// (label before field), a grid row by row, a flow in its order; a panel, group, page or scrolled area is
// gone through whole in its place. Controls no layout places (hidden helpers, cell editors, windows of
// their own) keep their own places. Run it once the layouts are built (and again when they change).
void setTabOrderFromLayout(QWidget *root);

} // namespace kv
