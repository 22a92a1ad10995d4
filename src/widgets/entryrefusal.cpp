#include "widgets/entryrefusal.h"

#include "widgets/smartmessage.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace kv {

namespace {

constexpr char leaves_unused[] = "kv_leavesEntryUnused";

// A click on a button gives it the focus before the button is pressed: the entry left is refused first, while
// the press is being delivered, with the focus already on the button. Armed by the refusal, the gate stops
// a press on that button, and only this one: it is disarmed as soon as the event being handled is done.
class ActionGate final : public QObject {
public:
    using QObject::QObject;

    static ActionGate &instance()
    {
        static QPointer<ActionGate> gate;
        if (!gate)
            gate = new ActionGate(qApp);
        return *gate;
    }

    void arm(SmartMessage &notes, const QString &why)
    {
        notes_ = &notes;
        why_ = why;
        target_ = QApplication::focusWidget();
        if (!armed_)
            qApp->installEventFilter(this);
        armed_ = true;
        QTimer::singleShot(0, this, [this] { disarm(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
        auto *action = qobject_cast<QAbstractButton *>(watched);
        if (!armed_ || !press || watched != target_ || !(qobject_cast<QPushButton *>(watched) || qobject_cast<QToolButton *>(watched)))
            return QObject::eventFilter(watched, event);
        const QString why = why_;
        disarm();
        // Leaving without the entry: the action goes on and the entry is dropped, so its note goes too.
        if (watched->property(leaves_unused).toBool()) {
            if (notes_)
                notes_->dismiss(why);
            return QObject::eventFilter(watched, event);
        }
        // One note, where the technician is looking: beside the button, not also over the grid.
        if (notes_)
            notes_->dismiss(why);
        showNoteBeside(action, why, refusal_note_ms, TimerSource::system());
        return true;
    }

private:
    void disarm()
    {
        if (armed_)
            qApp->removeEventFilter(this);
        armed_ = false;
    }

    QString why_;
    QPointer<SmartMessage> notes_; // where the refusal's note went first
    QPointer<QWidget> target_; // where the focus went as the entry was left
    bool armed_ = false;
};

} // namespace

void leavesEntryUnused(QAbstractButton &action) { action.setProperty(leaves_unused, true); }

void refuseEntry(SmartMessage &notes, const QString &why)
{
    notes.showOnce(why, refusal_note_ms);
    ActionGate::instance().arm(notes, why);
}

} // namespace kv
