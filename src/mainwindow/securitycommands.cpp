/*
 * Carries out the main window's security commands against a SecurityManager and the data module's
 * Security connection. The constructor fills in default hooks for the administrator check and the
 * connection chooser, so the commands can call them without checking. Commands that change the
 * database first close the manager's tables, then rebuild them on the Security connection. After a
 * log-in or the users dialog, applyUser passes the current user to the status bar and the policy
 * gate.
 */
#include "mainwindow/securitycommands.h"

#include "core/useradmin.h"
#include "mainwindow/dbconnectdialog.h"
#include "mainwindow/dbsetupdialog.h"
#include "mainwindow/dbutilsdialog.h"
#include "mainwindow/securitydialogs.h"
#include "mainwindow/securitysettings.h"
#include "widgets/policygate.h"

namespace kv {

SecurityCommands::SecurityCommands(SecurityManager &security, Dialogs &dialogs, TQorDataModule1 &dm,
                                   RegIniSettings &settings, QString dataFolder, SecurityWiring wiring)
    : security_(security), dialogs_(dialogs), dm_(dm), settings_(settings), dataFolder_(std::move(dataFolder)),
      wiring_(std::move(wiring))
{
    // A hook the caller supplies is kept; only empty ones get the defaults, so
    // advglwbtn_dboptsClick never calls an empty std::function.
    if (!wiring_.isUserAdmin)
        wiring_.isUserAdmin = [] { return IsUserAdmin(); };
    if (!wiring_.chooseConnection)
        wiring_.chooseConnection = [this] {
            // Captures this and reads wiring_.window, settings_ and dataFolder_ at call time, so a
            // copy of this object would still call back into the original.
            return chooseDatabaseConnection(wiring_.window, settings_, dialogs_, dataFolder_);
        };
}

bool SecurityCommands::SetupDatabase()
{
    // Closed first so the manager holds no tables on a connection that may be opened anew just
    // below.
    security_.closeDatabase();
    // Short-circuit: DatabaseConnected runs only when the Security connection is not already open;
    // if that also fails, the manager stays closed and false is returned.
    if (!dm_.isConnected(ConnectionRole::Security) && !dm_.DatabaseConnected(ConnectionRole::Security))
        return false;
    return security_.SetupDatabase(dm_.connection(ConnectionRole::Security), *dm_.dialect(ConnectionRole::Security));
}

LoginOutcome SecurityCommands::DoLogin(bool startup)
{
    bool loggedIn = false;
    if (security_.needsFirstAdministrator()) {
        TFirstAdminDialog dlg(security_, wiring_.window);
        // Only Accepted counts as logged in; any other result of exec, such as a reject, leaves
        // loggedIn false.
        loggedIn = dlg.exec() == QDialog::Accepted;
    } else {
        TLoginDialog dlg(security_, wiring_.window);
        loggedIn = dlg.exec() == QDialog::Accepted;
    }
    // At start a cancel returns before applyUser, so the status bar and the gate are not touched.
    if (!loggedIn && startup)
        return LoginOutcome::Cancelled; // the program ends; nothing else is set up
    // Also reached after a cancelled later log-in, so the user who is still logged in is shown and
    // their policies applied again.
    applyUser();
    return loggedIn ? LoginOutcome::LoggedIn : LoginOutcome::Cancelled;
}

void SecurityCommands::applyUser()
{
    if (wiring_.showUser)
        wiring_.showUser(security_.statusText());
    if (wiring_.gate)
        wiring_.gate->apply(security_.decision(wiring_.formName));
}

void SecurityCommands::advglwbtn_usersClick()
{
    // Users without the permission get no message; the command simply does nothing.
    if (!security_.holds(AdministratorPermission))
        return;
    TSecuritySettingsDialog dlg(security_, dialogs_, wiring_.window);
    dlg.exec();
    applyUser(); // the user's own name or permissions may have changed
}

void SecurityCommands::advglwbtn_chngpwClick()
{
    if (!security_.isLoggedIn())
        return;
    TChangePasswordDialog dlg(security_, wiring_.window);
    dlg.exec();
}

void SecurityCommands::advglwbtn_ownsettingsClick()
{
    // Not a start-up log-in: a cancel keeps the previous user, and applyUser still runs.
    DoLogin(false);
}

bool SecurityCommands::advglwbtn_dboptsClick()
{
    if (!wiring_.isUserAdmin()) {
        dialogs_.information(QStringLiteral("In order to connect to a different database, Kelvora 2012 has to be run "
                                            "as an administrator. "));
        return false;
    }
    try {
        // False when the dialog stored no connection; the manager's tables are then left open as
        // they were.
        if (!wiring_.chooseConnection())
            return false;
        // The main window's own connection moves to the new database; the data module keeps its connection
        // until the next start.
        security_.closeDatabase();
        // If reopening fails the manager stays closed and false is returned.
        if (!dm_.DatabaseConnected(ConnectionRole::Security))
            return false;
        security_.SetupDatabase(dm_.connection(ConnectionRole::Security), *dm_.dialect(ConnectionRole::Security));
        return true;
    } catch (const DbError &e) {
        // The database's own text follows the fixed prefix in the message.
        dialogs_.error(QStringLiteral("Database Error Creating Connection: ") + e.text());
    } catch (const std::exception &) {
        // any other failure is swallowed, as the command always did
    }
    return false;
}

void SecurityCommands::advglbtn_dbutilsClick()
{
    if (!security_.holds(AdministratorPermission))
        return;
    // A restore needs the database to itself: the security tables let go while the window is open.
    security_.closeDatabase();
    // The Security connection is dropped as well as the tables, so the utilities dialog runs with
    // neither held.
    dm_.Disconnect(ConnectionRole::Security);
    try {
        TDBUtilsForm dlg(dm_, dialogs_, wiring_.window);
        // Exceptions from the dialog are swallowed so that SetupDatabase below always runs and
        // reopens the tables.
        dlg.exec();
    } catch (const std::exception &) {
    }
    SetupDatabase();
}

void SecurityCommands::advglwbtn_primdataClick()
{
    // Guarded by a named permission, unlike the administrator-only commands above.
    if (!security_.holds(QStringLiteral("TestHeaderDataSetup")))
        return;
    try {
        TDBSetupForm dlg(dm_, dialogs_, wiring_.window);
        dlg.exec();
    } catch (const std::exception &) {
    }
}

} // namespace kv
