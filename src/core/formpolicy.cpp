/*
 * Splits a policy's stored item text into control names. From a window's policies and the
 * permissions held, it builds the sets of governed and denied controls and the missing permissions
 * of each denied control.
 */
#include "core/formpolicy.h"

#include <QRegularExpression>

namespace kv {

QStringList policyControls(const QString &items)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    return items.split(separators, Qt::SkipEmptyParts);
}

PolicyDecision::PolicyDecision(std::vector<FormPolicy> policies, QSet<QString> held)
{
    for (const FormPolicy &p : policies) {
        const bool holds = held.contains(p.permission);
        for (const QString &c : p.controls) {
            governed_.insert(c);
            if (!holds) {
                denied_.insert(c);
                // A permission named by several policies over one control is listed once.
                if (!withheld_[c].contains(p.permission))
                    withheld_[c] << p.permission;
            }
        }
    }
}

void PolicyDecision::keepUsable(const QString &control)
{
    kept_.insert(control);
    denied_.remove(control);
}

PolicyDecision PolicyDecision::loggedOut(std::vector<FormPolicy> policies)
{
    return PolicyDecision(std::move(policies), {});
}

} // namespace kv
