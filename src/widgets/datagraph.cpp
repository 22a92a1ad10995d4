/*
 * Wraps a QCustomPlot and a tool strip into a two-channel plot: channel 0 on the left Y axis,
 * channel 1 on the right, sharing X. A channel is a QCPGraph when X rises with the points and a
 * QCPCurve otherwise. In curve mode every point is kept in ordered_, and only points entering a
 * new cell of a grid over the current ranges reach the curve, so the grid is rebuilt whenever axes
 * change. Ranges come from scaler_, which reports when axes must be applied; look_ holds the
 * options last written. Redraws are merged by a single-shot timer.
 */
#include "widgets/datagraph.h"

#include "widgets/plotroom.h"

#include <QAction>
#include <QFontMetrics>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <tuple>

#include <qcustomplot.h>

namespace kv {

// size above 0 is points, below 0 is pixels by its magnitude, and 0 keeps the default; style bits
// are 1 bold, 2 italic, 4 underline, 8 strike-out; pitch 2 marks fixed pitch. Size -14 with style
// 3 gives a 14-pixel bold italic font.
QFont toQFont(const OptFont &f)
{
    QFont q(f.name);
    if (f.size > 0)
        q.setPointSize(f.size);
    else if (f.size < 0)
        q.setPixelSize(-f.size);
    q.setBold(f.style & 1);
    q.setItalic(f.style & 2);
    q.setUnderline(f.style & 4);
    q.setStrikeOut(f.style & 8);
    if (f.pitch == 2)
        q.setFixedPitch(true);
    return q;
}

OptFont fromQFont(const QFont &q, const OptFont &keep)
{
    // Starting from keep preserves fields QFont does not carry, such as colour; a pixel-sized font
    // reports pointSize -1, so the kept size stays.
    OptFont f = keep;
    f.name = q.family();
    if (q.pointSize() > 0)
        f.size = q.pointSize();
    f.style = (q.bold() ? 1 : 0) | (q.italic() ? 2 : 0) | (q.underline() ? 4 : 0) | (q.strikeOut() ? 8 : 0);
    // Pitch becomes 2 when fixed; otherwise a kept 2 drops to 0 and any other kept pitch stays.
    f.pitch = q.fixedPitch() ? 2 : (f.pitch == 2 ? 0 : f.pitch);
    return f;
}

namespace {

QCPScatterStyle markerStyle(const LineRec &l)
{
    // A hidden marker draws nothing; hollow markers take no brush below.
    if (!l.Marker_vis)
        return QCPScatterStyle(QCPScatterStyle::ssNone);
    const QColor c = fromColorRef(l.LineColor);
    const QBrush fill = l.Marker_hollow ? QBrush(Qt::NoBrush) : QBrush(c);
    // Twice the marker size, at least 2: Marker_size 0 or 1 gives 2, Marker_size 4 gives 8.
    const double size = qMax(1, l.Marker_size) * 2.0;
    QCPScatterStyle s;
    switch (l.Marker_shape) {
    case msSquare:
        s = QCPScatterStyle(QCPScatterStyle::ssSquare, QPen(c), fill, size);
        break;
    case msDiamond:
        s = QCPScatterStyle(QCPScatterStyle::ssDiamond, QPen(c), fill, size);
        break;
    case msCross:
        s = QCPScatterStyle(QCPScatterStyle::ssCross, QPen(c), fill, size);
        break;
    case msPlus:
        s = QCPScatterStyle(QCPScatterStyle::ssPlus, QPen(c), fill, size);
        break;
    case msTriangleUp:
        s = QCPScatterStyle(QCPScatterStyle::ssTriangle, QPen(c), fill, size);
        break;
    case msTriangleDown:
        s = QCPScatterStyle(QCPScatterStyle::ssTriangleInverted, QPen(c), fill, size);
        break;
    case msTriangleLeft:
    case msTriangleRight:
    case msVerticalLine:
    case msHorizontalLine: {
        // Shapes QCustomPlot lacks, drawn from paths in a unit box scaled to the size.
        QPainterPath p;
        if (l.Marker_shape == msTriangleLeft)
            p.addPolygon(QPolygonF{{0.5, -0.5}, {-0.5, 0}, {0.5, 0.5}, {0.5, -0.5}});
        else if (l.Marker_shape == msTriangleRight)
            p.addPolygon(QPolygonF{{-0.5, -0.5}, {0.5, 0}, {-0.5, 0.5}, {-0.5, -0.5}});
        else if (l.Marker_shape == msVerticalLine) {
            p.moveTo(0, -0.5);
            p.lineTo(0, 0.5);
        } else {
            p.moveTo(-0.5, 0);
            p.lineTo(0.5, 0);
        }
        QTransform t;
        // The unit path's ±0.5 extents are scaled to span the marker size.
        t.scale(size, size);
        s = QCPScatterStyle(t.map(p), QPen(c), fill, size);
        break;
    }
    // Any shape not listed falls back to a circle.
    default:
        s = QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(c), fill, size);
        break;
    }
    return s;
}

// A title wrapped at its blanks onto as many lines as the plot's width needs, so it shows whole however
// narrow the plot is laid out; it never asks for width of its own.
class WrappedTitle final : public QCPTextElement {
public:
    explicit WrappedTitle(QCustomPlot *plot) : QCPTextElement(plot, QString())
    {
        // Word wrap with centring lets the bounding rect below break the title at blanks.
        setTextFlags(Qt::AlignCenter | Qt::TextWordWrap);
    }

protected:
    // The minimum width is the margins alone, so the title never forces the plot wider; the
    // minimum height is the wrapped height.
    QSize minimumOuterSizeHint() const override { return wrapped(); }
    // The height is capped at the wrapped height, so the title row takes no extra space from the
    // axis rect.
    QSize maximumOuterSizeHint() const override { return {QWIDGETSIZE_MAX, wrapped().height()}; }

private:
    // At the width it was last given (one line before its first layout).
    QSize wrapped() const
    {
        constexpr int unbounded = 100000; // larger sizes overflow the font engine's fixed-point sums
        // mRect is the rect from the last layout; its width is the width to wrap at.
        const int width = mRect.width() > 0 ? mRect.width() : unbounded;
        const QRect text = QFontMetrics(mFont).boundingRect(QRect(0, 0, width, unbounded), mTextFlags, mText);
        return {mMargins.left() + mMargins.right(), text.height() + mMargins.top() + mMargins.bottom()};
    }
};

} // namespace

