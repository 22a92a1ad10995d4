/*
 * The Security Settings dialog: three tabs (Users, Groups, Membership) built from record tables
 * and check lists, each filled from the security store and refilled after every change so they
 * show what is stored. Reads go through read(), which turns a DbError into an error message
 * instead of letting it escape. Changes go through the SecurityManager's grant, revoke, add, edit
 * and delete calls at once, so the dialog keeps no pending edits. The filling_ flag ties it
 * together: while a table or list is rebuilt, the signals its rebuilding emits are ignored, and
 * the dependent lists are filled explicitly afterwards.
 */
#include "mainwindow/securitysettings.h"

#include "datastore/schema.h"
#include "mainwindow/securitydialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

namespace {

// The list is created without a parent; the layout it is later added to gives it one.
QListWidget *checkList(const char *name)
{
    auto *l = new QListWidget;
    l->setObjectName(QLatin1String(name));
    return l;
}

QTableWidgetItem *cell(const QString &text)
{
    return new QTableWidgetItem(text);
}

// Empty when the date is invalid. Otherwise it is the date part in ISO form (year-month-day), a
// space, and the separately stored time text unchanged.
QString whenText(const QDateTime &date, const QString &time)
{
    if (!date.isValid())
        return {};
    return date.date().toString(Qt::ISODate) + QLatin1Char(' ') + time;
}

// The row's first-column text of the table's current row.
QString currentKey(const QTableWidget *t)
{
    // Empty when there is no current row (currentRow() is -1) or the row has no first-column item.
    // The callers treat empty as "nothing selected".
    const int r = t->currentRow();
    return r >= 0 && t->item(r, 0) ? t->item(r, 0)->text() : QString();
}

// Reselects a row by its key after a refill. When the key is gone (deleted, renamed or filtered
// out), the first row is selected instead. An empty table selects nothing.
void selectKey(QTableWidget *t, const QString &key)
{
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->item(r, 0)->text() == key) {
            t->selectRow(r);
            return;
        }
    if (t->rowCount() > 0)
        t->selectRow(0);
}

// Items are enabled and checkable but not selectable. A name in checked that is absent from all is
// not shown.
void fillChecks(QListWidget *list, const QStringList &all, const QStringList &checked)
{
    list->clear();
    for (const QString &name : all) {
        auto *item = new QListWidgetItem(name, list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(checked.contains(name) ? Qt::Checked : Qt::Unchecked);
    }
    // Wide enough for the longest name without a scroll bar.
    list->setMinimumWidth(std::max(list->minimumWidth(), list->sizeHintForColumn(0) + 2 * list->frameWidth() + 24));
}

} // namespace

