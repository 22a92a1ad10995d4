#pragma once
// The one gate for the enabled state of a window's controls. A control is enabled only when its normal
// state (what the window's own code wants) and the user's permissions both allow it. The gate remembers
// each governed control's normal state and holds denied controls disabled: code that enables a control
// again (say, after a run) can never undo a policy, and a new user's policies take effect at once.
#include "core/formpolicy.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class QAction;
class QDialog;
class QWidget;

namespace kv {

class PolicyGate : public QObject {
    Q_OBJECT
public:
    // root: the window whose controls (widgets and actions, found by objectName) the policies govern.
    explicit PolicyGate(QWidget *root, QObject *parent = nullptr);

    // Applies a decision (a new login, a log-out): every governed control gets its normal state and its
    // permission; controls no longer governed get their normal state back.
    void apply(const PolicyDecision &decision);
    const PolicyDecision &decision() const { return decision_; }

    // The way window code sets a control's enabled state: normal is what the code wants; the control is
    // enabled only when the decision allows it too. Works for QWidget and QAction.
    void setEnabled(QObject *control, bool normal);
    // The normal state last asked for the control (its own state for one the gate does not watch).
    bool normalState(QObject *control) const;
    // The permissions the user lacks to use the control of that objectName: those of the policies over it
    // and over every container it sits in (a tool bar over its buttons). Empty when it may be used, as a
    // control the decision keeps usable always may.
    QStringList withheld(const QString &control) const;
    // The control of that objectName in the window (nullptr when there is none).
    QObject *find(const QString &control) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Watched {
        QPointer<QObject> object;
        bool normal = true;
        bool denied = false;
    };
    // The governed objects: widgets and actions named by the decision, and the actions of governed widgets
    // (a tool bar's buttons can also be reached by shortcut).
    QHash<QObject *, bool> governed() const; // object -> denied
    // The widget is, or holds, a control the decision keeps usable.
    bool holdsKeptControl(QWidget *w) const;
    Watched &watch(QObject *o);
    void enforce(QObject *o);
    void actionChanged(QAction *a);
    static bool ownEnabled(QObject *o);
    static void setOwnEnabled(QObject *o, bool on);

    QPointer<QWidget> root_;
    PolicyDecision decision_;
    QHash<QObject *, Watched> watched_;
    // Controls found by name (find() is asked at every check; a search goes over the whole window).
    mutable QHash<QString, QPointer<QObject>> found_;
    bool applying_ = false;
};

// The check of a dialog open meanwhile whose changes a policy governs: a refusal also closes the dialog,
// whose user may no longer use it.
PolicyCheck closeOnRefusal(QDialog *dialog, PolicyCheck check);

} // namespace kv
