#pragma once
// Which of a window's controls the logged-in user may use. A window's policies (stored by form name) each
// name a permission and the controls (by objectName) it governs; a governed control is usable only when
// the user, directly or through a group, holds the permission of every policy that governs it.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kv {

struct FormPolicy {
    QString permission;
    QString action; // "paDisable"
    QStringList controls;
};

// The control names of a policy's stored items: names separated by line breaks, commas, semicolons or blanks.
QStringList policyControls(const QString &items);

class PolicyDecision {
public:
    // No policies: nothing is governed.
    PolicyDecision() = default;
    PolicyDecision(std::vector<FormPolicy> policies, QSet<QString> held);
    // Nobody logged in: every governed control is denied.
    static PolicyDecision loggedOut(std::vector<FormPolicy> policies);

    bool governs(const QString &control) const { return governed_.contains(control); }
    bool allows(const QString &control) const { return !denied_.contains(control); }
    // The state a control gets: its normal state, and only when the policies allow it.
    bool enabled(const QString &control, bool normal) const { return normal && allows(control); }
    const QSet<QString> &governedControls() const { return governed_; }
    const QSet<QString> &deniedControls() const { return denied_; }
    // The permissions of the policies over the control that the user does not hold (empty when allowed).
    QStringList withheld(const QString &control) const { return allows(control) ? QStringList() : withheld_.value(control); }
    // Keeps a control usable whatever the policies say, also inside a denied container (whose other
    // controls are then held instead of the container).
    void keepUsable(const QString &control);
    bool kept(const QString &control) const { return kept_.contains(control); }
    const QSet<QString> &keptControls() const { return kept_; }
    // Same controls governed, denied, withheld and kept: applying one after the other changes nothing.
    bool operator==(const PolicyDecision &) const = default;

private:
    QSet<QString> governed_;
    QSet<QString> denied_;
    QHash<QString, QStringList> withheld_;
    QSet<QString> kept_;
};

// Asked where a function that a policy governs runs, not only by the control that opens it: true when the
// logged-in user may use the function now; a refusal has been shown. Empty: nothing governs it.
using PolicyCheck = std::function<bool()>;
inline bool permitted(const PolicyCheck &check) { return !check || check(); }

} // namespace kv
