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
    // The clocks keep their 191 pixels in a holder of their own, which goes below the graph as wide as the
    // graph where the page is narrow (a pane at most 191 pixels wide would hold the graph to that width).
    clocks_ = new QWidget;
    clocks_->setObjectName(QStringLiteral("pnl_clocks"));
    auto *clocksLay = new QHBoxLayout(clocks_);
    clocksLay->setContentsMargins(0, 0, 0, 0);
    clocksLay->addWidget(status_);
    clocksLay->addStretch(1);
    advSplitter2_->addWidget(clocks_);
    advSplitter2_->setStretchFactor(0, 1);
    advSplitter2_->setChildrenCollapsible(false);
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
    clocks_->hide();
    for (QObject *o : {static_cast<QObject *>(stepSplitter_), static_cast<QObject *>(stepPanel_), static_cast<QObject *>(advSplitter2_),
                       static_cast<QObject *>(status_)})
        o->installEventFilter(this);
    connect(stepSplitter_, &QSplitter::splitterMoved, this, [this] { operatorSplit_ = true; });

    // Where the window is short the pages scroll rather than squeezing the graph: the graph, the run's clocks,
    // a Quick Steps run's step list and a few raw rows keep their least heights.
    const auto scrolled = [](const char *name, QWidget *content) {
        auto *area = new QScrollArea;
        area->setObjectName(QLatin1String(name));
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        // Laid out to the width they have: they scroll up and down only.
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidget(content);
        return area;
    };
    page_ = scrolled("scrl_datagraph", stepSplitter_);
    plPage_ = scrolled("scrl_powerlaw", pl_);

    pages_ = new QTabWidget(this);
    pages_->addTab(page_, QStringLiteral("&Data && Graph"));
    pages_->addTab(plPage_, QStringLiteral("&Power Law Data"));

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
    // graph's), below them where it has not, wrapped where even a row of its own is too narrow.
    header_->setWordWrap(true);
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
    placeClocks();
    // Shared out again as the heights settle; a Quick Steps run's until the operator moves a handle.
    operatorSplit_ = false;
    queueShare();
}

void TestExecView::placeClocks()
{
    const Qt::Orientation want =
        stepSplitter_->width() >= minGraphBesideClocks + 191 + advSplitter2_->handleWidth() ? Qt::Horizontal : Qt::Vertical;
    if (advSplitter2_->orientation() != want)
        advSplitter2_->setOrientation(want);
    if (!clocks_->isVisibleTo(this))
        return;
    // The clocks keep their 191 pixels and the graph has the rest, so its axis bar wraps only when it must;
    // below the graph they keep the height they need.
    const int handle = advSplitter2_->handleWidth();
    const int clocks = status_->minimumSizeHint().height();
    if (want == Qt::Horizontal)
        advSplitter2_->setSizes({std::max(1, advSplitter2_->width() - 191 - handle), 191});
    else
        advSplitter2_->setSizes({std::max(1, advSplitter2_->height() - clocks - handle), clocks});
}

void TestExecView::queueShare()
{
    if (shareQueued_)
        return;
    shareQueued_ = true;
    QTimer::singleShot(0, this, &TestExecView::shareHeight);
}

void TestExecView::shareHeight()
{
    shareQueued_ = false;
    const int h = stepSplitter_->height();
    if (!stepSplitter_->isVisible() || h <= 1)
        return;
    placeClocks();
    const int graphMin = advSplitter2_->minimumSizeHint().height();
    const int rowsMin = grid_->minimumHeight();
    if (!stepPanel_->isVisibleTo(this)) {
        // The graph takes three quarters (as the panes' stretch factors share what a larger window adds) and
        // the raw rows the rest; where that leaves the rows less than their least, the graph gives them what
        // it has above its own least.
        const int rest = std::max(0, h - stepSplitter_->handleWidth());
        int graph = std::max(graphMin, int(std::lround(rest * 3.0 / 4.0)));
        if (rest - graph < rowsMin)
            graph = std::max(graphMin, rest - rowsMin);
        stepSplitter_->setSizes({graph, 0, std::max(rowsMin, rest - graph)});
        return;
    }
    if (operatorSplit_)
        return;
    const int stepsMin = stepPanel_->minimumSizeHint().height();
    // Graph and step panel as 0.6 : 0.5 of the height the raw rows leave at their least, neither below its
    // own least.
    const int rest = std::max(0, h - 2 * stepSplitter_->handleWidth() - rowsMin);
    int graph = std::max(graphMin, int(std::lround(rest * 6.0 / 11.0)));
    int steps = rest - graph;
    if (steps < stepsMin) {
        steps = stepsMin;
        graph = std::max(graphMin, rest - steps);
    }
    stepSplitter_->setSizes({graph, steps, rowsMin});
}

bool TestExecView::eventFilter(QObject *watched, QEvent *event)
{
    // The holder shows exactly while the clocks do (the run's end hides them).
    if (watched == status_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
        clocks_->setVisible(event->type() == QEvent::ShowToParent);
        queueShare();
    }
    // A pane's least height changed (the graph's axis bar or the step panel's texts wrap anew at another
    // width, the plot's labels take another room): the page learns the splitter's new least height and the
    // panes are shared out again.
    if ((watched == stepPanel_ || watched == advSplitter2_) && event->type() == QEvent::LayoutRequest) {
        stepSplitter_->updateGeometry();
        queueShare();
    }
    if (watched == stepSplitter_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest))
        queueShare();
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