// All signals are connected before reload(), so the first fill already runs through the same
// handlers and guards as later ones.
TSecuritySettingsDialog::TSecuritySettingsDialog(SecurityManager &security, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), security_(security), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("SecuritySettings"));
    setWindowTitle(QStringLiteral("Security Settings"));
    pages = new QTabWidget;
    pages->setObjectName(QStringLiteral("pages"));

    // Users
    auto *users = new QWidget;
    users->setObjectName(QStringLiteral("pageUsers"));
    edtUserFilter = new QLineEdit;
    edtUserFilter->setObjectName(QStringLiteral("edtUserFilter"));
    edtUserFilter->setPlaceholderText(QStringLiteral("Find a user by login or full name"));
    edtUserFilter->setClearButtonEnabled(true);
    tblUsers = recordTable("tblUsers", {QStringLiteral("Login Name"), QStringLiteral("Full Name"), QStringLiteral("Enabled"),
                                        QStringLiteral("Password"), QStringLiteral("Access Count"), QStringLiteral("Last Access")});
    lstUserPermissions = checkList("lstUserPermissions");
    btnAddUser = namedButton(QStringLiteral("Add..."), "btnAddUser");
    btnEditUser = namedButton(QStringLiteral("Edit..."), "btnEditUser");
    btnDeleteUser = namedButton(QStringLiteral("Delete"), "btnDeleteUser");
    btnSetPassword = namedButton(QStringLiteral("Set Password..."), "btnSetPassword");
    {
        auto *buttons = new QHBoxLayout;
        for (QPushButton *b : {btnAddUser, btnEditUser, btnDeleteUser, btnSetPassword})
            buttons->addWidget(b);
        buttons->addStretch(1);
        auto *perms = new QGroupBox(QStringLiteral("Own permissions of the user"));
        auto *pl = new QVBoxLayout(perms);
        pl->addWidget(lstUserPermissions);
        auto *body = new QHBoxLayout;
        // The stretch factors give the users' table four fifths of the width and the permissions
        // box one fifth.
        body->addWidget(tblUsers, 4);
        body->addWidget(perms, 1);
        auto *l = new QVBoxLayout(users);
        l->addWidget(edtUserFilter);
        l->addLayout(body, 1);
        l->addLayout(buttons);
    }
    pages->addTab(users, QStringLiteral("Users"));

    // Groups
    auto *groups = new QWidget;
    groups->setObjectName(QStringLiteral("pageGroups"));
    tblGroups = recordTable("tblGroups", {QStringLiteral("Group Name"), QStringLiteral("Description")});
    lstGroupPermissions = checkList("lstGroupPermissions");
    btnAddGroup = namedButton(QStringLiteral("Add..."), "btnAddGroup");
    btnEditGroup = namedButton(QStringLiteral("Edit..."), "btnEditGroup");
    btnDeleteGroup = namedButton(QStringLiteral("Delete"), "btnDeleteGroup");
    {
        auto *buttons = new QHBoxLayout;
        for (QPushButton *b : {btnAddGroup, btnEditGroup, btnDeleteGroup})
            buttons->addWidget(b);
        buttons->addStretch(1);
        auto *perms = new QGroupBox(QStringLiteral("Permissions of the group"));
        auto *pl = new QVBoxLayout(perms);
        pl->addWidget(lstGroupPermissions);
        auto *body = new QHBoxLayout;
        body->addWidget(tblGroups, 3);
        body->addWidget(perms, 1);
        auto *l = new QVBoxLayout(groups);
        l->addLayout(body, 1);
        l->addLayout(buttons);
    }
    pages->addTab(groups, QStringLiteral("Groups"));

    // Membership
    auto *membership = new QWidget;
    membership->setObjectName(QStringLiteral("pageMembership"));
    cboMemberGroup = new QComboBox;
    cboMemberGroup->setObjectName(QStringLiteral("cboMemberGroup"));
    lstMembers = checkList("lstMembers");
    {
        auto *top = new QHBoxLayout;
        top->addWidget(new QLabel(QStringLiteral("Group:")));
        top->addWidget(cboMemberGroup, 1);
        auto *l = new QVBoxLayout(membership);
        l->addLayout(top);
        l->addWidget(new QLabel(QStringLiteral("Members (checked):")));
        l->addWidget(lstMembers, 1);
    }
    pages->addTab(membership, QStringLiteral("Membership"));

    btnClose = namedButton(QStringLiteral("Close"), "btnClose");
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages, 1);
    layout->addLayout(bottom);
    // Every column of the users' table in view, within the smallest screen (800 wide).
    resize(790, 460);

    // Close only accepts. Every change was already written when it was made, so there is nothing
    // to save or cancel.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // Each keystroke in the filter reads the matching users from the store again.
    connect(edtUserFilter, &QLineEdit::textChanged, this, [this] { fillUsers(); });
    // currentCellChanged also fires while rows are rebuilt. fillCheckList ignores those calls
    // while filling_ is set.
    connect(tblUsers, &QTableWidget::currentCellChanged, this, [this] { fillUserPermissions(); });
    connect(tblGroups, &QTableWidget::currentCellChanged, this, [this] { fillGroupPermissions(); });
    // clear() and addItem() in fillGroups emit this too. Those calls are ignored while filling_ is
    // set, and fillGroups calls fillMembers itself at its end.
    connect(cboMemberGroup, &QComboBox::currentIndexChanged, this, [this] { fillMembers(); });
    connect(lstUserPermissions, &QListWidget::itemChanged, this, &TSecuritySettingsDialog::userPermissionToggled);
    connect(lstGroupPermissions, &QListWidget::itemChanged, this, &TSecuritySettingsDialog::groupPermissionToggled);
    connect(lstMembers, &QListWidget::itemChanged, this, &TSecuritySettingsDialog::memberToggled);
    connect(btnAddUser, &QPushButton::clicked, this, &TSecuritySettingsDialog::addUser);
    connect(btnEditUser, &QPushButton::clicked, this, &TSecuritySettingsDialog::editUser);
    connect(tblUsers, &QTableWidget::cellDoubleClicked, this, &TSecuritySettingsDialog::editUser);
    connect(btnDeleteUser, &QPushButton::clicked, this, &TSecuritySettingsDialog::deleteUser);
    connect(btnSetPassword, &QPushButton::clicked, this, &TSecuritySettingsDialog::setPassword);
    connect(btnAddGroup, &QPushButton::clicked, this, &TSecuritySettingsDialog::addGroup);
    connect(btnEditGroup, &QPushButton::clicked, this, &TSecuritySettingsDialog::editGroup);
    connect(tblGroups, &QTableWidget::cellDoubleClicked, this, &TSecuritySettingsDialog::editGroup);
    connect(btnDeleteGroup, &QPushButton::clicked, this, &TSecuritySettingsDialog::deleteGroup);
    // Fills both tables; fillGroups ends with the Membership tab, so all three pages are filled
    // here.
    reload();
}

