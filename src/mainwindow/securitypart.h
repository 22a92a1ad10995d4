#pragma once
// The main window's security side (its login part): the security tables on the window's own connection,
// the log-in at start and "Log in as New User" with the user's name in the status bar and the user's
// policies applied at once, and the commands "Add/Edit Users" and "Change Password".
//
// Every control the window enables or disables goes through the policy gate (setControlEnabled), so a
// control the user may not use stays disabled whatever the window's code does.
#include "datastore/securitymanager.h"
#include "mainwindow/mainwindowparts.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace kv {

class PolicyGate;

class SecurityPart : public LoginPart {
public:
    SecurityPart(SecurityManager &security, Dialogs &dialogs);
    ~SecurityPart() override;

    // In the main window: its controls, its data module and its status bar; connects the ribbon's commands.
    void attach(Ttms_MainForm &window) override;
    // Without the main window (tests, tools): the window whose controls the policies govern (objectName =
    // the policies' form name), where the security connection comes from, and the status bar's user panel.
    void wire(QWidget *window, std::function<TQorDataModule1 *()> dataModule,
              std::function<void(const QString &text)> showUser);

    // ---- LoginPart ----
    // Opens the security tables on the window's own connection (opened here when it is not yet).
    void SetupDatabase() override;
    // The log-in (or, while no user exists, the first-administrator form). False when nobody logged in
    // through it: at start the caller ends the program at once and runs no later start-up step. Otherwise
    // the status bar shows the (possibly unchanged) user and the user's policies are applied.
    bool DoLogin(bool startup) override;
    void closeSecurityTables() override;
    bool allows(const QString &controlName) const override;
    void setControlEnabled(QWidget *control, bool enabled) override;

    // Status bar and policies for the current user (or for nobody).
    void applyUser();
    SecurityManager &security() { return security_; }
    PolicyGate *gate() const { return gate_.get(); }

    // ---- ribbon commands ----
    void advglwbtn_usersClick();       // "Add/Edit Users": Security Settings
    void advglbtn_policyClick();       // "Policies": the form-policy editor
    void advglwbtn_chngpwClick();      // "Change Password"
    void advglwbtn_ownsettingsClick(); // "Log in as New User"

private:
    // The policies of the current user (or of nobody) for the window.
    PolicyDecision decision();

    SecurityManager &security_;
    Dialogs &dialogs_;
    QPointer<QWidget> window_;
    std::unique_ptr<PolicyGate> gate_;
    std::function<TQorDataModule1 *()> dataModule_;
    std::function<void(const QString &)> showUser_;
};

} // namespace kv
