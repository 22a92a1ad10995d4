#include "widgets/smartmessage.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>

namespace kv {

SmartMessage::SmartMessage(QWidget *host, TimerSource &timers) : QObject(host), host_(host), timers_(timers)
{
    host_->installEventFilter(this);
}

SmartMessage::~SmartMessage() = default;

void SmartMessage::show(const QString &text, int ms)
{
    auto *note = new QLabel(text, host_);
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
    notes_.append(note);
    place();
    note->show();
    note->raise();
    QPointer<QLabel> guard(note);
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
