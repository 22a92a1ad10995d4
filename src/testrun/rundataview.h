#pragma once
// The data and graph view's raw-data grid (rawdatagrd) and status panel (pnl_teststat), which the test
// view hosts beside the graph panel.
#include "core/sharedstate.h"
#include "datastore/models.h"
#include "testrun/runhooks.h"

#include <QTableView>
#include <QWidget>

class QLabel;
class QSplitter;
class QTableWidget;

namespace kv {

// What the status panel shows of a KESTUN run (the interpreter's state).
struct KestunStatus {
    bool loopOpen = false;
    int loopcounter = 0;  // of the innermost open loop
    QString BExecuteText; // the step's status text
    qint64 update_time = 0; // the step's elapsed milliseconds
    QString str_stpval;
};

// The texts UpdateTestStatus shows for the run type in test_type; `from` keeps what a type leaves alone.
TestStatusTexts testStatusTexts(const SharedState &s, const KestunStatus &k, TestStatusTexts from);

// rawdatagrd: a run's raw rows (RawDataTable or Query_RawData).
class RawDataGrid : public QTableView {
    Q_OBJECT
public:
    explicit RawDataGrid(QWidget *parent = nullptr);
    // Whole-row selection while a run is starting or running; bold 10-point headers, 9-point cells.
    void setupFor(const SharedState &s);
    // Keeps the newest row in sight while a run adds rows.
    void followNewRows(bool on) { follow_ = on; }
    // Rows the grid always has room for: where the window is short the grid gives way to the graph above it
    // down to these and scrolls its rows.
    static constexpr int leastRows = 3;
    // The raw record and "Do Calc" columns (rawdata, docalc) show only for tech support.
    void setTechSupportColumns(bool shown);
    bool techSupportColumns() const { return techColumns_; }
    // Shows or hides those columns of the model now shown.
    void applyTechSupportColumns();
    // The header's height counts once the model gives it columns.
    void setModel(QAbstractItemModel *model) override;

protected:
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void keepRowsInView();
    bool follow_ = false;
    bool techColumns_ = false;
};

// pnl_teststat: the run's clocks and step state, at most 191 pixels wide.
class TestStatusPanel : public QWidget {
    Q_OBJECT
public:
    explicit TestStatusPanel(QWidget *parent = nullptr);
    // The panels for the run type: the ramp-speed panel (cpnl2, with spdsgrid) and "Next Reading In" only
    // for a Quick Test.
    void setupFor(int test_type);
    void UpdateTestStatus(const SharedState &s, const KestunStatus &k = {});
    // The texts the run controller composed for this tick.
    void showTexts(const TestStatusTexts &t);
    const TestStatusTexts &texts() const { return texts_; }
    QWidget *rampSpeeds() const { return cpnl2_; } // cpnl2, holding spdsgrid
    QTableWidget *spdsgrid() const { return spdsgrid_; }
    // A Quick Test's speeds: a copy of the given grid's headers and cells, with its current row selected.
    void copyRampSpeeds(const QTableWidget &from);
    // The running step (0-based row); a row outside the grid leaves the selection as it is.
    void selectRampRow(int row);
    // The splitter between the plot area and this panel: a move that leaves the panel 192 pixels or wider
    // sets it back to 191.
    void watchSplitter(QSplitter *s);
    // As high as its wrapped texts need at its width.
    QSize minimumSizeHint() const override;

private:
    TestStatusTexts texts_;
    QLabel *testtime_, *steptime_, *nxtrdg_, *nxtrdgLabel_, *loopcnt_, *stpstat_, *stepval_;
    QWidget *cpnl2_;
    QTableWidget *spdsgrid_;
};

} // namespace kv
