#pragma once
// The security dialogs: the log-in, the first administrator, the change of password and the small forms the
// security settings use. Thin views over SecurityManager; every rule and message is the manager's. Password
// boxes never show what is typed and are cleared when a dialog closes.
#include "datastore/securitymanager.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kv {

// A push button with its objectName.
QPushButton *namedButton(const QString &text, const char *objectName);
// A read-only table of whole-row single selection with the given column headers.
QTableWidget *recordTable(const char *objectName, const QStringList &headers);

// "Kelvora 2012 Login": "Username:", "Password:", "Login" and "Cancel". A failed log-in shows its message
// and the dialog stays; accepted means a user is logged in.
class TLoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit TLoginDialog(SecurityManager &security, QWidget *parent = nullptr);
    ~TLoginDialog() override;
    void tryLogin();

private:
    SecurityManager &security_;
    QLineEdit *edtUserName = nullptr;
    QLineEdit *edtPassword = nullptr;
    QPushButton *btnLogin = nullptr;
    QPushButton *btnCancel = nullptr;
};

// What the log-in says to a user who is not the machine's administrator when no account of the database
// can log in (group: the machine's administrator group).
QString takeoverNeededText(const QString &group);

// Offered by the log-in while no user exists (FirstUser), or to the machine's administrator when users
// exist but none can log in (Takeover): creates an administrator and logs them in. When another workstation
// was quicker (users exist now, or an account can log in), it says so and ends with Overtaken: the log-in
// follows.
class TFirstAdminDialog : public QDialog {
    Q_OBJECT
public:
    enum Mode { FirstUser, Takeover };
    static constexpr int Overtaken = 2;
    TFirstAdminDialog(SecurityManager &security, Mode mode, QWidget *parent = nullptr);
    ~TFirstAdminDialog() override;
    void tryCreate();

private:
    SecurityManager &security_;
    Mode mode_;
    QLineEdit *edtLoginName = nullptr;
    QLineEdit *edtFullName = nullptr;
    QLineEdit *edtPassword = nullptr;
    QLineEdit *edtConfirm = nullptr;
    QPushButton *btnCreate = nullptr;
    QPushButton *btnCancel = nullptr;
};

// "Change Password" of the logged-in user.
class TChangePasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit TChangePasswordDialog(SecurityManager &security, QWidget *parent = nullptr);
    ~TChangePasswordDialog() override;
    void tryChange();

private:
    SecurityManager &security_;
    QLineEdit *edtCurrent = nullptr;
    QLineEdit *edtNew = nullptr;
    QLineEdit *edtConfirm = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
};

// A small form of labelled boxes (and an optional check box) whose OK runs a check that may keep it open.
class TFieldsDialog : public QDialog {
    Q_OBJECT
public:
    struct Field {
        QString objectName;
        QString label;
        QString text;
        bool secret = false;
        int maxLength = 0;
    };
    TFieldsDialog(const QString &title, const std::vector<Field> &fields, QWidget *parent = nullptr);
    ~TFieldsDialog() override;
    // Adds a check box under the boxes.
    void addCheck(const QString &objectName, const QString &text, bool checked);
    QString text(int i) const;
    bool checked() const;
    // Runs at OK; the dialog closes only when it returns true.
    void setAccept(std::function<bool()> accept) { accept_ = std::move(accept); }
    void done(int r) override;

private:
    std::vector<QLineEdit *> edits_;
    QCheckBox *check_ = nullptr;
    std::function<bool()> accept_;
};

} // namespace kv