TSecuritySettingsDialog::~TSecuritySettingsDialog() = default;

QString TSecuritySettingsDialog::selectedUser() const
{
    return currentKey(tblUsers);
}

QString TSecuritySettingsDialog::selectedGroup() const
{
    return currentKey(tblGroups);
}

void TSecuritySettingsDialog::reload()
{
    // Users come first; the Membership tab, filled last by fillGroups, lists every user regardless
    // of the filter.
    fillUsers();
    fillGroups();
}

void TSecuritySettingsDialog::fillUsers()
{
    SecurityStore *store = security_.store();
    // Without a store, the table keeps whatever it showed before.
    if (!store)
        return;
    // Taken before the rows are replaced, so the same user is selected again afterwards.
    const QString keep = selectedUser();
    std::vector<UserRecord> rows;
    // Accounts whose password was kept the older way: the log-in answers them as a wrong password, so
    // this is where the administrator finds them.
    std::vector<bool> mustReset;
    // The row count comes from mustReset, which grows one entry per user checked. If
    // storedPassword throws on the third of five users, mustReset holds 2 and the table shows 2
    // rows. If users() itself throws, both stay empty and the table shows none.
    read([&] {
        rows = store->users(edtUserFilter->text());
        for (const UserRecord &u : rows)
            mustReset.push_back(!PasswordHasher::isHash(store->storedPassword(u.loginName)));
    });
    // Set so the currentCellChanged signals from setRowCount and setItem do not fill the
    // permissions list for a half-built table.
    filling_ = true;
    tblUsers->setRowCount(static_cast<int>(mustReset.size()));
    for (int r = 0; r < static_cast<int>(mustReset.size()); ++r) {
        const UserRecord &u = rows[static_cast<size_t>(r)];
        tblUsers->setItem(r, 0, cell(u.loginName));
        tblUsers->setItem(r, 1, cell(u.fullName));
        tblUsers->setItem(r, 2, cell(u.enabled ? QStringLiteral("Yes") : QStringLiteral("No")));
        tblUsers->setItem(r, 3, cell(mustReset[static_cast<size_t>(r)] ? QStringLiteral("Must be reset") : QStringLiteral("Set")));
        tblUsers->setItem(r, 4, cell(QString::number(u.accessCount)));
        tblUsers->setItem(r, 5, cell(whenText(u.lastAccess, u.lastAccTime)));
    }
    tblUsers->resizeColumnsToContents();
    filling_ = false;
    // filling_ is cleared first, so the selection change may fill the list. fillUserPermissions is
    // still called explicitly for the cases where the current cell did not change, and for an
    // empty table, where the empty key clears the list.
    selectKey(tblUsers, keep);
    fillUserPermissions();
}