DataGraph::DataGraph(QWidget *parent) : QWidget(parent)
{
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    strip_ = new QToolBar(this);
    strip_->setObjectName(QStringLiteral("GraphToolStrip"));
    strip_->setIconSize(QSize(16, 16));
    struct ButtonDef {
        const char *name;
        const char *hint;
        QStyle::StandardPixmap icon;
        void (DataGraph::*signal)();
    };
    const ButtonDef defs[] = {
        {"MainGraphOption", "Properties", QStyle::SP_FileDialogDetailedView, &DataGraph::propertiesClicked},
        {"Button1", "Replot Graph", QStyle::SP_BrowserReload, &DataGraph::replotClicked},
        {"Button2", "Return the graph to its default settings", QStyle::SP_DialogResetButton,
         &DataGraph::defaultsClicked},
    };
    // Each action and its tool button carry the same object name, so either can be found by it;
    // triggering emits the matching signal.
    for (const ButtonDef &d : defs) {
        QAction *a = strip_->addAction(style()->standardIcon(d.icon), QString());
        a->setObjectName(QString::fromLatin1(d.name));
        a->setToolTip(QString::fromLatin1(d.hint));
        strip_->widgetForAction(a)->setObjectName(QString::fromLatin1(d.name));
        connect(a, &QAction::triggered, this, d.signal);
    }
    lay->addWidget(strip_);

    redrawTimer_.setSingleShot(true);
    // A queued replot lets QCustomPlot merge it with other pending replots into one at the next
    // event-loop pass.
    connect(&redrawTimer_, &QTimer::timeout, this, [this] { plot_->replot(QCustomPlot::rpQueuedReplot); });

    plot_ = new QCustomPlot(this);
    plot_->setObjectName(QStringLiteral("ZKDataGraph"));
    plot_->setNoAntialiasingOnDrag(true);
    // Two rows go above the axis rect for title and subtitle; WriteGraph later rebuilds them to
    // fit the visible titles.
    plot_->plotLayout()->insertRow(0);
    plot_->plotLayout()->insertRow(0);
    title_ = new WrappedTitle(plot_);
    subtitle_ = new WrappedTitle(plot_);
    plot_->plotLayout()->addElement(0, 0, title_);
    plot_->plotLayout()->addElement(1, 0, subtitle_);
    plot_->yAxis2->setVisible(false);
    plot_->legend->setVisible(true);
    keepPlotReadable(plot_);
    lay->addWidget(plot_, 1);

    // Channels must exist before WriteGraph and setSecondAxisVisible use them, and look_ needs
    // three axes and two lines so WriteGraph's merge can index them.
    makeChannels();
    for (int a = 0; a < 3; ++a)
        look_.Axes.append(AxisRec{});
    look_.DataLines = {LineRec{}, LineRec{}};
    WriteGraph(designedLook());
    setSecondAxisVisible(false);
}

