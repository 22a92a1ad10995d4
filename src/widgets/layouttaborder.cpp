/*
 * Builds a tab order by walking a panel depth-first through its layouts rather than its child
 * list, and collects each widget that takes Tab focus. inside, fromWidget, fromItem and fromLayout
 * call one another. The collected list is then chained pair by pair with setTabOrder. Widgets the
 * walk never reaches keep their existing tab places.
 */
#include "widgets/layouttaborder.h"

#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QScrollArea>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>
#include <tuple>
#include <vector>

namespace kv {

namespace {

// Declared ahead because the walkers recurse into each other.
void fromLayout(const QLayout *layout, QList<QWidget *> &out);
void fromWidget(QWidget *w, QList<QWidget *> &out);

// The controls inside w in the order its layout (or, for a page set, a splitter or a scrolled area, its
// parts) shows them.
void inside(QWidget *w, QList<QWidget *> &out)
{
    // Spin boxes and drop-downs are one stop with the parts they are made of.
    if (qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QComboBox *>(w))
        return;
    // The tab bar comes first, then the content of every page in index order.
    if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
        fromWidget(tabs->tabBar(), out);
        for (int i = 0; i < tabs->count(); ++i)
            fromWidget(tabs->widget(i), out);
    } else if (auto *split = qobject_cast<QSplitter *>(w)) {
        for (int i = 0; i < split->count(); ++i)
            fromWidget(split->widget(i), out);
    } else if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
        if (scroll->widget())
            fromWidget(scroll->widget(), out);
    } else if (w->layout()) {
        fromLayout(w->layout(), out);
    }
}

void fromWidget(QWidget *w, QList<QWidget *> &out)
{
    // Separate windows are skipped together with their contents.
    if (w->isWindow())
        return;
    // A focusable container is listed before the controls inside it.
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
        out << w;
    inside(w, out);
}

void fromItem(QLayoutItem *item, QList<QWidget *> &out)
{
    if (!item)
        return;
    if (QWidget *w = item->widget())
        fromWidget(w, out);
    else if (const QLayout *l = item->layout())
        fromLayout(l, out);
}

void fromLayout(const QLayout *layout, QList<QWidget *> &out)
{
    if (const auto *form = qobject_cast<const QFormLayout *>(layout)) {
        // Within a row the order is label, field, spanning; empty roles give null, which fromItem
        // skips.
        for (int r = 0; r < form->rowCount(); ++r)
            for (const auto role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
                fromItem(form->itemAt(r, role), out);
        return;
    }
    std::vector<std::tuple<int, int, QLayoutItem *>> items; // row, column, item
    const auto *grid = qobject_cast<const QGridLayout *>(layout);
    for (int i = 0; i < layout->count(); ++i) {
        // Outside a grid each item sits in row 0 with its index as column, so the sort keeps
        // insertion order. The stable sort keeps items sharing a grid cell in index order.
        int row = 0, column = i, rowSpan = 0, columnSpan = 0;
        if (grid)
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        items.emplace_back(row, column, layout->itemAt(i));
    }
    std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    // Reversed after sorting: items 0, 1, 2 of a right-to-left box are visited 2, 1, 0.
    if (const auto *box = qobject_cast<const QBoxLayout *>(layout);
        box && (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop))
        std::reverse(items.begin(), items.end());
    for (const auto &[row, column, item] : items)
        fromItem(item, out);
}

} // namespace

void setTabOrderFromLayout(QWidget *root)
{
    QList<QWidget *> order;
    // root itself is not listed, only what it contains. A list of fewer than two widgets sets
    // nothing.
    inside(root, order);
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

} // namespace kv
