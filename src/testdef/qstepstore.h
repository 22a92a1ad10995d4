#pragma once
// Quick Steps template storage: qor_QuickStepTemplate_list and the steps in qor_QstSteps, plus the staged
// rows of a Quick Steps run. Every value is bound; every change that touches more than one row runs in
// one transaction, so a save that fails leaves what was stored before.
#include "datastore/dialect.h"
#include "testdef/qsteps.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace kv {

class QuickStepsStore {
public:
    // Keeps the connection's name only, so a connection closed elsewhere is never held open here.
    QuickStepsStore(const QSqlDatabase &db, const Dialect &d);

    // Stores a new template and its steps (numbered 1..n in the order given, each carrying the name) and
    // returns its id. Refused (DbError) when a step does not read or the name is empty or too long;
    // nothing is stored then.
    int insertTemplate(const QString &name, const std::vector<QuickStep> &steps, bool used, const QDateTime &created,
                       const QString &createdBy);
    // Why overwriteTemplate stored the steps as a new template.
    enum class NotOverwritten { No, HasRuns, Deleted };
    // Replaces a template's name and steps; its id, dates and flags stay. All or nothing. A template that has
    // been deleted since it was loaded, or that has runs (marked used, or a run's header names it), is never
    // written in place, whatever it was when it was loaded: the steps are then stored as a new template, as
    // insertTemplate does, in the same transaction as the check, and why says which. Returns the id the
    // steps were stored under.
    int overwriteTemplate(int testid, const QString &name, const std::vector<QuickStep> &steps, const QDateTime &created,
                          const QString &createdBy, NotOverwritten *why = nullptr);
    // Runs were stored with the template (its used flag, or a Quick Steps header that names it).
    bool hasRuns(int testid);
    // A template edited during a run stored as a new, used template, and the run's header (dataId) pointed
    // at it, in one transaction. Returns the new id.
    int saveRunCopy(const QString &name, const std::vector<QuickStep> &steps, const QDateTime &created,
                    const QString &createdBy, int dataId);
    // Renames the template and every one of its steps.
    void rename(int testid, const QString &name);
    // Lists (show) or hides the template.
    void setShown(int testid, bool show);
    // Deletes the template and its steps in one transaction (a step row left behind would join a later
    // template given the same id); refused (DbError) when a stored run refers to it.
    void deleteTemplate(int testid);

    // The templates in id order (without steps); hidden ones only with showHidden.
    std::vector<QuickStepsTemplate> templates(bool showHidden);
    // One template with its steps in step order; nullopt when there is none.
    std::optional<QuickStepsTemplate> load(int testid);
    std::vector<QuickStep> steps(int testid);

    // Empties the staging tables of one run (its data id only: other runs may be staging now).
    void clearStaging(int dataId);
    // Staged raw-data rows of a run.
    int stagedRawRows(int dataId);

private:
    QSqlDatabase db() const;
    void insertSteps(const QSqlDatabase &db, int testid, const QString &name, const std::vector<QuickStep> &steps);
    // A new template row and its steps, inside the caller's transaction.
    int insertNew(const QSqlDatabase &db, const QString &name, const std::vector<QuickStep> &steps, bool used,
                  const QDateTime &created, const QString &createdBy);
    static void checkTemplate(const QString &name, const std::vector<QuickStep> &steps);

    QString connection_;
    const Dialect &d_;
};

// The template a run of testid executes, or why it cannot run: gone (deleted on another workstation, say),
// unreadable, or with steps a run refuses.
std::variant<QuickStepsTemplate, QString> runnableTemplate(QuickStepsStore &store, int testid);

} // namespace kv