// Axis titles and line names are read from the plot as it stands; Auto_scale is on here, but
// loadGraphOptions turns it off before writing.
GraphOptions DataGraph::designedLook() const
{
    GraphOptions o;
    o.Background = 0xFFFFFF;
    o.Grid_color = 0xC0C0C0;
    o.Subtitle_vis = false;
    o.Title_font.size = 12;
    o.Title_font.style = 1;
    o.Auto_scale = true;
    o.Axes = {AxisRec{axisTitle(0), {}, 0, 10, 0}, AxisRec{axisTitle(1), {}, 0, 10, 0},
              AxisRec{axisTitle(2), {}, 0, 10, 0}};
    LineRec l0;
    l0.DataName = channelTitle(0);
    l0.LineColor = 0xC00000; // blue
    LineRec l1;
    l1.DataName = channelTitle(1);
    l1.LineColor = 0x0000C0; // red
    l1.Marker_shape = msSquare;
    o.DataLines = {l0, l1};
    o.labelsAvailable = false;
    o.Labels_vis = false;
    return o;
}

QCPAxis *DataGraph::axisAt(int a) const
{
    // 0 is X, 1 the left Y, any other value the right Y.
    return a == 0 ? plot_->xAxis : a == 1 ? plot_->yAxis : plot_->yAxis2;
}

void DataGraph::makeChannels()
{
    // Names survive the swap; the data does not, so scaler and kept points are reset below and
    // callers must plot again.
    QString names[2];
    for (int ch = 0; ch < 2; ++ch) {
        if (channels_[ch]) {
            names[ch] = channels_[ch]->name();
            plot_->removePlottable(channels_[ch]);
        }
        QCPAxis *valueAxis = ch == 0 ? plot_->yAxis : plot_->yAxis2;
        // A QCPGraph keeps its data sorted by X, while a QCPCurve keeps its own order, which the
        // curve path sets from row indexes.
        if (keyOrdered_)
            channels_[ch] = new QCPGraph(plot_->xAxis, valueAxis);
        else
            channels_[ch] = new QCPCurve(plot_->xAxis, valueAxis);
        channels_[ch]->setName(names[ch]);
        // applyLine is skipped while look_ has no line for the channel, as during construction.
        if (look_.DataLines.size() > ch)
            applyLine(ch);
    }
    // Channel 1's visibility and legend entry follow the switch recorded in scaler_.
    channels_[1]->setVisible(scaler_.channel1Visible());
    if (channels_[1]->visible())
        channels_[1]->addToLegend();
    else
        channels_[1]->removeFromLegend();
    scaler_.clearAll();
    ordered_[0] = ordered_[1] = OrderedPoints();
}

void DataGraph::setKeyOrdered(bool ordered)
{
    // The same mode returns at once, so channels and their data survive a replot that does not
    // switch.
    if (ordered == keyOrdered_)
        return;
    keyOrdered_ = ordered;
    makeChannels();
}

