/*
 * Builds the test view's graph panel and keeps its DataGraph in step with the axis lists. Every
 * list change goes through axisListChanged, which enables the time unit only for a time X axis,
 * emits axesChanged and calls Replot. Replot clears the graph, resets the titles, plots each row
 * of the dataset through GetValue with the lists' indexes, and rescales. During a run, startRun
 * empties the main graph and addRunRow adds one point at a time. time_divisor in the shared state
 * is set from the time unit before any values are read.
 */
#include "testrun/testgraphview.h"

#include "core/datafolders.h"
#include "core/ownfiles.h"
#include "widgets/flowlayout.h"
#include "widgets/graphoptsdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include <qcustomplot.h>

namespace kv {

namespace {

// Hourglass while a long step runs.
struct BusyCursor {
    // Set in the constructor and restored in the destructor, so the hourglass lasts for the
    // enclosing scope even when it is left early; copies are deleted so each set is matched by
    // exactly one restore.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// Creates a combo box under parent, named so it can be found by object name, filled with items and
// set to current; the constructor makes these before any connect, so setting the index here runs
// no handler.
QComboBox *list(QWidget *parent, const char *name, const QStringList &items, int current)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    c->setCurrentIndex(current);
    return c;
}

} // namespace

TestGraphPanel::TestGraphPanel(SharedState &state, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent), state_(state), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("pnl_graph"));
    // Made in the order the bar shows them, the order Tab takes.
    xaxis_ = list(this, "cb_xaxis", xAxisItems(), axTime);
    timeunits_ = list(this, "cb_timeunits", timeUnitItems(), 0);
    yaxis1_ = list(this, "cb_yaxis1", y1AxisItems(), axSpeed);
    yaxis2On_ = new QCheckBox(QStringLiteral("Y Axis 2"), this);
    yaxis2On_->setObjectName(QStringLiteral("ckbx_Yaxis2"));
    yaxis2_ = list(this, "cb_yaxis2", y2AxisItems(), axTemperature);
    // Starts disabled because the switch starts unchecked; secondAxisClicked keeps the two in step
    // afterwards.
    yaxis2_->setEnabled(false);
    graph_ = new DataGraph(this);
    // The plot keeps room for a few labelled ticks however the panes around it are sized.
    graph_->plot()->axisRect()->setMinimumSize(minPlotWidth, minPlotHeight);

    // The bar keeps one row where the panel has the room and wraps, caption with its list, where it has not.
    auto *bar = bar_ = new FlowLayout;
    // Wraps a caption and its list, or a lone widget, in one margin-free widget, so the flow
    // layout moves them as one piece and never splits a caption from its list.
    auto unit = [this](QWidget *first, QWidget *second) {
        auto *u = new QWidget(this);
        auto *l = new QHBoxLayout(u);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(first);
        if (second)
            l->addWidget(second);
        return u;
    };
    bar->addWidget(unit(new QLabel(QStringLiteral("X Axis"), this), xaxis_), 0);
    bar->addWidget(unit(timeunits_, nullptr), 0);
    bar->addWidget(unit(new QLabel(QStringLiteral("Y Axis 1"), this), yaxis1_), 12);
    bar->addWidget(unit(yaxis2On_, nullptr), 12);
    bar->addWidget(unit(yaxis2_, nullptr), 0);
    // The graph's tool strip rides on the bar: a row less above the plot where the bar has the room.
    QToolBar *strip = graph_->toolStrip();
    // Taking the strip out of the graph's layout first keeps it from being laid out in two places.
    graph_->layout()->removeWidget(strip);
    bar->addWidget(strip, 12);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->addLayout(bar);
    lay->addWidget(graph_, 1);

    // Set before the first UpdateAxisTitles and any GetValue, so values and unit titles use the
    // list's initial unit.
    state_.time_divisor = timeDivisorFor(timeunits_->currentIndex());
    // Connected only after every list has its initial index, so building the panel runs no replot.
    connect(xaxis_, &QComboBox::currentIndexChanged, this, &TestGraphPanel::axisListChanged);
    connect(yaxis1_, &QComboBox::currentIndexChanged, this, &TestGraphPanel::axisListChanged);
    connect(yaxis2_, &QComboBox::currentIndexChanged, this, &TestGraphPanel::axisListChanged);
    connect(timeunits_, &QComboBox::currentIndexChanged, this, &TestGraphPanel::timeUnitChanged);
    connect(yaxis2On_, &QCheckBox::clicked, this, &TestGraphPanel::secondAxisClicked);
    connect(graph_, &DataGraph::propertiesClicked, this, &TestGraphPanel::showProperties);
    connect(graph_, &DataGraph::replotClicked, this, &TestGraphPanel::Replot);
    connect(graph_, &DataGraph::defaultsClicked, this, &TestGraphPanel::restoreDefaults);
    UpdateAxisTitles();
}

