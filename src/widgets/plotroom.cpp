#include "widgets/plotroom.h"

#include <QFontMetrics>

#include <algorithm>
#include <utility>

#include <qcustomplot.h>

namespace kv {

namespace {

const char *const leastKey = "kv_leastSize";

// Whether the labels stand apart along the axis: a blank between two on a horizontal axis, a quarter line
// on a vertical one. Measured as QCustomPlot places them, centred on their ticks.
bool labelsApart(const QCPAxis *axis, const QVector<double> &ticks, const QVector<QString> &labels)
{
    const QFontMetrics fm(axis->tickLabelFont());
    const bool horizontal = axis->orientation() == Qt::Horizontal;
    const double gap = horizontal ? fm.horizontalAdvance(QLatin1Char(' ')) : fm.height() / 4.0;
    std::vector<std::pair<double, double>> boxes;
    for (qsizetype i = 0; i < ticks.size() && i < labels.size(); ++i) {
        const double at = axis->coordToPixel(ticks[i]);
        const double extent = horizontal ? fm.boundingRect(0, 0, 0, 0, Qt::TextDontClip, labels[i]).width() : fm.height();
        boxes.emplace_back(at - extent / 2, at + extent / 2);
    }
    std::sort(boxes.begin(), boxes.end());
    for (std::size_t i = 1; i < boxes.size(); ++i)
        if (boxes[i].first < boxes[i - 1].second + gap)
            return false;
    return true;
}

// The most ticks (up to plotTickCount) whose labels stand apart at the axis's length now; true when that
// changed the ticker's count.
bool fitTicks(QCPAxis *axis)
{
    const QSharedPointer<QCPAxisTicker> ticker = axis->ticker();
    const QRect room = axis->axisRect()->rect();
    const int length = axis->orientation() == Qt::Horizontal ? room.width() : room.height();
    if (!ticker || !axis->visible() || !axis->tickLabels() || length <= 0 || axis->range().size() <= 0)
        return false;
    const int before = ticker->tickCount();
    const QString format = axis->numberFormat();
    const QChar formatChar = format.isEmpty() ? QLatin1Char('g') : format.at(0);
    int fits = 1;
    for (int n = plotTickCount; n > 1; --n) {
        ticker->setTickCount(n);
        QVector<double> ticks;
        QVector<QString> labels;
        ticker->generate(axis->range(), axis->parentPlot()->locale(), formatChar, axis->numberPrecision(), ticks, nullptr, &labels);
        if (labelsApart(axis, ticks, labels)) {
            fits = n;
            break;
        }
    }
    ticker->setTickCount(fits);
    return fits != before;
}

} // namespace

void keepPlotReadable(QCustomPlot *plot)
{
    // Run after each layout of the plot, before it draws: the ticks are fitted to the lengths just laid out and,
    // when that changed a label (and so perhaps a margin), the plot is laid out again at once.
    QObject::connect(plot, &QCustomPlot::afterLayout, plot, [plot] {
        for (int pass = 0; pass < 3; ++pass) {
            bool changed = false;
            for (QCPAxisRect *rect : plot->axisRects())
                for (QCPAxis *axis : rect->axes())
                    changed = fitTicks(axis) || changed;
            const QSize least = static_cast<QWidget *>(plot)->minimumSizeHint();
            if (least != plot->property(leastKey).toSize()) {
                plot->setProperty(leastKey, least);
                plot->updateGeometry();
                changed = true;
            }
            if (!changed)
                break;
            QCPLayoutGrid *layout = plot->plotLayout();
            layout->update(QCPLayoutElement::upPreparation);
            layout->update(QCPLayoutElement::upMargins);
            layout->update(QCPLayoutElement::upLayout);
        }
    });
}

} // namespace kv
