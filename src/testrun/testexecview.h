#pragma once
// The data and graph view (Tfram_testexec, view 0): header, the graph panel beside the status panel, the
// Quick Steps step panel, the raw-data grid, and the "&Power Law Data" page, with the export tool bar.
// The host (main window) feeds it: SetupDataPanel and showRun when a run starts or a stored run is
// shown, UpdateTestStatus at every test tick; rows stored by a live run reach the plot through the
// dataset's row signals.
#include "core/dialogs.h"
#include "core/dispatcher.h"
#include "core/reportbinding.h"
#include "core/sharedstate.h"
#include "datastore/datamodule.h"
#include "testrun/plpageview.h"
#include "testrun/rundataview.h"
#include "testrun/testgraphview.h"

#include <QWidget>

class QAction;
class QLabel;
class QScrollArea;
class QSplitter;
class QTabWidget;

namespace kv {

class TestExecView : public QWidget {
    Q_OBJECT
public:
    TestExecView(SharedState &state, Dialogs &dialogs, Dispatcher &dispatcher, TQorDataModule1 &data,
                 ReportLibrary &reports, QWidget *parent = nullptr);

    TestGraphPanel *graphPanel() const { return graph_; }
    PowerLawPage *powerLawPage() const { return pl_; }
    RawDataGrid *rawGrid() const { return grid_; }
    TestStatusPanel *statusPanel() const { return status_; }
    // QStepstestPanel: the host puts the Quick Steps step list into it.
    QWidget *stepPanel() const { return stepPanel_; }
    QLabel *header() const { return header_; }
    QAction *stopAction() const { return stop_; }
    QTabWidget *pages() const { return pages_; }

    // Prepares the panels for the run type in test_type (the run start passes "Data Acquistion in
    // Progress"; showing a stored run passes its own title). style: the tool bars' look (kept for the host).
    void SetupDataPanel(const QString &title, int style);
    // The run shown and where its rows are: a run in progress (live: each row the run stores into
    // RawDataTable is plotted at once) or a stored run (Query_RawData). Replots.
    void showRun(int dataId, RunTables tables, bool live);
    void UpdateTestStatus(const KestunStatus &k = {});
    // At run start: the plot emptied and rescaled from 0; units and exports locked until the run ends.
    void runStarted();
    void runEnded();
    // The run's rows are in the permanent tables now (a Quick Steps run completed): the power-law page
    // follows them, when it shows that run.
    void stagedRowsMoved(int dataId);
    // The run shown is this session's (running or just ended), not a stored one.
    bool showsLiveRun() const { return live_; }
    // The graph, the raw-data grid and the power-law page drawn again (display units changed).
    void redraw();
    int maxtesttime() const { return maxtesttime_; }

    // Close: a run in progress is stopped first (wm_testcomplete), then RawDataTable is emptied, the
    // view hidden and the main window told (wm_closewindow, 0, 0).
    void exit_btnClick();

    // Narrower than this beside the run's clocks, the graph has them below it instead.
    static constexpr int minGraphBesideClocks = 300;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The panes of QStepstesSplitter shared out at its real height: the graph never below its least height,
    // the raw rows giving way first (see shareHeight in the source). Queued once until control is back in
    // the event loop.
    void queueShare();
    void shareHeight();
    // The clocks beside the graph where the page is wide enough, below it where it is not.
    void placeClocks();
    void rowsArrived(const QModelIndex &parent, int first, int last);

    SharedState &state_;
    Dispatcher &dispatcher_;
    TQorDataModule1 &data_;
    QLabel *header_;
    QTabWidget *pages_;
    TestGraphPanel *graph_;
    TestStatusPanel *status_;
    QWidget *clocks_;
    RawDataGrid *grid_;
    PowerLawPage *pl_;
    QWidget *stepPanel_;
    QSplitter *stepSplitter_, *advSplitter2_;
    QScrollArea *page_, *plPage_;
    bool operatorSplit_ = false; // the operator moved a handle of a Quick Steps run's panes
    bool shareQueued_ = false;
    QAction *stop_;
    bool live_ = false;
    int maxtesttime_ = 0;
    int style_ = 0;
};

} // namespace kv
