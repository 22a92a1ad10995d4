#pragma once
// The form-policy editor ("Policies"): a window's policies, each a permission and the controls (by
// objectName) it governs. Changes go through SecurityManager; they take effect at the next log-in or
// when the window applies the current user's policies again.
#include "core/dialogs.h"
#include "datastore/securitymanager.h"

#include <QDialog>

class QPushButton;
class QTableWidget;

namespace kv {

class TPolicyEditorDialog : public QDialog {
    Q_OBJECT
public:
    TPolicyEditorDialog(SecurityManager &security, Dialogs &dialogs, QString formName, QWidget *parent = nullptr);
    ~TPolicyEditorDialog() override;

    void reload();
    QString selectedPolicy() const;
    void addPolicy();
    void editPolicy();
    void deletePolicy();

private:
    // The permission and controls form; runs save at OK.
    bool runForm(const QString &title, const FormPolicy &initial, const std::function<bool(const FormPolicy &)> &save);

    SecurityManager &security_;
    Dialogs &dialogs_;
    QString formName_;
    std::vector<FormPolicy> policies_;
    QTableWidget *tblPolicies = nullptr;
    QPushButton *btnAddPolicy = nullptr;
    QPushButton *btnEditPolicy = nullptr;
    QPushButton *btnDeletePolicy = nullptr;
    QPushButton *btnClose = nullptr;
};

} // namespace kv
