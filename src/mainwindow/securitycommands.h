#pragma once
// The main window's security side: opening the security tables, the log-in at start and "Log in as New
// User" with the user's policies applied at once, and the commands of the ribbon page "&Security/Database".
//
// Wiring in the main window (a composition root):
//   SecurityCommands sec(security, dialogs, dm, settings, {this, &gate, [this](const QString &t) {
//       statusPanel2->setText(t); }});
//   show step 6: sec.SetupDatabase();
//   show step 7: if (sec.DoLogin(true) == LoginOutcome::Cancelled) { quit at once; run no later step }
//   ribbon buttons: advglwbtn_users -> advglwbtn_usersClick, advglwbtn_dbopts -> advglwbtn_dboptsClick, ...
#include "core/dialogs.h"
#include "core/reginisettings.h"
#include "datastore/datamodule.h"
#include "datastore/securitymanager.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace kv {

class PolicyGate;

enum class LoginOutcome {
    LoggedIn,
    // Nobody logged in through this call. At start the caller ends the program at once and runs no later
    // start-up step; after "Log in as New User" the previous user simply stays.
    Cancelled,
};

struct SecurityWiring {
    QWidget *window = nullptr;      // parent of the dialogs
    PolicyGate *gate = nullptr;     // the main window's controls
    std::function<void(const QString &text)> showUser; // status bar panel 2 ("User: " + name)
    QString formName = QStringLiteral("tms_MainForm");
    // Whether the operating-system user may change the site's connection (IsUserAdmin unless replaced).
    std::function<bool()> isUserAdmin;
    // Runs the connection dialog and stores a chosen connection; true when one was stored
    // (chooseDatabaseConnection unless replaced).
    std::function<bool()> chooseConnection;
};

class SecurityCommands {
public:
    SecurityCommands(SecurityManager &security, Dialogs &dialogs, TQorDataModule1 &dm, RegIniSettings &settings,
                     QString dataFolder, SecurityWiring wiring);

    // Opens the security tables on the main window's own connection (opened here when it is not yet).
    // A failure has been shown; the log-in then has no users to check.
    bool SetupDatabase();
    // Shows the log-in (or, while no user exists, the first-administrator form). Unless a start-up log-in
    // was cancelled, the status bar shows the (possibly unchanged) user and the user's policies are applied.
    LoginOutcome DoLogin(bool startup);
    // Status bar and policies for the current user (or for nobody).
    void applyUser();

    // ---- ribbon commands ----
    void advglwbtn_usersClick();        // "Add/Edit Users": Security Settings
    void advglwbtn_chngpwClick();       // "Change Password"
    void advglwbtn_ownsettingsClick();  // "Log in as New User"
    // "Database": only for an operating-system administrator; others get the message and nothing changes.
    // True when a new connection was stored and the main window's connection reopened on it.
    bool advglwbtn_dboptsClick();
    void advglbtn_dbutilsClick();       // "Database Utilities" (administrator permission)
    void advglwbtn_primdataClick();     // "Test Header Data" (TestHeaderDataSetup permission)

private:
    SecurityManager &security_;
    Dialogs &dialogs_;
    TQorDataModule1 &dm_;
    RegIniSettings &settings_;
    QString dataFolder_;
    SecurityWiring wiring_;
};

} // namespace kv
