#include "testrun/testexecview.h"

#include "widgets/flowlayout.h"

#include <QAction>
#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kv {

TestExecView::TestExecView(SharedState &state, Dialogs &dialogs, Dispatcher &dispatcher, TQorDataModule1 &data,
                           ReportLibrary &reports, QWidget *parent)
    : QWidget(parent), state_(state), dispatcher_(dispatcher), data_(data)
{
    setObjectName(QStringLiteral("fram_testexec1"));
    header_ = new QLabel(this);
    header_->setObjectName(QStringLiteral("hdr_label"));
    QFont hf = header_->font();
    hf.setBold(true);
    header_->setFont(hf);

    graph_ = new TestGraphPanel(state, dialogs);
    status_ = new TestStatusPanel;
    grid_ = new RawDataGrid;
    pl_ = new PowerLawPage(state, dialogs, data, reports, graph_);
    stepPanel_ = new QWidget;
    stepPanel_->setObjectName(QStringLiteral("QStepstestPanel"));
    new QVBoxLayout(stepPanel_);

    advSplitter2_ = new QSplitter(Qt::Horizontal);
    advSplitter2_->setObjectName(QStringLiteral("AdvSplitter2"));
    advSplitter2_->addWidget(graph_);
    advSplitter2_->addWidget(status_);
    advSplitter2_->setStretchFactor(0, 1);
    status_->watchSplitter(advSplitter2_);

    stepSplitter_ = new QSplitter(Qt::Vertical);
    stepSplitter_->setObjectName(QStringLiteral("QStepstesSplitter"));
    stepSplitter_->addWidget(advSplitter2_);
    stepSplitter_->addWidget(stepPanel_);
    stepSplitter_->addWidget(grid_);
    stepSplitter_->setStretchFactor(0, 3);
    stepSplitter_->setStretchFactor(2, 1);
    for (int i = 0; i < 3; ++i)
        stepSplitter_->setCollapsible(i, false);
    stepPanel_->layout()->setContentsMargins(0, 0, 0, 0);
    // Until a run or a stored run is set up: neither a Quick Steps step list nor a run's clocks.
    stepPanel_->hide();
    stepSplitter_->setHandleWidth(0);
    status_->hide();
    stepSplitter_->installEventFilter(this);
    stepPanel_->installEventFilter(this);
    connect(stepSplitter_, &QSplitter::splitterMoved, this, [this] { splitPending_ = false; });

    // A Quick Steps run's graph, step list and raw rows together may need more height than the smallest
    // window has: the page then scrolls rather than cutting them. Other runs fit as they always did.
    page_ = new QScrollArea;
    page_->setObjectName(QStringLiteral("scrl_datagraph"));
    page_->setFrameShape(QFrame::NoFrame);
    page_->setWidgetResizable(true);
    page_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page_->setWidget(stepSplitter_);
    stepSplitter_->setMinimumSize(1, 1);

    pages_ = new QTabWidget(this);
    pages_->addTab(page_, QStringLiteral("&Data && Graph"));
    pages_->addTab(pl_, QStringLiteral("&Power Law Data"));

    // Stop sits on a tool bar of its own beside the exports and Close: the export tool bar is locked
    // during a run, Stop must not be.
    QToolBar *tools = pl_->findChild<QToolBar *>(QStringLiteral("AdvToolBar2"));
    auto *stopBar = new QToolBar;
    stopBar->setObjectName(QStringLiteral("tlbr_stop"));
    stopBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    stop_ = stopBar->addAction(style()->standardIcon(QStyle::SP_MediaStop), QStringLiteral("Stop Test"));
    stop_->setObjectName(QStringLiteral("stop_btn"));
    stop_->setToolTip(QStringLiteral("Stop Test"));
    stopBar->widgetForAction(stop_)->setObjectName(QStringLiteral("stop_btn"));
    stop_->setEnabled(false);
    connect(stop_, &QAction::triggered, this, [this] { dispatcher_.send(wm_testcomplete); });
    connect(pl_, &PowerLawPage::closeRequested, this, &TestExecView::exit_btnClick);

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    // The header beside Stop and the exports where the view has the width (the row it would take is the
    // graph's), below them where it has not.
    auto *top = new FlowLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(stopBar, 0);
    top->addWidget(tools, 0);
    top->addWidget(header_, 12);
    lay->addLayout(top);
    lay->addWidget(pages_, 1);

    connect(graph_, &TestGraphPanel::axesChanged, pl_, &PowerLawPage::SetupChart);
    connect(&data_.RawDataTable(), &QAbstractItemModel::rowsInserted, this, &TestExecView::rowsArrived);
}