QSize TestGraphPanel::minimumSizeHint() const
{
    QSize s = QWidget::minimumSizeHint();
    // In width the panel gives way first (its plot keeps its own least area), so the run's clocks beside
    // it keep their column however narrow the window.
    s.setWidth(bar_->minimumSize().width() + 4);
    // Height asks the layout's height-for-width at the current width, so a bar wrapped into two
    // rows claims its extra row; before the first layout the width is 0 and the plain hint is
    // kept.
    if (layout() && width() > 0)
        s.setHeight(std::max(s.height(), layout()->totalMinimumHeightForWidth(width())));
    return s;
}

void TestGraphPanel::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // A wrap or unwrap of the axis bar changes the height the panel needs: the panes around it share again.
    const int h = bar_->heightForWidth(width() - 4);
    if (h != barHeight_) {
        barHeight_ = h;
        updateGeometry();
    }
}

void TestGraphPanel::PlotDataPoint(const RawDataRow &r)
{
    // The second value is read even while the second axis is hidden.
    graph_->PlotDataPoint(GetValue(r, xaxis_->currentIndex(), state_), GetValue(r, yaxis1_->currentIndex(), state_),
                          GetValue(r, yaxis2_->currentIndex(), state_));
}

void TestGraphPanel::PlotData()
{
    // No dataset, or an empty one, leaves the graph as it is.
    if (!rows_ || rows_->rowCount() == 0)
        return;
    const int n = rows_->rowCount();
    // Values are gathered first so the graph takes them in one call: the scaler sees all points
    // before axes are applied once, and curve mode thins its points once instead of per row.
    QVector<double> x(n), y1(n), y2(n);
    const int xi = xaxis_->currentIndex(), y1i = yaxis1_->currentIndex(), y2i = yaxis2_->currentIndex();
    for (int i = 0; i < n; ++i) {
        const RawDataRow &r = rows_->row(i);
        x[i] = GetValue(r, xi, state_);
        y1[i] = GetValue(r, y1i, state_);
        y2[i] = GetValue(r, y2i, state_);
    }
    graph_->plotPoints(x, y1, y2);
}

void TestGraphPanel::Replot()
{
    BusyCursor busy;
    // Time on X rises with the rows, so a key-sorted graph can be used; any other X column may go
    // back and forth and needs a curve that keeps row order. The channels are rebuilt only when
    // this mode changes.
    graph_->setKeyOrdered(xaxis_->currentIndex() == axTime);
    // clearAll empties both channels even while the second is hidden, so switching it on later
    // shows no stale points.
    graph_->clearAll();
    UpdateAxisTitles();
    if (rows_) {
        PlotData();
        // Rescale follows the auto-scale option; without a dataset the axes keep their ranges.
        graph_->RescalePlot(state_.autoscale);
    }
    graph_->redraw();
}

void TestGraphPanel::UpdateAxisTitles()
{
    // Each axis title joins the list's text with the unit for its index; the legend names are the
    // lists' plain texts.
    auto title = [this](QComboBox *c) { return axisTitle(c->currentText(), axisUnit(c->currentIndex(), state_)); };
    graph_->setTitles(title(xaxis_), title(yaxis1_), title(yaxis2_), yaxis1_->currentText(), yaxis2_->currentText());
}

void TestGraphPanel::startRun()
{
    // Unlike Replot, only the main graph is emptied and the axes are forced to rescale from zero
    // regardless of the auto-scale option, since the run has no points yet.
    graph_->setKeyOrdered(xaxis_->currentIndex() == axTime);
    graph_->clearMainGraph();
    graph_->RescalePlot(true);
    UpdateAxisTitles();
    graph_->redraw();
}

void TestGraphPanel::addRunRow(const RawDataRow &r)
{
    PlotDataPoint(r);
    // CheckPlotSize grows the axes when the new point falls outside them; redraw only schedules a
    // draw.
    graph_->CheckPlotSize();
    graph_->redraw();
}

void TestGraphPanel::axisListChanged()
{
    // Time units matter only with time on X; axesChanged is emitted before the replot.
    timeunits_->setEnabled(xaxis_->currentIndex() == axTime);
    emit axesChanged();
    Replot();
}

