#include "mainwindow/securitypart.h"

#include "core/useradmin.h"
#include "datastore/schema.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/policyeditor.h"
#include "mainwindow/securitydialogs.h"
#include "mainwindow/securitysettings.h"
#include "widgets/policygate.h"

#include <QAbstractButton>
#include <QDialog>

namespace kv {

SecurityPart::SecurityPart(SecurityManager &security, Dialogs &dialogs) : security_(security), dialogs_(dialogs) {}

SecurityPart::~SecurityPart() = default;

void SecurityPart::wire(QWidget *window, std::function<TQorDataModule1 *()> dataModule,
                        std::function<void(const QString &)> showUser, std::function<bool()> isMachineAdmin)
{
    window_ = window;
    gate_ = std::make_unique<PolicyGate>(window);
    dataModule_ = std::move(dataModule);
    showUser_ = std::move(showUser);
    isMachineAdmin_ = std::move(isMachineAdmin);
    // Nobody is logged in yet.
    gate_->apply(decision());
}

PolicyDecision SecurityPart::decision()
{
    return withKeptControls(security_.decision(formName()));
}

QString SecurityPart::formName() const
{
    return window_ ? window_->objectName() : MainFormName;
}

PolicyDecision SecurityPart::withKeptControls(PolicyDecision d) const
{
    // Without a login (no database reached, say) the connection command is the one way on: only the
    // machine's administrator check guards it then.
    if (!security_.isLoggedIn())
        d.keepUsable(QStringLiteral("advglwbtn_dbopts"));
    return d;
}

void SecurityPart::attach(Ttms_MainForm &window)
{
    Ttms_MainForm *w = &window;
    wire(w, [w] { return w->dataModule(); }, [w](const QString &text) { w->setStatusText(2, text); },
         [w] { return w->isMachineAdmin(); });
    userApplied = [w] { w->policiesApplied(); };
    auto connectCommand = [w](const char *name, std::function<void()> run) {
        if (QAbstractButton *b = w->command(QLatin1String(name)))
            QObject::connect(b, &QAbstractButton::clicked, w, std::move(run));
    };
    connectCommand("advglwbtn_users", [this] { advglwbtn_usersClick(); });
    connectCommand("advglbtn_policy", [this] { advglbtn_policyClick(); });
    connectCommand("advglwbtn_chngpw", [this] { advglwbtn_chngpwClick(); });
    connectCommand("advglwbtn_ownsettings", [this] { advglwbtn_ownsettingsClick(); });
}

void SecurityPart::SetupDatabase()
{
    security_.closeDatabase();
    TQorDataModule1 *dm = dataModule_ ? dataModule_() : nullptr;
    if (!dm)
        return;
    if (!dm->isConnected(ConnectionRole::Security) && !dm->DatabaseConnected(ConnectionRole::Security))
        return;
    security_.SetupDatabase(dm->connection(ConnectionRole::Security), *dm->dialect(ConnectionRole::Security));
}

bool SecurityPart::reachable(bool needed)
{
    TQorDataModule1 *dm = dataModule_ ? dataModule_() : nullptr;
    if (!dm || !security_.isOpen())
        return true; // nothing open to check; the manager says what it lacks
    QString why;
    if (dm->reachable(checkedOn_, &why) || !needed)
        return true;
    dialogs_.error(QStringLiteral("Security Database Error: ") + why);
    return false;
}

bool SecurityPart::DoLogin(bool startup)
{
    if (!startup && !reachable(true))
        return false;
    bool loggedIn = false;
    bool askLogin = true;
    auto createAdministrator = [&](TFirstAdminDialog::Mode mode) {
        TFirstAdminDialog dlg(security_, mode, window_);
        const int result = dlg.exec();
        loggedIn = result == QDialog::Accepted;
        // Another workstation was quicker: its accounts log in here.
        askLogin = result == TFirstAdminDialog::Overtaken;
    };
    if (security_.needsFirstAdministrator()) {
        createAdministrator(TFirstAdminDialog::FirstUser);
    } else if (const bool takeover = security_.needsTakeover(); takeover && isMachineAdmin_ && isMachineAdmin_()) {
        createAdministrator(TFirstAdminDialog::Takeover);
    } else if (takeover) {
        dialogs_.information(takeoverNeededText(adminGroupName()));
    }
    if (askLogin) {
        TLoginDialog dlg(security_, window_);
        loggedIn = dlg.exec() == QDialog::Accepted;
    }
    if (!loggedIn && startup)
        return false; // the program ends; nothing else is set up
    applyUser();
    return loggedIn;
}

void SecurityPart::closeSecurityTables()
{
    security_.closeDatabase();
}

bool SecurityPart::allows(const QString &controlName) const
{
    return !gate_ || gate_->withheld(controlName).isEmpty();
}

bool SecurityPart::permits(const QString &controlName)
{
    // The window's own connection may be stale (the server restarted since it was last used): opened again
    // here, the command works on its first try. Nobody logged in needs no database to be refused or let
    // through (the connection command is then the way on).
    if (!reachable(security_.isLoggedIn()))
        return false;
    // One statement: the account, its rights and the policies as they stand now.
    SecurityManager::AccountCheck now = security_.checkRights(formName());
    const AccountStanding standing = now.standing;
    if (standing == AccountStanding::Unknown)
        return false; // shown
    apply(withKeptControls(std::move(now.decision)), false); // on the ribbon too
    if (standing == AccountStanding::Ended)
        return false; // shown, with a request to log in again
    const QStringList missing = gate_ ? gate_->withheld(controlName) : QStringList();
    if (standing == AccountStanding::NobodyLoggedIn) {
        if (!controlName.isEmpty() && missing.isEmpty())
            return true; // no policy governs it (or it is kept usable without a log-in)
        dialogs_.error(NoLoginText);
        return false;
    }
    if (missing.isEmpty())
        return true;
    QStringList quoted;
    for (const QString &p : missing)
        quoted << QLatin1Char('"') + p + QLatin1Char('"');
    dialogs_.information(QStringLiteral("User %1 may not use \"%2\": that needs the permission %3.")
                             .arg(security_.currentUser(), caption(controlName), quoted.join(QStringLiteral(", "))));
    return false;
}

bool SecurityPart::permitsOn(ConnectionRole role, const QString &controlName)
{
    TQorDataModule1 *dm = dataModule_ ? dataModule_() : nullptr;
    if (!dm || !dm->isConnected(role) || !dm->dialect(role)) {
        // The tables on their own connection, for this check only.
        SetupDatabase();
        const bool ok = permits(controlName);
        closeSecurityTables();
        if (dm)
            dm->Disconnect(ConnectionRole::Security);
        return ok;
    }
    security_.useTables(dm->connection(role), *dm->dialect(role));
    checkedOn_ = role;
    const bool ok = permits(controlName);
    checkedOn_ = ConnectionRole::Security;
    security_.closeDatabase();
    return ok;
}

QString SecurityPart::caption(const QString &controlName) const
{
    for (QObject *o = gate_ ? gate_->find(controlName) : nullptr; o && o != window_; o = o->parent()) {
        if (auto *b = qobject_cast<QAbstractButton *>(o); b && !b->text().isEmpty())
            return b->text().remove(QLatin1Char('&'));
        if (auto *w = qobject_cast<QWidget *>(o); w && !w->windowTitle().isEmpty())
            return w->windowTitle(); // a tool bar's or the tool panel's caption
    }
    return controlName;
}

void SecurityPart::setControlEnabled(QWidget *control, bool enabled)
{
    if (gate_)
        gate_->setEnabled(control, enabled);
    else if (control)
        control->setEnabled(enabled);
}

void SecurityPart::applyUser()
{
    apply(decision(), true);
}

void SecurityPart::apply(const PolicyDecision &d, bool always)
{
    if (showUser_)
        showUser_(security_.statusText());
    // The same decision again changes no control: the window's controls are gone over only when it changed.
    if (!always && gate_ && gate_->decision() == d)
        return;
    if (gate_)
        gate_->apply(d);
    if (userApplied)
        userApplied();
}

void SecurityPart::runGuarded(QDialog &dialog, const QString &controlName)
{
    security_.setChangeCheck(closeOnRefusal(&dialog, [this, controlName] { return permits(controlName); }));
    dialog.exec();
    security_.setChangeCheck({});
    applyUser(); // the user's own name or permissions may have changed
}

void SecurityPart::advglwbtn_usersClick()
{
    const QString control = QStringLiteral("advglwbtn_users");
    if (!permits(control))
        return;
    TSecuritySettingsDialog dlg(security_, dialogs_, window_);
    runGuarded(dlg, control);
}

void SecurityPart::advglbtn_policyClick()
{
    const QString control = QStringLiteral("advglbtn_policy");
    if (!permits(control))
        return;
    TPolicyEditorDialog dlg(security_, dialogs_, window_ ? window_->objectName() : MainFormName, window_);
    runGuarded(dlg, control);
}

void SecurityPart::advglwbtn_chngpwClick()
{
    if (!security_.isLoggedIn() || !permits(QStringLiteral("advglwbtn_chngpw")))
        return;
    TChangePasswordDialog dlg(security_, window_);
    dlg.exec();
}

void SecurityPart::advglwbtn_ownsettingsClick()
{
    DoLogin(false);
}

} // namespace kv