void TSecuritySettingsDialog::fillGroups()
{
    SecurityStore *store = security_.store();
    if (!store)
        return;
    const QString keep = selectedGroup();
    // clear() below would lose the Membership tab's group, so its name is kept to find it again.
    const QString keepMember = cboMemberGroup->currentText();
    std::vector<GroupRecord> rows;
    read([&] { rows = store->groups(); });
    filling_ = true;
    tblGroups->setRowCount(static_cast<int>(rows.size()));
    cboMemberGroup->clear();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        tblGroups->setItem(r, 0, cell(rows[static_cast<size_t>(r)].name));
        tblGroups->setItem(r, 1, cell(rows[static_cast<size_t>(r)].description));
        cboMemberGroup->addItem(rows[static_cast<size_t>(r)].name);
    }
    tblGroups->resizeColumnToContents(0);
    const int i = cboMemberGroup->findText(keepMember);
    // findText gives -1 when the kept group is gone, and the first group is then chosen. With no
    // groups, the combo's text is empty and fillMembers shows an empty list.
    cboMemberGroup->setCurrentIndex(i >= 0 ? i : 0);
    filling_ = false;
    selectKey(tblGroups, keep);
    fillGroupPermissions();
    fillMembers();
}

// Returns false after showing the error. Exceptions other than DbError are not caught here.
bool TSecuritySettingsDialog::read(const std::function<void()> &reading)
{
    try {
        reading();
        return true;
    } catch (const DbError &e) {
        dialogs_.error(QStringLiteral("Security Database Error: ") + e.text());
        return false;
    }
}

void TSecuritySettingsDialog::fillCheckList(QListWidget *list, const QString &key,
                                            const std::function<QStringList()> &all,
                                            const std::function<QStringList()> &checked)
{
    // Returns during a table rebuild or another list fill, and when no store is open.
    if (filling_ || !security_.store())
        return;
    filling_ = true;
    // An empty key gives an empty list without asking the store. Both arguments are evaluated
    // before fillChecks clears the list, so a failed read leaves the previous items in place.
    read([&] { fillChecks(list, key.isEmpty() ? QStringList() : all(), key.isEmpty() ? QStringList() : checked()); });
    filling_ = false;
}

void TSecuritySettingsDialog::fillUserPermissions()
{
    const QString user = selectedUser();
    // Only the user's own permissions are checked; those the user has through a group are not.
    fillCheckList(lstUserPermissions, user, [this] { return security_.store()->permissionNames(); },
                  [this, user] { return security_.store()->userPermissions(user); });
}

void TSecuritySettingsDialog::fillGroupPermissions()
{
    const QString group = selectedGroup();
    fillCheckList(lstGroupPermissions, group, [this] { return security_.store()->permissionNames(); },
                  [this, group] { return security_.store()->groupPermissions(group); });
}

void TSecuritySettingsDialog::fillMembers()
{
    const QString group = cboMemberGroup->currentText();
    fillCheckList(
        lstMembers, group,
        [this] {
            QStringList all;
            // users() without an argument: every account, not only those passing the Users tab's
            // filter.
            for (const UserRecord &u : security_.store()->users())
                all << u.loginName;
            return all;
        },
        [this, group] { return security_.store()->members(group); });
}

