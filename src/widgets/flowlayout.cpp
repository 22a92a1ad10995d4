#include "widgets/flowlayout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace kv {

FlowLayout::FlowLayout(QWidget *parent) : QLayout(parent) {}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addWidget(QWidget *w, int extraGap)
{
    addChildWidget(w);
    items_.append(new QWidgetItem(w));
    gaps_.append(extraGap);
    invalidate();
}

void FlowLayout::addItem(QLayoutItem *item)
{
    items_.append(item);
    gaps_.append(0);
}

int FlowLayout::styleSpacing(Qt::Orientation o) const
{
    const QWidget *w = parentWidget();
    if (!w)
        return 6;
    const int pm = w->style()->pixelMetric(o == Qt::Horizontal ? QStyle::PM_LayoutHorizontalSpacing : QStyle::PM_LayoutVerticalSpacing,
                                           nullptr, const_cast<QWidget *>(w));
    return pm >= 0 ? pm : w->style()->combinedLayoutSpacing(QSizePolicy::DefaultType, QSizePolicy::DefaultType, o, nullptr, const_cast<QWidget *>(w));
}

int FlowLayout::gapBefore(int index) const { return styleSpacing(Qt::Horizontal) + gaps_[index]; }

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    gaps_.removeAt(index);
    return items_.takeAt(index);
}

QSize FlowLayout::minimumSize() const
{
    // The widest item alone on its row (a text that wraps at its least width).
    QSize s;
    for (const QLayoutItem *item : items_)
        s = s.expandedTo(item->hasHeightForWidth() ? item->minimumSize() : item->sizeHint());
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // Everything on one row.
    int w = 0, h = 0;
    for (int i = 0; i < items_.size(); ++i) {
        if (items_[i]->isEmpty())
            continue;
        w += (w > 0 ? gapBefore(i) : 0) + items_[i]->sizeHint().width();
        h = std::max(h, items_[i]->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    constexpr int unbounded = 100000; // wider overflows the font engine's fixed-point sums
    const QRect r = rect.marginsRemoved(contentsMargins());
    const int vgap = std::max(0, styleSpacing(Qt::Vertical));
    struct Placed {
        int index;
        QSize size;
    };
    // Rows of items with their sizes, each item on the first row it fits.
    QList<QList<Placed>> rows;
    int x = 0;
    for (int i = 0; i < items_.size(); ++i) {
        QLayoutItem *item = items_[i];
        if (item->isEmpty())
            continue;
        const int gap = x > 0 ? gapBefore(i) : 0;
        QSize s = item->sizeHint();
        bool newRow = rows.isEmpty() || (x > 0 && x + gap + s.width() > r.width());
        if (item->hasHeightForWidth()) {
            // A text that wraps takes the rest of the row where it fits there on one line, else a row of its
            // own as wide as the layout, as many lines high as it needs there.
            const int rest = r.width() - x - gap;
            const int oneLine = item->heightForWidth(unbounded);
            newRow = rows.isEmpty() || x == 0 || rest <= 0 || item->heightForWidth(rest) > oneLine;
            s = newRow ? QSize(r.width(), item->heightForWidth(r.width())) : QSize(rest, oneLine);
        }
        if (newRow) {
            rows.append(QList<Placed>());
            x = 0;
        }
        x += (x > 0 ? gap : 0) + s.width();
        rows.last().append({i, s});
    }
    int y = r.y();
    for (const QList<Placed> &row : rows) {
        int h = 0;
        for (const Placed &p : row)
            h = std::max(h, p.size.height());
        int left = r.x();
        for (int k = 0; k < row.size(); ++k) {
            if (k > 0)
                left += gapBefore(row[k].index);
            const QSize s = row[k].size;
            // Items of a row share its middle.
            if (apply)
                items_[row[k].index]->setGeometry(QRect(QPoint(left, y + (h - s.height()) / 2), s));
            left += s.width();
        }
        y += h + vgap;
    }
    if (!rows.isEmpty())
        y -= vgap;
    const QMargins m = contentsMargins();
    return y - r.y() + m.top() + m.bottom();
}

} // namespace kv