void DataGraph::setTitles(const QString &x, const QString &y0, const QString &y1, const QString &ch0, const QString &ch1)
{
    plot_->xAxis->setLabel(x);
    plot_->yAxis->setLabel(y0);
    plot_->yAxis2->setLabel(y1);
    channels_[0]->setName(ch0);
    channels_[1]->setName(ch1);
}

QString DataGraph::axisTitle(int axis) const { return axisAt(axis)->label(); }
QString DataGraph::channelTitle(int ch) const { return channels_[ch]->name(); }

void DataGraph::setSecondAxisVisible(bool on)
{
    // scaler_ records the switch, which makeChannels and clearMainGraph read back.
    scaler_.setChannel1Visible(on);
    plot_->yAxis2->setVisible(on);
    channels_[1]->setVisible(on);
    if (on)
        channels_[1]->addToLegend();
    else
        channels_[1]->removeFromLegend();
}

void DataGraph::PlotDataPoint(double x, double y1, double y2)
{
    // Axes are applied before the point is added, so curve mode's grid, rebuilt in applyAxes,
    // already fits the new ranges when this point is tested.
    if (scaler_.addPoint(x, y1, y2))
        applyAxes();
    if (keyOrdered_) {
        // The casts rely on makeChannels having created the type keyOrdered_ selects.
        static_cast<QCPGraph *>(channels_[0])->addData(x, y1);
        static_cast<QCPGraph *>(channels_[1])->addData(x, y2);
    } else {
        addOrdered(0, x, y1);
        addOrdered(1, x, y2);
    }
    updateAntialiasing();
}

void DataGraph::plotPoints(const QVector<double> &x, const QVector<double> &y1, const QVector<double> &y2)
{
    bool switched = false;
    bool sorted = true;
    // One pass feeds the scaler and checks whether X ever decreases; y1 and y2 must be at least as
    // long as x.
    for (qsizetype i = 0; i < x.size(); ++i) {
        switched |= scaler_.addPoint(x[i], y1[i], y2[i]);
        if (i > 0 && x[i] < x[i - 1])
            sorted = false;
    }
    if (switched)
        applyAxes();
    if (keyOrdered_) {
        // sorted lets addData skip sorting when X never falls.
        static_cast<QCPGraph *>(channels_[0])->addData(x, y1, sorted);
        static_cast<QCPGraph *>(channels_[1])->addData(x, y2, sorted);
    } else {
        // All points go into the kept lists, then rebuildOrdered thins them in one pass.
        ordered_[0].x += x;
        ordered_[0].y += y1;
        ordered_[1].x += x;
        ordered_[1].y += y2;
        rebuildOrdered();
    }
    updateAntialiasing();
}

namespace {
// Each axis range splits into 4000 cells; a point in the same cell as the last kept one adds
// nothing visible.
constexpr double kCellsPerAxis = 4000; // a few cells per pixel of any screen
// Above this many points antialiasing is switched off.
constexpr int kAntialiasLimit = 20000;
// Markers thin by one skip step per this many points.
constexpr int kMarkerLimit = 2000;

// Non-positive values on a log axis are clamped to 1e-300, whose log10 is -300, so the result
// stays finite.
double onAxis(double v, bool log) { return log ? std::log10(v > 0 ? v : 1e-300) : v; }

qint64 cellOf(double v, double cell, bool log)
{
    // The cell index is floor(position / cell size): 0.25 with a cell of 0.1 is cell 2; it is
    // clamped to ±9e15 to fit qint64, and NaN or infinity lands in the lowest qint64 cell.
    const double c = std::floor(onAxis(v, log) / cell);
    return std::isfinite(c) ? qint64(qBound(-9.0e15, c, 9.0e15)) : std::numeric_limits<qint64>::min();
}
} // namespace

bool DataGraph::keepOrdered(int ch, double x, double y)
{
    OrderedPoints &o = ordered_[ch];
    const qint64 cx = cellOf(x, cellX_, logX_), cy = cellOf(y, cellY_[ch], logY_[ch]);
    // Only consecutive points in one cell are dropped, so a curve that later revisits a cell still
    // draws there; the first point after a reset is always kept.
    if (o.any && cx == o.lastCx && cy == o.lastCy)
        return false;
    o.any = true;
    o.lastCx = cx;
    o.lastCy = cy;
    return true;
}