void TSecuritySettingsDialog::userPermissionToggled(QListWidgetItem *item)
{
    // setCheckState on new items during fillChecks emits itemChanged. Those signals arrive with
    // filling_ set and are dropped here.
    if (filling_)
        return;
    const QString user = selectedUser();
    // The new check state is the request. The manager's answer is not used; the refill below shows
    // the outcome.
    if (item->checkState() == Qt::Checked)
        security_.grantUser(user, item->text());
    else
        security_.revokeUser(user, item->text());
    fillUserPermissions(); // as stored, also after a refusal
}

void TSecuritySettingsDialog::groupPermissionToggled(QListWidgetItem *item)
{
    if (filling_)
        return;
    const QString group = selectedGroup();
    if (item->checkState() == Qt::Checked)
        security_.grantGroup(group, item->text());
    else
        security_.revokeGroup(group, item->text());
    // Refilled from the store, so a refused grant or revoke shows its old state again.
    fillGroupPermissions();
}

void TSecuritySettingsDialog::memberToggled(QListWidgetItem *item)
{
    if (filling_)
        return;
    // Membership is changed for the group chosen in the combo, not for the Groups tab's selection.
    const QString group = cboMemberGroup->currentText();
    if (item->checkState() == Qt::Checked)
        security_.addMember(group, item->text());
    else
        security_.removeMember(group, item->text());
    // Refilled from the store, so a refused change shows its old state again.
    fillMembers();
}

void TSecuritySettingsDialog::addUser()
{
    // The form's texts are read back by index in the order of these fields: 0 login name, 1 full
    // name, 2 password, 3 confirmation.
    TFieldsDialog form(QStringLiteral("Add User"),
                       {{QStringLiteral("edtLoginName"), QStringLiteral("Login name:"), {}, false, 20},
                        {QStringLiteral("edtFullName"), QStringLiteral("Full name:"), {}, false, 100},
                        {QStringLiteral("edtPassword"), QStringLiteral("Password:"), {}, true, 0},
                        {QStringLiteral("edtConfirm"), QStringLiteral("Confirm password:"), {}, true, 0}},
                       this);
    form.addCheck(QStringLiteral("chkEnabled"), QStringLiteral("Enabled"), true);
    // The callback captures the form by reference; it is only used while form.exec() runs, within
    // this scope.
    form.setAccept([&] {
        UserRecord u;
        u.loginName = form.text(0);
        u.fullName = form.text(1);
        u.enabled = form.checked();
        return security_.addUser(u, form.text(2), form.text(3));
    });
    if (form.exec() == QDialog::Accepted) {
        // The row is looked up by the trimmed text, so " ann " selects the row keyed "ann".
        const QString added = form.text(0).trimmed();
        // Clearing the filter keeps a filter that does not match the new user from hiding its row.
        // Clearing it also refills the table through textChanged.
        edtUserFilter->clear();
        fillUsers();
        selectKey(tblUsers, added);
        // The Membership tab lists all users, so a new account must appear there too.
        fillMembers();
    }
}

void TSecuritySettingsDialog::editUser()
{
    const QString login = selectedUser();
    if (login.isEmpty() || !security_.store())
        return;
    std::optional<UserRecord> u;
    // The record is read fresh from the store, not from the table, so the fields the form does not
    // show (access count, last access) carry over through the copy below.
    if (!read([&] { u = security_.store()->user(login); }) || !u)
        return;
    TFieldsDialog form(QStringLiteral("Edit User"),
                       {{QStringLiteral("edtLoginName"), QStringLiteral("Login name:"), u->loginName, false, 20},
                        {QStringLiteral("edtFullName"), QStringLiteral("Full name:"), u->fullName, false, 100}},
                       this);
    form.addCheck(QStringLiteral("chkEnabled"), QStringLiteral("Enabled"), u->enabled);
    form.setAccept([&] {
        UserRecord changed = *u;
        changed.loginName = form.text(0);
        changed.fullName = form.text(1);
        changed.enabled = form.checked();
        // Keyed by the old login, so a rename reaches the stored account.
        return security_.editUser(login, changed);
    });
    if (form.exec() == QDialog::Accepted) {
        fillUsers();
        selectKey(tblUsers, form.text(0).trimmed());
        // A renamed login also changes the names in the Membership tab.
        fillMembers();
    }
}

