#pragma once
// The data search view (hosted view 2): the "Search Result" tool bar with its close button and
// "Delete Data", and the result grid. Edits of columns 3 to 6 are stored as they are made; a double-click
// on a run asks the main window to show it (wm_Execframe). The logic is StoredRunSearch's.
#include "core/dialogs.h"
#include "datastore/runsearch.h"

#include <QWidget>

class QTableView;
class QToolButton;

namespace kv {

class Tfram_datatree final : public QWidget {
    Q_OBJECT
public:
    Tfram_datatree(StoredRunSearch &search, Dialogs &dialogs, QWidget *parent = nullptr);

    QTableView *grid() const { return DBAdvGrid1; }
    // Columns sized to the result; when they are wider than the grid the captions wrap and only free texts
    // (product to created by) longer than about 24 characters give way, the widest first; the rest scrolls.
    void fitColumns();

signals:
    // The close button: the result is emptied and the view hidden; the main window releases the view's
    // navigation button.
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    StoredRunSearch &search_;
    Dialogs &dialogs_;
    QTableView *DBAdvGrid1 = nullptr;
    QToolButton *close_btn = nullptr;
    QToolButton *deldata_btn = nullptr;
};

} // namespace kv