void TestGraphPanel::timeUnitChanged()
{
    // The divisor must change before axisListChanged replots, else rows would be plotted in the
    // old unit.
    state_.time_divisor = timeDivisorFor(timeunits_->currentIndex());
    axisListChanged();
}

void TestGraphPanel::secondAxisClicked()
{
    const bool on = yaxis2On_->isChecked();
    // The list and the graph's second axis follow the switch; the replot then draws channel 1 from
    // fresh data.
    yaxis2_->setEnabled(on);
    graph_->setSecondAxisVisible(on);
    axisListChanged();
}

void TestGraphPanel::showAxes(int x, int y1, int y2, int timeUnit, bool secondAxis)
{
    {
        // Signals are blocked so setting four lists does not replot up to four times; the blockers
        // end with this block, before the single replot below.
        const QSignalBlocker bx(xaxis_), b1(yaxis1_), b2(yaxis2_), bt(timeunits_);
        auto pick = [](QComboBox *c, int i) {
            // An index outside the list, such as -1, leaves that list as it was.
            if (i >= 0 && i < c->count())
                c->setCurrentIndex(i);
        };
        pick(xaxis_, x);
        pick(yaxis1_, y1);
        pick(yaxis2_, y2);
        pick(timeunits_, timeUnit);
    }
    // Recomputed here because timeUnitChanged was blocked above.
    state_.time_divisor = timeDivisorFor(timeunits_->currentIndex());
    // setChecked does not emit clicked, so secondAxisClicked is called directly; it runs
    // axisListChanged, giving axesChanged and the one replot.
    yaxis2On_->setChecked(secondAxis);
    secondAxisClicked();
}

void TestGraphPanel::showProperties()
{
    bool autoscale = state_.autoscale;
    // The dialog edits a copy; the state takes the new auto-scale value only when ChangeGraphOpts
    // returns true.
    if (ChangeGraphOpts(graph_, {}, autoscale, dialogs_, window()))
        state_.autoscale = autoscale;
}

QString TestGraphPanel::graphFile(const char *name) const
{
    // The configured folder wins; an empty path falls back to the data folder's GraphOption
    // subfolder.
    QString folder = state_.GraphOption_path;
    if (folder.isEmpty())
        folder = dataFolderPath(DataSubFolder::GraphOption);
    return QDir(folder).filePath(QString::fromLatin1(name));
}

void TestGraphPanel::restoreDefaults()
{
    bool autoscale = false;
    // On a failed read the state keeps its auto-scale value and the plot is not rescaled.
    if (!ReadGraphFromINI(graph_, {}, ownCopyOr(graphFile(kDefaultGraphFile)), autoscale, dialogs_))
        return;
    state_.autoscale = autoscale;
    graph_->RescalePlot(state_.autoscale);
    graph_->redraw();
}

void TestGraphPanel::loadGraphOptions()
{
    makeDataFolder(DataSubFolder::GraphOption);
    // Both the standard folder and the folder graphFile resolves to are created, since a
    // configured path may point elsewhere.
    QDir().mkpath(QFileInfo(graphFile(kDefaultGraphFile)).absolutePath());
    // The user's own copies, kept when the shared folder's could not be theirs, come first.
    const QString def = graphFile(kDefaultGraphFile);
    if (!QFileInfo::exists(ownCopyOr(def))) {
        GraphOptions designed = graph_->designedLook();
        // Written with auto-scale off, the same as saveGraphOptions writes it.
        designed.Auto_scale = false;
        QString why;
        // A failed write is reported, and loading goes on with whichever file exists.
        if (!writeGraphOptionsFile(def, designed, &why))
            dialogs_.error(QStringLiteral("The graph options could not be saved to %1: %2").arg(def, why));
    }
    const QString user = ownCopyOr(graphFile(kUserGraphFile));
    bool autoscale = state_.autoscale;
    // The user file is preferred when it exists; the state takes auto-scale only when reading
    // succeeds.
    if (ReadGraphFromINI(graph_, {}, QFileInfo::exists(user) ? user : ownCopyOr(def), autoscale, dialogs_))
        state_.autoscale = autoscale;
}

bool TestGraphPanel::saveGraphOptions()
{
    // Writes straight to graphFile's path, not through ownCopyOr; the result tells the caller
    // whether saving worked.
    QDir().mkpath(QFileInfo(graphFile(kUserGraphFile)).absolutePath());
    // The files keep the plot's look; the auto-scale entry is always written off.
    return SaveGraphToINI(graph_, {}, false, graphFile(kUserGraphFile), dialogs_);
}

} // namespace kv