void DataGraph::addOrdered(int ch, double x, double y)
{
    ordered_[ch].x.append(x);
    ordered_[ch].y.append(y);
    // Every point is stored; only those in a new cell reach the curve, so a later rebuild at other
    // ranges can still show the rest.
    if (keepOrdered(ch, x, y))
        static_cast<QCPCurve *>(channels_[ch])->addData(x, y);
}

void DataGraph::rebuildOrdered()
{
    // Cells follow the axes' ranges: a decade on a logarithmic axis, the span on a linear one.
    auto cell = [](QCPAxis *ax) {
        const QCPRange r = ax->range();
        const bool log = ax->scaleType() == QCPAxis::stLogarithmic && r.lower > 0;
        const double extent = log ? std::log10(r.upper) - std::log10(r.lower) : r.upper - r.lower;
        // An empty or non-finite extent falls back to a cell of 1. X 0..200 linear gives a cell of
        // 0.05; 1..1000 logarithmic gives 3 decades / 4000 = 0.00075 in log10 units.
        return std::pair{extent > 0 && std::isfinite(extent) ? extent / kCellsPerAxis : 1.0, log};
    };
    std::tie(cellX_, logX_) = cell(plot_->xAxis);
    std::tie(cellY_[0], logY_[0]) = cell(plot_->yAxis);
    std::tie(cellY_[1], logY_[1]) = cell(plot_->yAxis2);
    for (int ch = 0; ch < 2; ++ch) {
        OrderedPoints &o = ordered_[ch];
        // Reset so each channel's first point is always kept.
        o.any = false;
        QVector<double> t, kx, ky;
        for (qsizetype i = 0; i < o.x.size(); ++i) {
            if (keepOrdered(ch, o.x[i], o.y[i])) {
                // The row index is the curve's sort key, so the curve keeps the data's order;
                // since indexes rise, setData is told the data is sorted.
                t.append(double(i));
                kx.append(o.x[i]);
                ky.append(o.y[i]);
            }
        }
        static_cast<QCPCurve *>(channels_[ch])->setData(t, kx, ky, true);
    }
}

void DataGraph::updateAntialiasing()
{
    // Antialiased wide lines cost most of a redraw once a series is long, and markers on every one of
    // hundreds of thousands of points only blot the line out: past a few thousand points every n-th
    // point keeps its marker.
    const int n = pointCount(0);
    const bool smooth = n <= kAntialiasLimit;
    // 9,000 points give 4, so one marker in every five points; under 2,000 points it is 0 and
    // every point is marked.
    const int skip = n / kMarkerLimit;
    for (QCPAbstractPlottable *p : channels_) {
        // Only changed settings are set, since this runs on every added point.
        if (p->antialiased() != smooth) {
            p->setAntialiased(smooth);
            p->setAntialiasedScatters(smooth);
        }
        if (auto *g = qobject_cast<QCPGraph *>(p); g && g->scatterSkip() != skip)
            g->setScatterSkip(skip);
        else if (auto *c = qobject_cast<QCPCurve *>(p); c && c->scatterSkip() != skip)
            c->setScatterSkip(skip);
    }
}

void DataGraph::clearMainGraph()
{
    scaler_.clearMainGraph();
    // Channel 1 is cleared only while shown; clearAll shows it for the call so both are emptied.
    const int last = scaler_.channel1Visible() ? 1 : 0;
    for (int ch = 0; ch <= last; ++ch) {
        if (auto *g = qobject_cast<QCPGraph *>(channels_[ch]))
            g->data()->clear();
        else if (auto *c = qobject_cast<QCPCurve *>(channels_[ch]))
            c->data()->clear();
        ordered_[ch] = OrderedPoints();
    }
    updateAntialiasing();
}

