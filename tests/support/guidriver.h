#pragma once
// Helpers for driving widgets as a user would in offscreen tests (link Qt Widgets to use them).
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace kvtest {

// The named child (a failure when there is none).
template <class W>
W *child(QObject *parent, const char *name)
{
    W *w = parent->findChild<W *>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// The pointer moved to at (w's coordinates) with the buttons held.
inline void mouseOver(QWidget *w, QPoint at, Qt::MouseButtons held = Qt::NoButton)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A table's rows as the user reads them, one text per row with its cells joined by "|".
inline QStringList gridRows(const QTableWidget &g)
{
    QStringList out;
    for (int r = 0; r < g.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < g.columnCount(); ++c)
            cells << (g.item(r, c) ? g.item(r, c)->text() : QString());
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// The newest note shown beside `anchor` (just below or above it, in its window), or nullptr.
inline QLabel *noteBeside(QWidget *anchor)
{
    QWidget *window = anchor->window();
    const QRect at(anchor->mapTo(window, QPoint(0, 0)), anchor->size());
    QLabel *newest = nullptr;
    for (QLabel *note : window->findChildren<QLabel *>(QStringLiteral("smrtmsgbx"), Qt::FindDirectChildrenOnly)) {
        const QRect r = note->geometry();
        const bool sideBySide = r.left() < at.right() && r.right() > at.left();
        const bool close = std::abs(r.top() - at.bottom()) <= 8 || std::abs(at.top() - r.bottom()) <= 8;
        if (note->isVisible() && sideBySide && close)
            newest = note;
    }
    return newest;
}

// Runs act on the next modal dialog once it is shown (for code that runs the dialog itself); with a name,
// on the next one of that object name (one shown before it may still be closing).
inline void whenModal(std::function<void(QWidget *)> act, const QString &named = {})
{
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = [act = std::move(act), named, poll](int tries) {
        if (QWidget *w = QApplication::activeModalWidget(); w && (named.isEmpty() || w->objectName() == named)) {
            act(w);
            return;
        }
        if (tries > 0)
            QTimer::singleShot(10, [poll, tries] { (*poll)(tries - 1); });
    };
    QTimer::singleShot(0, [poll] { (*poll)(1000); });
}

// The names of every file under the folder that holds the bytes.
inline QStringList filesHolding(const QString &folder, const QByteArray &text)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
            out << QFileInfo(path).fileName();
    }
    return out;
}

} // namespace kvtest