void TestExecView::SetupDataPanel(const QString &title, int style)
{
    style_ = style;
    const bool steps = state_.test_type == 3;
    stepPanel_->setVisible(steps);
    stepSplitter_->setHandleWidth(steps ? 6 : 0);
    status_->setVisible(!steps);
    // The panes' minimum heights count in every run (see page_): the graph's axis bar may wrap.
    stepSplitter_->setMinimumHeight(0);
    pl_->GetShearRates();
    pl_->UpdateSRLabels();
    status_->setFixedWidth(191);
    status_->setupFor(state_.test_type);
    if (!title.isEmpty()) {
        header_->setText(QStringLiteral("Unit/Test - Product: ") + title);
        stop_->setEnabled(state_.start_test);
        if (!steps)
            status_->setVisible(state_.start_test);
    }
    if (state_.test_running) {
        const RawDataModel &rows = data_.RawDataTable();
        maxtesttime_ = rows.rowCount() > 0 ? ReverseTime(rows.row(rows.rowCount() - 1).testtime, true) : 0;
    }
    grid_->setupFor(state_);
    // The clocks keep their 191 pixels and the graph has the rest, so its axis bar wraps only when it must.
    if (status_->isVisibleTo(this))
        advSplitter2_->setSizes({std::max(1, advSplitter2_->width() - 191 - advSplitter2_->handleWidth()), 191});
    // The panes are shared out once the splitter has the height the panels just shown leave it, and again
    // as that height settles, until the operator moves a handle.
    splitPending_ = steps;
    if (steps)
        QTimer::singleShot(0, this, &TestExecView::shareStepSplitter);
}

void TestExecView::shareStepSplitter()
{
    const int h = stepSplitter_->height();
    if (!splitPending_ || !stepSplitter_->isVisible() || h <= 1)
        return;
    const int graphMin = advSplitter2_->minimumSizeHint().height();
    const int stepsMin = stepPanel_->minimumSizeHint().height();
    const int rows = grid_->minimumHeight();
    // Graph and step panel as 0.6 : 0.5 of the height the raw rows leave, neither below its minimum.
    const int rest = std::max(0, h - 2 * stepSplitter_->handleWidth() - rows);
    int graph = int(std::lround(rest * 6.0 / 11.0));
    int steps = rest - graph;
    if (steps < stepsMin) {
        steps = stepsMin;
        graph = rest - steps;
    }
    graph = std::max(graph, graphMin);
    stepSplitter_->setSizes({graph, steps, rows});
}

bool TestExecView::eventFilter(QObject *watched, QEvent *event)
{
    // The step panel's minimum changed (its wrapped texts at a new width): the page learns the splitter's
    // new minimum height.
    if (watched == stepPanel_ && event->type() == QEvent::LayoutRequest)
        stepSplitter_->updateGeometry();
    if (watched != stepSplitter_)
        return QWidget::eventFilter(watched, event);
    if (splitPending_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        QTimer::singleShot(0, this, &TestExecView::shareStepSplitter);
    return QWidget::eventFilter(watched, event);
}

void TestExecView::showRun(int dataId, RunTables tables, bool live)
{
    live_ = live;
    RawDataModel &rows = live ? data_.RawDataTable() : data_.Query_RawData();
    grid_->setModel(&rows);
    for (int c = 0; c < rows.fields().size(); ++c)
        grid_->setColumnHidden(c, rows.fields()[c].hidden);
    grid_->applyTechSupportColumns();
    graph_->setDataset(&rows);
    pl_->setRun(dataId, tables);
    pl_->setRunInProgress(live);
    graph_->Replot();
}

void TestExecView::redraw()
{
    graph_->Replot();
    (live_ ? data_.RawDataTable() : data_.Query_RawData()).refresh();
    data_.PLDataTable().refresh();
}

void TestExecView::runStarted()
{
    pl_->setRunInProgress(true);
    graph_->startRun();
}

void TestExecView::runEnded()
{
    pl_->setRunInProgress(false);
    stop_->setEnabled(false);
}

void TestExecView::stagedRowsMoved(int dataId)
{
    if (pl_->dataId() == dataId)
        pl_->setRun(dataId, RunTables::Permanent);
}

void TestExecView::rowsArrived(const QModelIndex &parent, int first, int last)
{
    if (!live_ || parent.isValid())
        return;
    const RawDataModel &rows = data_.RawDataTable();
    for (int i = first; i <= last; ++i)
        graph_->addRunRow(rows.row(i));
}

void TestExecView::UpdateTestStatus(const KestunStatus &k)
{
    status_->UpdateTestStatus(state_, k);
}

void TestExecView::exit_btnClick()
{
    if (state_.test_running)
        dispatcher_.send(wm_testcomplete);
    data_.RawDataTable().clear();
    live_ = false;
    hide();
    dispatcher_.send(wm_closewindow, 0, 0);
}

} // namespace kv