void DataGraph::clearAll()
{
    const bool v = scaler_.channel1Visible();
    scaler_.setChannel1Visible(true);
    clearMainGraph();
    // Visibility is restored afterwards, so clearAll does not change what shows.
    scaler_.setChannel1Visible(v);
}

int DataGraph::pointCount(int ch) const
{
    // In curve mode this counts every point received, not only those handed to the curve.
    if (!keyOrdered_)
        return int(ordered_[ch].x.size());
    return channels_[ch]->interface1D() ? channels_[ch]->interface1D()->dataCount() : 0;
}

void DataGraph::RescalePlot(bool forceToZero)
{
    scaler_.rescale(forceToZero);
    // applyAxes also rebuilds the curve grid.
    applyAxes();
}

void DataGraph::CheckPlotSize()
{
    if (scaler_.checkPlotSize())
        applyAxes();
}

void DataGraph::redraw(bool now)
{
    // now cancels any pending timed redraw and draws at once.
    if (now) {
        redrawTimer_.stop();
        plot_->replot(QCustomPlot::rpImmediateRefresh);
        return;
    }
    // While a redraw is pending, new calls add nothing; the pending one draws every point added by
    // then.
    if (redrawTimer_.isActive())
        return;
    // Points that arrive while a redraw is due are drawn together; a plot that takes long to draw is
    // drawn less often, so the window keeps answering whatever the run's length.
    const double took = plot_->replotTime(true);
    redrawTimer_.start(int(qBound(0.0, took * 4, 500.0)));
}

