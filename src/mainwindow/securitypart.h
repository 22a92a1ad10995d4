#pragma once
// The main window's security side (its login part): the security tables on the window's own connection,
// the log-in at start and "Log in as New User" with the user's name in the status bar and the user's
// policies applied at once, and the commands "Add/Edit Users" and "Change Password".
//
// Every control the window enables or disables goes through the policy gate (setControlEnabled), so a
// control the user may not use stays disabled whatever the window's code does. And every function a
// policy governs asks permits() where it runs, so a second way into it (a view left open by the user
// before, a dialog open while the account is disabled elsewhere) is refused as well.
#include "datastore/securitymanager.h"
#include "mainwindow/mainwindowparts.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QDialog;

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
    // the policies' form name), where the security connection comes from, the status bar's user panel, and
    // whether this is the machine's administrator (root or the admin group; empty: no).
    void wire(QWidget *window, std::function<TQorDataModule1 *()> dataModule,
              std::function<void(const QString &text)> showUser, std::function<bool()> isMachineAdmin = {});
    // Called after the policies of a new user (or of nobody) were applied.
    std::function<void()> userApplied;

    // ---- LoginPart ----
    // Opens the security tables on the window's own connection (opened here when it is not yet).
    void SetupDatabase() override;
    // The log-in (or, while no user exists, the first-administrator form; or, when users exist but none can
    // log in, the take-over form for the machine's administrator). False when nobody logged in through it:
    // at start the caller ends the program at once and runs no later start-up step. Otherwise the status
    // bar shows the (possibly unchanged) user and the user's policies are applied.
    bool DoLogin(bool startup) override;
    void closeSecurityTables() override;
    // Whether the control and every container it sits in are allowed by the policies last applied.
    bool allows(const QString &controlName) const override;
    void setControlEnabled(QWidget *control, bool enabled) override;
    // The one check of a function, where it runs: the account as it stands in the database (a disabled or
    // deleted one ends the session), the policies as they stand (applied to the window too), then the
    // control (empty: only a logged-in account is needed). A refusal says why.
    bool permits(const QString &controlName) override;
    bool permitsOn(ConnectionRole role, const QString &controlName) override;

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
    QString formName() const;
    // The decision with the controls that stay usable without a log-in.
    PolicyDecision withKeptControls(PolicyDecision d) const;
    // Status bar and policies; always false: only a decision other than the one applied goes over the window.
    void apply(const PolicyDecision &d, bool always);
    // Runs a security dialog whose changes the policy over controlName governs.
    void runGuarded(QDialog &dialog, const QString &controlName);
    // The security connection can be used now: one the server dropped is opened again at once when the
    // server answers. When it cannot and it is needed, "Security Database Error: " and why are shown.
    bool reachable(bool needed);
    // What the refusal of a control names: its caption, or that of the tool bar it sits in.
    QString caption(const QString &controlName) const;

    SecurityManager &security_;
    Dialogs &dialogs_;
    QPointer<QWidget> window_;
    std::unique_ptr<PolicyGate> gate_;
    std::function<TQorDataModule1 *()> dataModule_;
    std::function<void(const QString &)> showUser_;
    std::function<bool()> isMachineAdmin_;
    // The connection the security tables are read on for the check under way.
    ConnectionRole checkedOn_ = ConnectionRole::Security;
};

} // namespace kv
