/*
 * A dialog that lists one window's form policies from the security store as rows of permission,
 * action and controls. Add, edit and delete each go through SecurityManager and then reload the
 * table from the store. Add and edit share one two-field form that hands the edited policy to a
 * save callback. Double-clicking a row starts an edit.
 */
#include "mainwindow/policyeditor.h"

#include "mainwindow/securitydialogs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kv {

TPolicyEditorDialog::TPolicyEditorDialog(SecurityManager &security, Dialogs &dialogs, QString formName, QWidget *parent)
    : QDialog(parent), security_(security), dialogs_(dialogs), formName_(std::move(formName))
{
    setObjectName(QStringLiteral("PolicyEditor"));
    setWindowTitle(QStringLiteral("Policies"));
    tblPolicies = recordTable("tblPolicies", {QStringLiteral("Permission"), QStringLiteral("Action"), QStringLiteral("Controls")});
    btnAddPolicy = namedButton(QStringLiteral("Add..."), "btnAddPolicy");
    btnEditPolicy = namedButton(QStringLiteral("Edit..."), "btnEditPolicy");
    btnDeletePolicy = namedButton(QStringLiteral("Delete"), "btnDeletePolicy");
    btnClose = namedButton(QStringLiteral("Close"), "btnClose");
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {btnAddPolicy, btnEditPolicy, btnDeletePolicy})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(QStringLiteral("Policies of the window %1: a control is disabled for a user who does not "
                                           "hold the permission of every policy that names it.")
                                .arg(formName_));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addWidget(tblPolicies, 1);
    layout->addLayout(buttons);
    resize(640, 320);
    connect(btnAddPolicy, &QPushButton::clicked, this, &TPolicyEditorDialog::addPolicy);
    connect(btnEditPolicy, &QPushButton::clicked, this, &TPolicyEditorDialog::editPolicy);
    connect(tblPolicies, &QTableWidget::cellDoubleClicked, this, &TPolicyEditorDialog::editPolicy);
    connect(btnDeletePolicy, &QPushButton::clicked, this, &TPolicyEditorDialog::deletePolicy);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // The table is filled at construction, so the dialog opens showing the store's current
    // policies.
    reload();
}

TPolicyEditorDialog::~TPolicyEditorDialog() = default;

// Keeps the selected row by its permission text across the reload. With no store, or on a database
// error, the table is left empty. If no row matches, the first row is selected so that Edit and
// Delete have a target.
void TPolicyEditorDialog::reload()
{
    const QString keep = selectedPolicy();
    policies_.clear();
    if (security_.store()) {
        try {
            policies_ = security_.store()->formPolicies(formName_);
        } catch (const DbError &e) {
            dialogs_.error(QStringLiteral("Security Database Error: ") + e.text());
        }
    }
    tblPolicies->setRowCount(static_cast<int>(policies_.size()));
    for (int r = 0; r < tblPolicies->rowCount(); ++r) {
        const FormPolicy &p = policies_[static_cast<size_t>(r)];
        tblPolicies->setItem(r, 0, new QTableWidgetItem(p.permission));
        tblPolicies->setItem(r, 1, new QTableWidgetItem(p.action));
        tblPolicies->setItem(r, 2, new QTableWidgetItem(p.controls.join(QStringLiteral(", "))));
        if (p.permission == keep)
            tblPolicies->selectRow(r);
    }
    tblPolicies->resizeColumnToContents(0);
    if (tblPolicies->currentRow() < 0 && tblPolicies->rowCount() > 0)
        tblPolicies->selectRow(0);
}

// Returns an empty string when no row is current.
QString TPolicyEditorDialog::selectedPolicy() const
{
    const int r = tblPolicies->currentRow();
    return r >= 0 && tblPolicies->item(r, 0) ? tblPolicies->item(r, 0)->text() : QString();
}

// The policy starts as a copy of initial, so fields the form does not show, such as the action,
// keep their initial values. The accept callback receives save's result. exec() reports whether
// the form ended accepted.
bool TPolicyEditorDialog::runForm(const QString &title, const FormPolicy &initial,
                                  const std::function<bool(const FormPolicy &)> &save)
{
    TFieldsDialog form(title,
                       {{QStringLiteral("edtPermission"), QStringLiteral("Permission:"), initial.permission, false, 50},
                        {QStringLiteral("edtControls"), QStringLiteral("Controls (object names):"),
                         initial.controls.join(QStringLiteral(", ")), false, 0}},
                       this);
    form.setAccept([&] {
        FormPolicy p = initial;
        p.permission = form.text(0);
        p.controls = policyControls(form.text(1));
        return save(p);
    });
    return form.exec() == QDialog::Accepted;
}

void TPolicyEditorDialog::addPolicy()
{
    // A new policy starts with an empty permission, the action "paDisable" and no controls.
    if (runForm(QStringLiteral("Add Policy"), {{}, QStringLiteral("paDisable"), {}},
                [this](const FormPolicy &p) { return security_.addPolicy(formName_, p); }))
        reload();
}

void TPolicyEditorDialog::editPolicy()
{
    const int r = tblPolicies->currentRow();
    if (r < 0 || r >= static_cast<int>(policies_.size()))
        return;
    // The old permission is captured as the key, so an edit that renames the permission still
    // addresses the stored policy.
    const FormPolicy current = policies_[static_cast<size_t>(r)];
    if (runForm(QStringLiteral("Edit Policy"), current,
                [this, current](const FormPolicy &p) { return security_.editPolicy(formName_, current.permission, p); }))
        reload();
}

void TPolicyEditorDialog::deletePolicy()
{
    const QString name = selectedPolicy();
    // Nothing happens without a selected row or without the user's confirmation.
    if (name.isEmpty() || !dialogs_.askYesNo(QStringLiteral("Delete the policy %1?").arg(name)))
        return;
    if (security_.deletePolicy(formName_, name))
        reload();
}

} // namespace kv
