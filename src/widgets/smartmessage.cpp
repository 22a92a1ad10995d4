/*
 * Builds notes as child labels of a window. showNoteBeside places one lone note by an anchor.
 * SmartMessage keeps its notes oldest first, and place() stacks them upward from the host's lower
 * right after every show, expiry, dismissal and host resize. Each note's lifetime is a single-shot
 * timer whose length comes from the TimerSource. notes_ holds QPointers, so a note already deleted
 * is skipped.
 */
#include "widgets/smartmessage.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>

#include <utility>

namespace kv {

namespace {

QLabel *newNote(QWidget *host, const QString &text)
{
    auto *note = new QLabel(text, host);
    note->setObjectName(QStringLiteral("smrtmsgbx"));
    note->setWordWrap(true);
    note->setMaximumWidth(360);
    note->setMargin(10);
    note->setFocusPolicy(Qt::NoFocus);
    note->setAttribute(Qt::WA_ShowWithoutActivating);
    note->setAttribute(Qt::WA_TransparentForMouseEvents);
    note->setStyleSheet(QStringLiteral("QLabel#smrtmsgbx { background: #fff8d6; color: #202020; "
                                       "border: 1px solid #b59b2c; border-radius: 4px; }"));
    note->adjustSize();
    return note;
}

} // namespace

QLabel *showNoteBeside(QWidget *anchor, const QString &text, int ms, TimerSource &timers)
{
    QWidget *host = anchor->window();
    QLabel *note = newNote(host, text);
    const QRect at(anchor->mapTo(host, QPoint(0, 0)), anchor->size());
    const int below = at.bottom() + 4;
    // Below the anchor when the note fits within the host's height, else above it; qMax then keeps
    // it from starting above the top.
    const int y = below + note->height() <= host->height() ? below : at.top() - 4 - note->height();
    // A margin from the window's edge, so the note reads as one and is not cut by the frame.
    constexpr int margin = 4;
    // The upper bound is held at least at margin, so a note wider than the window stays at the
    // left margin instead of giving qBound an empty range.
    note->move(qBound(margin, at.left(), qMax(margin, host->width() - note->width() - margin)), qMax(0, y));
    note->show();
    note->raise();
    // A zero or negative time becomes 1 ms; the timer's context is the note, so the note deletes
    // itself.
    QTimer::singleShot(timers.realMs(qMax(ms, 1)), note, &QObject::deleteLater);
    return note;
}

SmartMessage::SmartMessage(QWidget *host, TimerSource &timers) : QObject(host), host_(host), timers_(timers)
{
    host_->installEventFilter(this);
}

SmartMessage::~SmartMessage() = default;

void SmartMessage::show(const QString &text, int ms)
{
    QLabel *note = newNote(host_, text);
    notes_.append(note);
    place();
    note->show();
    note->raise();
    QPointer<QLabel> guard(note);
    // The timer's context is this, so it is dropped with the SmartMessage; the guard skips a note
    // that clear() or dismiss() already removed.
    QTimer::singleShot(timers_.realMs(qMax(ms, 1)), this, [this, guard] {
        if (!guard)
            return;
        notes_.removeAll(guard);
        guard->deleteLater();
        place();
    });
}

void SmartMessage::showOnce(const QString &text, int ms)
{
    const QList<QLabel *> up = notes();
    // Only the newest note is compared; an equal older note does not stop a repeat.
    if (up.isEmpty() || up.last()->text() != text)
        show(text, ms);
}

void SmartMessage::clear()
{
    for (const auto &n : notes_)
        if (n) {
            n->hide();
            n->deleteLater();
        }
    notes_.clear();
}

void SmartMessage::dismiss(const QString &text)
{
    // notes_ is emptied first and rebuilt from the survivors, so the list is not changed while it
    // is being iterated.
    const QList<QPointer<QLabel>> up = std::exchange(notes_, {});
    for (const QPointer<QLabel> &n : up) {
        if (n && n->text() == text)
            delete n.data(); // at once: the refusal that dismisses it is still being shown
        else if (n)
            notes_.append(n);
    }
    place();
}

QList<QLabel *> SmartMessage::notes() const
{
    QList<QLabel *> out;
    for (const auto &n : notes_)
        if (n)
            out << n.data();
    return out;
}

bool SmartMessage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == host_ && event->type() == QEvent::Resize)
        place();
    return QObject::eventFilter(watched, event);
}

void SmartMessage::place()
{
    // Stacking starts 40 px above the host's bottom, with the newest note lowest, 6 px between
    // notes and 20 px from the right edge; qMax keeps notes in view when they run past the top or
    // left.
    int bottom = host_->height() - 40;
    for (qsizetype i = notes_.size() - 1; i >= 0; --i) {
        QLabel *n = notes_[i];
        if (!n)
            continue;
        n->adjustSize();
        bottom -= n->height();
        n->move(qMax(0, host_->width() - n->width() - 20), qMax(0, bottom));
        bottom -= 6;
    }
}

} // namespace kv