void TSecuritySettingsDialog::deleteUser()
{
    const QString login = selectedUser();
    if (login.isEmpty())
        return;
    if (!dialogs_.askYesNo(QStringLiteral("Delete the user %1?").arg(login)))
        return;
    // The tables are only refilled when the manager reports that the user was deleted.
    if (security_.deleteUser(login)) {
        fillUsers();
        fillMembers();
    }
}

void TSecuritySettingsDialog::setPassword()
{
    const QString login = selectedUser();
    if (login.isEmpty())
        return;
    TFieldsDialog form(QStringLiteral("Set Password of %1").arg(login),
                       {{QStringLiteral("edtPassword"), QStringLiteral("New password:"), {}, true, 0},
                        {QStringLiteral("edtConfirm"), QStringLiteral("Confirm password:"), {}, true, 0}},
                       this);
    // The manager checks the password and its confirmation. The form's result is not used here.
    form.setAccept([&] { return security_.setPassword(login, form.text(0), form.text(1)); });
    form.exec();
}

void TSecuritySettingsDialog::addGroup()
{
    TFieldsDialog form(QStringLiteral("Add Group"),
                       {{QStringLiteral("edtGroupName"), QStringLiteral("Group name:"), {}, false, 50},
                        {QStringLiteral("edtDescription"), QStringLiteral("Description:"), {}, false, 255}},
                       this);
    form.setAccept([&] { return security_.addGroup({form.text(0), form.text(1)}); });
    if (form.exec() == QDialog::Accepted) {
        fillGroups();
        selectKey(tblGroups, form.text(0).trimmed());
    }
}

void TSecuritySettingsDialog::editGroup()
{
    const QString name = selectedGroup();
    if (name.isEmpty())
        return;
    const int row = tblGroups->currentRow();
    // The description is taken from the table's second column, not read from the store again.
    const QString description = tblGroups->item(row, 1) ? tblGroups->item(row, 1)->text() : QString();
    // A built-in group is refused before any form opens.
    if (std::find(BuiltInGroups.begin(), BuiltInGroups.end(), name) != BuiltInGroups.end()) {
        // The unchanged name and description go to the manager, which answers for the built-in
        // group itself.
        security_.editGroup(name, {name, description});
        return;
    }
    TFieldsDialog form(QStringLiteral("Edit Group"),
                       {{QStringLiteral("edtGroupName"), QStringLiteral("Group name:"), name, false, 50},
                        {QStringLiteral("edtDescription"), QStringLiteral("Description:"), description, false, 255}},
                       this);
    form.setAccept([&] { return security_.editGroup(name, {form.text(0), form.text(1)}); });
    if (form.exec() == QDialog::Accepted) {
        fillGroups();
        selectKey(tblGroups, form.text(0).trimmed());
    }
}

void TSecuritySettingsDialog::deleteGroup()
{
    const QString name = selectedGroup();
    if (name.isEmpty())
        return;
    // A built-in group skips the confirmation and goes straight to deleteGroup. Every other group
    // needs a yes first.
    if (std::find(BuiltInGroups.begin(), BuiltInGroups.end(), name) == BuiltInGroups.end() &&
        !dialogs_.askYesNo(QStringLiteral("Delete the group %1?").arg(name)))
        return;
    // The tables and the combo are only refilled when the deletion succeeded.
    if (security_.deleteGroup(name))
        fillGroups();
}

} // namespace kv
