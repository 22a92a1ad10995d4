#pragma once
// "Security Settings": the pages "Users", "Groups" and "Membership". Every change goes through
// SecurityManager, so its guards run and a refused change leaves the page as stored.
#include "core/dialogs.h"
#include "datastore/securitymanager.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace kv {

class TSecuritySettingsDialog : public QDialog {
    Q_OBJECT
public:
    TSecuritySettingsDialog(SecurityManager &security, Dialogs &dialogs, QWidget *parent = nullptr);
    ~TSecuritySettingsDialog() override;

    // Shows the tables as stored.
    void reload();
    QString selectedUser() const;
    QString selectedGroup() const;

    // What the buttons do (the add and edit forms are modal).
    void addUser();
    void editUser();
    void deleteUser();
    void setPassword();
    void addGroup();
    void editGroup();
    void deleteGroup();

private:
    void fillUsers();
    void fillGroups();
    // Runs a read of the tables; a database error is shown (false).
    bool read(const std::function<void()> &reading);
    // A check list of all() with checked() ticked; empty while key is empty.
    void fillCheckList(QListWidget *list, const QString &key, const std::function<QStringList()> &all,
                       const std::function<QStringList()> &checked);
    void fillUserPermissions();
    void fillGroupPermissions();
    void fillMembers();
    void userPermissionToggled(QListWidgetItem *item);
    void groupPermissionToggled(QListWidgetItem *item);
    void memberToggled(QListWidgetItem *item);

    SecurityManager &security_;
    Dialogs &dialogs_;
    bool filling_ = false;

    QTabWidget *pages = nullptr;
    QLineEdit *edtUserFilter = nullptr;
    QTableWidget *tblUsers = nullptr;
    QListWidget *lstUserPermissions = nullptr;
    QPushButton *btnAddUser = nullptr;
    QPushButton *btnEditUser = nullptr;
    QPushButton *btnDeleteUser = nullptr;
    QPushButton *btnSetPassword = nullptr;
    QTableWidget *tblGroups = nullptr;
    QListWidget *lstGroupPermissions = nullptr;
    QPushButton *btnAddGroup = nullptr;
    QPushButton *btnEditGroup = nullptr;
    QPushButton *btnDeleteGroup = nullptr;
    QComboBox *cboMemberGroup = nullptr;
    QListWidget *lstMembers = nullptr;
    QPushButton *btnClose = nullptr;
};

} // namespace kv