void DataGraph::applyAxes()
{
    for (int a = 0; a < 3; ++a) {
        const AxisScale &s = scaler_.axis(a);
        QCPAxis *ax = axisAt(a);
        const bool wasLog = ax->scaleType() == QCPAxis::stLogarithmic;
        // The ticker is swapped only when the scale type changes, so a log axis gets a log ticker;
        // the range is min to min plus span.
        if (s.log != wasLog) {
            ax->setScaleType(s.log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
            if (s.log)
                ax->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
            else
                ax->setTicker(QSharedPointer<QCPAxisTicker>::create());
        }
        ax->setRange(s.min, s.min + s.span);
    }
    // Curve mode's grid depends on these ranges, so the kept points are thinned again.
    if (!keyOrdered_)
        rebuildOrdered();
}

void DataGraph::applyLine(int ch)
{
    const LineRec &l = look_.DataLines[ch];
    QPen pen(fromColorRef(l.LineColor));
    // A negative Line_size becomes 0, which Qt draws as a cosmetic one-pixel line; a hidden line
    // leaves markers alone.
    pen.setWidthF(qMax(0, l.Line_size));
    if (!l.Line_vis)
        pen.setStyle(Qt::NoPen);
    QCPAbstractPlottable *p = channels_[ch];
    p->setPen(pen);
    if (auto *g = qobject_cast<QCPGraph *>(p)) {
        g->setLineStyle(l.Line_vis ? QCPGraph::lsLine : QCPGraph::lsNone);
        g->setScatterStyle(markerStyle(l));
    } else if (auto *c = qobject_cast<QCPCurve *>(p)) {
        c->setLineStyle(l.Line_vis ? QCPCurve::lsLine : QCPCurve::lsNone);
        c->setScatterStyle(markerStyle(l));
    }
}

GraphOptions DataGraph::ReadGraph(bool autoscale, const QList<int> &keyLines) const
{
    // Builds options from the plot's current state: ranges and scale type come from the scaler,
    // not look_, and axis names are rewritten as "X Axis", "Y Axis 1" and "Y Axis 2".
    GraphOptions o = look_;
    o.Auto_scale = autoscale;
    o.Axes.clear();
    for (int a = 0; a < 3; ++a) {
        AxisRec r = look_.Axes.value(a);
        const AxisScale &s = scaler_.axis(a);
        r.AxisName = a == 0 ? QStringLiteral("X Axis") : QStringLiteral("Y Axis %1").arg(a);
        r.Minimum = s.min;
        r.Maximum = s.min + s.span;
        r.Scale = s.log ? 1 : 0;
        o.Axes.append(r);
    }
    o.DataLines.clear();
    // keyLines picks which channels become lines and in what order; empty means both, and indexes
    // outside 0..1 are skipped, so {1, 5} gives one line from channel 1.
    const QList<int> lines = keyLines.isEmpty() ? QList<int>{0, 1} : keyLines;
    for (int ch : lines) {
        if (ch < 0 || ch > 1)
            continue;
        LineRec l = look_.DataLines.value(ch);
        l.DataName = channels_[ch]->name();
        o.DataLines.append(l);
    }
    // The plot has only the title and subtitle labels.
    o.labelsAvailable = false;
    o.Labels_vis = false;
    return o;
}

void DataGraph::WriteGraph(const GraphOptions &o, const QList<int> &keyLines)
{
    // The options are merged into look_: axes replace by position up to three, and the i-th
    // incoming line goes to channel keyLines[i], so keyLines {1} writes o.DataLines[0] to channel
    // 1 and leaves channel 0 alone.
    const QList<int> lines = keyLines.isEmpty() ? QList<int>{0, 1} : keyLines;
    GraphOptions keep = o;
    keep.Axes = look_.Axes;
    keep.DataLines = look_.DataLines;
    for (int a = 0; a < 3 && a < o.Axes.size(); ++a)
        keep.Axes[a] = o.Axes[a];
    for (int i = 0; i < lines.size() && i < o.DataLines.size(); ++i)
        if (lines[i] >= 0 && lines[i] <= 1)
            keep.DataLines[lines[i]] = o.DataLines[i];
    look_ = keep;

    plot_->setBackground(QBrush(fromColorRef(o.Background)));
    for (int a = 0; a < 3; ++a) {
        QCPAxis *ax = axisAt(a);
        const AxisRec &r = look_.Axes[a];
        const QColor fc = fromColorRef(r.Font.color);
        ax->setLabelFont(toQFont(r.Font));
        ax->setLabelColor(fc);
        ax->setTickLabelColor(fc);
        ax->setBasePen(QPen(fc));
        ax->setTickPen(QPen(fc));
        ax->setSubTickPen(QPen(fc));
        AxisScale &s = scaler_.axis(a);
        // Scale 1 means logarithmic; the span is Maximum minus Minimum, so 0..10 gives 10, and
        // these ranges hold until the next rescale.
        s.log = r.Scale == 1;
        s.min = r.Minimum;
        s.span = r.Maximum - r.Minimum;
        QPen grid(fromColorRef(o.Grid_color), 0, Qt::DotLine);
        ax->grid()->setPen(grid);
        // The grid shows only on X and the left Y.
        ax->grid()->setVisible(o.Grid_vis && a < 2);
    }
    applyAxes();
    for (int ch = 0; ch < 2; ++ch)
        applyLine(ch);
    title_->setText(o.Title_text);
    title_->setFont(toQFont(o.Title_font));
    title_->setTextColor(fromColorRef(o.Title_font.color));
    title_->setVisible(o.Title_vis);
    subtitle_->setText(o.Subtitle_text);
    subtitle_->setFont(toQFont(o.Subtitle_font));
    subtitle_->setTextColor(fromColorRef(o.Subtitle_font.color));
    // The subtitle shows only when switched on and its text is non-empty.
    subtitle_->setVisible(o.Subtitle_vis && !o.Subtitle_text.isEmpty());
    // A hidden title keeps no row: the plot gets its height.
    QCPLayoutGrid *grid = plot_->plotLayout();
    // Both titles are taken out and the emptied rows removed, then only visible titles go back at
    // the top in order, so a hidden one leaves no empty row.
    for (QCPTextElement *e : {title_, subtitle_})
        if (e->layout())
            grid->take(e);
    grid->simplify();
    int row = 0;
    for (QCPTextElement *e : {title_, subtitle_})
        if (e->visible()) {
            grid->insertRow(row);
            grid->addElement(row++, 0, e);
        }
    plot_->legend->setVisible(o.Legend_vis);
    plot_->legend->setFont(toQFont(o.Legend_font));
    plot_->legend->setTextColor(fromColorRef(o.Legend_font.color));
    redraw();
}

} // namespace kv
