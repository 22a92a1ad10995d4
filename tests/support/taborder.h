#pragma once
// The order Tab takes through a window's entries and the order they are shown in, for offscreen tests
// (link Qt Widgets and Qt Test to use them).
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStringList>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace kvtest {

// A widget a technician types into or sets from the keyboard: a text box, spin box, drop-down, check box,
// radio button, slider or a grid that can be edited. Read-only texts and grids, and buttons, are not.
inline bool isEntry(const QWidget *w)
{
    if (const auto *e = qobject_cast<const QLineEdit *>(w))
        return !e->isReadOnly();
    if (const auto *t = qobject_cast<const QTextEdit *>(w))
        return !t->isReadOnly();
    if (const auto *t = qobject_cast<const QPlainTextEdit *>(w))
        return !t->isReadOnly();
    if (const auto *v = qobject_cast<const QAbstractItemView *>(w))
        return v->editTriggers() != QAbstractItemView::NoEditTriggers;
    return qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QComboBox *>(w) || qobject_cast<const QCheckBox *>(w) ||
           qobject_cast<const QRadioButton *>(w) || qobject_cast<const QAbstractSlider *>(w);
}

// The entry `w` is part of (a spin box's or drop-down's own text box, a cell editor or drop-down in a grid
// belong to the spin box, drop-down or grid), or nullptr.
inline QWidget *entryOf(QWidget *w)
{
    QWidget *found = nullptr;
    for (QWidget *p = w; p && !p->isWindow(); p = p->parentWidget())
        if (isEntry(p))
            found = p; // the outermost
    return found;
}

// The entries of `root` a technician can reach: shown, enabled and taking the focus.
inline QList<QWidget *> reachableEntries(QWidget *root)
{
    QList<QWidget *> out;
    for (QWidget *w : root->findChildren<QWidget *>())
        if (isEntry(w) && entryOf(w) == w && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus)
            out << w;
    return out;
}

namespace taborder_detail {

inline QRect rectIn(const QWidget *w, const QWidget *container) { return QRect(w->mapTo(container, QPoint(0, 0)), w->size()); }

// Whether a and b are on one row: their heights overlap by half of the lower one or more.
inline bool sameRow(const QRect &a, const QRect &b)
{
    const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
    return overlap * 2 >= std::min(a.height(), b.height());
}

// Whether a is read before b: on one row the one further left, else the one higher up (so the fields
// stacked beside a tall grid come before it).
inline bool readBefore(const QRect &a, const QRect &b)
{
    return sameRow(a, b) ? a.left() < b.left() : a.top() < b.top();
}

inline void shownOrder(QWidget *container, const QList<QWidget *> &entries, QList<QWidget *> &out)
{
    // The widgets directly in `container` that are or hold entries: each is read whole in its place.
    struct Block {
        QWidget *widget;
        QRect rect;
        QList<QWidget *> entries;
    };
    std::vector<Block> blocks;
    for (QWidget *e : entries) {
        QWidget *b = e;
        while (b->parentWidget() != container)
            b = b->parentWidget();
        auto it = std::find_if(blocks.begin(), blocks.end(), [b](const Block &x) { return x.widget == b; });
        if (it == blocks.end())
            blocks.push_back({b, rectIn(b, container), {e}});
        else
            it->entries << e;
    }
    // Top to bottom then left to right: each time the first one (by its top, then its left) that no other
    // one left is read before.
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block &a, const Block &b) {
        return std::pair(a.rect.top(), a.rect.left()) < std::pair(b.rect.top(), b.rect.left());
    });
    std::vector<Block> read;
    while (!blocks.empty()) {
        auto next = std::find_if(blocks.begin(), blocks.end(), [&blocks](const Block &b) {
            return std::none_of(blocks.begin(), blocks.end(), [&b](const Block &o) { return &o != &b && readBefore(o.rect, b.rect); });
        });
        if (next == blocks.end())
            next = blocks.begin();
        read.push_back(*next);
        blocks.erase(next);
    }
    for (const Block &b : read) {
        if (b.entries.size() == 1 && b.entries.first() == b.widget)
            out << b.widget;
        else
            shownOrder(b.widget, b.entries, out);
    }
}

