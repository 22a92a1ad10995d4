/*
 * Keeps each governed control enabled only when its normal state allows it and the decision does
 * not deny it. apply() stores a decision and uses governed() to mark each named object in the
 * window, and each action of a named widget, as denied or not. It starts watching each one, then
 * enforce() sets every watched object's own state. Later changes arrive through setEnabled(),
 * through the event filter for widgets and through actionChanged() for actions. While the gate
 * itself changes a state, applying_ is set so those handlers do not mistake that change for the
 * window code's.
 */
#include "widgets/policygate.h"

#include <QAction>
#include <QDialog>
#include <QTimer>
#include <QEvent>
#include <QWidget>
#include <QWidgetAction>

#include <algorithm>

namespace kv {

PolicyGate::PolicyGate(QWidget *root, QObject *parent) : QObject(parent), root_(root) {}

bool PolicyGate::ownEnabled(QObject *o)
{
    if (auto *w = qobject_cast<QWidget *>(o))
        return !w->testAttribute(Qt::WA_ForceDisabled); // its own state, whatever its parents' are
    if (auto *a = qobject_cast<QAction *>(o))
        return a->isEnabled();
    return true;
}

void PolicyGate::setOwnEnabled(QObject *o, bool on)
{
    if (auto *w = qobject_cast<QWidget *>(o))
        w->setEnabled(on);
    else if (auto *a = qobject_cast<QAction *>(o))
        a->setEnabled(on);
}

QHash<QObject *, bool> PolicyGate::governed() const
{
    QHash<QObject *, bool> out;
    if (!root_)
        return out;
    // The root is checked along with every descendant, so a policy can name the window itself.
    QList<QObject *> all = root_->findChildren<QObject *>();
    all.prepend(root_);
    for (QObject *o : all) {
        const QString name = o->objectName();
        if (name.isEmpty() || !decision_.governs(name))
            continue;
        const bool denied = !decision_.allows(name);
        auto *w = qobject_cast<QWidget *>(o);
        // A denied container that holds a kept control stays enabled; its actions (a tool bar's buttons)
        // are held instead, all but the kept one's.
        const bool holdsKept = denied && w && holdsKeptControl(w);
        // The denial is or'd with any earlier one: an action shared by several governed widgets
        // stays denied when any of them denies it.
        out[o] = out.value(o) || (denied && !holdsKept);
        if (w)
            for (QAction *a : w->actions()) {
                auto *wa = qobject_cast<QWidgetAction *>(a);
                const bool keep = holdsKept && wa && wa->defaultWidget() && holdsKeptControl(wa->defaultWidget());
                out[a] = out.value(a) || (denied && !keep);
            }
    }
    return out;
}

bool PolicyGate::holdsKeptControl(QWidget *w) const
{
    // With no kept controls there is nothing to find, so the search over the whole subtree is
    // skipped.
    if (decision_.keptControls().isEmpty())
        return false;
    if (decision_.kept(w->objectName()))
        return true;
    const QList<QObject *> children = w->findChildren<QObject *>();
    return std::any_of(children.begin(), children.end(), [this](QObject *c) { return decision_.kept(c->objectName()); });
}

PolicyGate::Watched &PolicyGate::watch(QObject *o)
{
    auto it = watched_.find(o);
    if (it != watched_.end())
        return *it;
    // On first sight the normal state is what the object shows now, before the gate changes it.
    Watched &w = watched_[o];
    w.object = o;
    w.normal = ownEnabled(o);
    if (qobject_cast<QWidget *>(o))
        o->installEventFilter(this);
    else if (auto *a = qobject_cast<QAction *>(o))
        connect(a, &QAction::changed, this, [this, a] { actionChanged(a); });
    // The entry goes with its object, so watched_ keeps no key for a destroyed control.
    connect(o, &QObject::destroyed, this, [this, o] { watched_.remove(o); });
    return w;
}

void PolicyGate::enforce(QObject *o)
{
    const Watched &w = watched_.value(o);
    // Enabled only when normal and not denied; the early return skips a set that would change
    // nothing.
    const bool on = w.normal && !w.denied;
    if (ownEnabled(o) == on)
        return;
    // The flag is saved and restored rather than cleared, so a nested enforce from a handler that
    // setOwnEnabled triggers leaves the outer call's flag set.
    const bool was = applying_;
    applying_ = true;
    setOwnEnabled(o, on);
    applying_ = was;
}

void PolicyGate::apply(const PolicyDecision &decision)
{
    decision_ = decision;
    const QHash<QObject *, bool> now = governed();
    for (auto it = now.begin(); it != now.end(); ++it)
        watch(it.key());
    // Every watched object is reset, including ones no longer governed: now.value gives false for
    // those, so they get their normal state back while staying watched.
    for (auto it = watched_.begin(); it != watched_.end(); ++it)
        it->denied = now.value(it.key(), false);
    for (QObject *o : watched_.keys())
        enforce(o);
}

void PolicyGate::setEnabled(QObject *control, bool normal)
{
    if (!control)
        return;
    const QString name = control->objectName();
    // A control that is neither watched nor governed by name is set directly and stays unwatched.
    if (!watched_.contains(control) && !(!name.isEmpty() && decision_.governs(name))) {
        setOwnEnabled(control, normal);
        return;
    }
    Watched &w = watch(control);
    w.normal = normal;
    // For a control not named by the decision, the denial apply() gave it stays, which keeps the
    // container rule for a governed widget's actions.
    if (!name.isEmpty() && decision_.governs(name))
        w.denied = !decision_.allows(name);
    enforce(control);
}

bool PolicyGate::normalState(QObject *control) const
{
    const auto it = watched_.find(control);
    return it != watched_.end() ? it->normal : ownEnabled(control);
}

QObject *PolicyGate::find(const QString &control) const
{
    if (!root_ || control.isEmpty())
        return nullptr;
    if (root_->objectName() == control)
        return root_;
    // A cached hit is used only while it still has that name and still descends from root_;
    // otherwise the window is searched again, and a miss caches nothing.
    if (QObject *known = found_.value(control); known && known->objectName() == control) {
        QObject *p = known->parent();
        while (p && p != root_)
            p = p->parent();
        if (p)
            return known; // still in the window
    }
    QObject *o = root_->findChild<QObject *>(control);
    if (o)
        found_.insert(control, o);
    return o;
}

QStringList PolicyGate::withheld(const QString &control) const
{
    if (decision_.kept(control))
        return {};
    QStringList out = decision_.withheld(control);
    QObject *o = find(control);
    // Walks from the control's parent up to and including root_, adding each container's withheld
    // permissions once; a control not found gets only its own.
    for (QObject *p = o && o != root_ ? o->parent() : nullptr; p; p = p == root_ ? nullptr : p->parent())
        for (const QString &permission : decision_.withheld(p->objectName()))
            if (!out.contains(permission))
                out << permission;
    return out;
}

bool PolicyGate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::EnabledChange && !applying_) {
        auto it = watched_.find(watched);
        if (it != watched_.end()) {
            const bool own = ownEnabled(watched);
            // A denied control is held disabled by the gate, so only an attempt to enable it says something
            // about its normal state.
            if (!it->denied || own)
                it->normal = own;
            if (it->denied && own)
                enforce(watched);
        }
    }
    return QObject::eventFilter(watched, event);
}

// The action counterpart of the filter's EnabledChange branch, run on any change to the action,
// with the same rules.
void PolicyGate::actionChanged(QAction *a)
{
    if (applying_)
        return;
    auto it = watched_.find(a);
    if (it == watched_.end())
        return;
    const bool own = a->isEnabled();
    if (!it->denied || own)
        it->normal = own;
    if (it->denied && own)
        enforce(a);
}

PolicyCheck closeOnRefusal(QDialog *dialog, PolicyCheck check)
{
    QPointer<QDialog> d = dialog;
    // The QPointer lets the check outlive the dialog; the zero-delay timer rejects the dialog
    // after the check's caller has returned, and is dropped if the dialog is gone by then.
    return [d, check = std::move(check)] {
        if (permitted(check))
            return true;
        if (d)
            QTimer::singleShot(0, d, &QDialog::reject);
        return false;
    };
}

} // namespace kv