// The next widget Qt's Tab goes to from `from`, as Qt finds it on the window's focus chain; widgets inside
// `from` (a grid's cell editors) are passed over.
inline QWidget *nextTabStop(QWidget *from)
{
    QWidget *window = from->window();
    for (QWidget *w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->window() == window &&
            w->isVisibleTo(window) && w->isEnabled() && !from->isAncestorOf(w))
            return w;
    return nullptr;
}

// The widget that keeps Tab for itself where `w` has the focus (a grid moves between its cells, a text area
// types it), or nullptr.
inline QWidget *keepsTab(QWidget *w)
{
    QWidget *found = nullptr;
    for (QWidget *p = w; p && !p->isWindow(); p = p->parentWidget()) {
        if (const auto *v = qobject_cast<const QAbstractItemView *>(p); v && v->tabKeyNavigation())
            found = p;
        else if (const auto *t = qobject_cast<const QTextEdit *>(p); t && !t->tabChangesFocus())
            found = p;
        else if (const auto *t = qobject_cast<const QPlainTextEdit *>(p); t && !t->tabChangesFocus())
            found = p;
    }
    return found;
}

} // namespace taborder_detail

// Radio buttons that exclude each other are one stop of the Tab chain (arrows move between them): each
// is given as the group's first button, and a run of one group is listed once.
inline QList<QWidget *> tabStops(const QList<QWidget *> &entries)
{
    QList<QWidget *> out;
    for (QWidget *w : entries) {
        if (auto *rb = qobject_cast<QRadioButton *>(w)) {
            QList<QAbstractButton *> group;
            if (rb->group() && rb->group()->exclusive())
                group = rb->group()->buttons();
            else if (rb->autoExclusive() && rb->parentWidget())
                for (QRadioButton *b : rb->parentWidget()->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly))
                    if (b->autoExclusive() && !b->group())
                        group << b;
            if (!group.isEmpty())
                w = group.first();
        }
        if (out.isEmpty() || out.last() != w)
            out << w;
    }
    return out;
}

// The shown entries of `root` in the order a technician reads them: top to bottom, then left to right
// (widgets whose heights overlap by half of the lower one are on one row; fields stacked beside a taller
// widget come before it), a panel or frame holding entries read whole in its place.
inline QList<QWidget *> shownOrder(QWidget *root)
{
    QList<QWidget *> out;
    taborder_detail::shownOrder(root, reachableEntries(root), out);
    return out;
}

// Every entry of first's window in the order Tab reaches it, starting at `first` and going round once: Tab
// is pressed on the widget that has the focus as a technician does; from a grid or text area, which keep
// Tab for themselves, the focus moves on as Qt's own Tab step would. Stops where Tab leaves the focus
// where it is (the entry is listed twice at the end). The window must be active.
inline QList<QWidget *> tabOrder(QWidget *first)
{
    QList<QWidget *> out;
    first->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QWidget *start = entryOf(QApplication::focusWidget() ? QApplication::focusWidget() : first);
    QWidget *at = QApplication::focusWidget();
    for (int step = 0; at && step < 2000; ++step) {
        QWidget *entry = entryOf(at);
        if (entry && (out.isEmpty() || out.last() != entry)) {
            if (entry == start && !out.isEmpty())
                break;
            out << entry;
        }
        if (QWidget *holder = taborder_detail::keepsTab(at)) {
            QWidget *next = taborder_detail::nextTabStop(holder);
            if (!next)
                break;
            next->setFocus(Qt::TabFocusReason);
        } else {
            QTest::keyClick(at, Qt::Key_Tab);
        }
        QApplication::processEvents();
        QWidget *now = QApplication::focusWidget();
        if (now == at) {
            out << at; // Tab does not leave it
            break;
        }
        at = now;
    }
    return out;
}

// Object names (or class names) for messages.
inline QString names(const QList<QWidget *> &widgets)
{
    QStringList out;
    for (const QWidget *w : widgets)
    {
        QString name = w ? w->objectName() : QStringLiteral("(none)");
        if (name.isEmpty()) {
            name = QString::fromLatin1(w->metaObject()->className());
            if (const auto *b = qobject_cast<const QAbstractButton *>(w))
                name += QStringLiteral(" \"%1\"").arg(b->text());
        }
        out << name;
    }
    return out.join(QStringLiteral(", "));
}

} // namespace kvtest
