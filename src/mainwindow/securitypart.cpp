#include "mainwindow/securitypart.h"

#include "datastore/schema.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/policyeditor.h"
#include "mainwindow/securitydialogs.h"
#include "mainwindow/securitysettings.h"
#include "widgets/policygate.h"

#include <QAbstractButton>

namespace kv {

SecurityPart::SecurityPart(SecurityManager &security, Dialogs &dialogs) : security_(security), dialogs_(dialogs) {}

SecurityPart::~SecurityPart() = default;

void SecurityPart::wire(QWidget *window, std::function<TQorDataModule1 *()> dataModule,
                        std::function<void(const QString &)> showUser)
{
    window_ = window;
    gate_ = std::make_unique<PolicyGate>(window);
    dataModule_ = std::move(dataModule);
    showUser_ = std::move(showUser);
    // Nobody is logged in yet.
    gate_->apply(decision());
}

PolicyDecision SecurityPart::decision()
{
    PolicyDecision d = security_.decision(window_ ? window_->objectName() : MainFormName);
    // Without a login (no database reached, say) the connection command is the one way on: only the
    // machine's administrator check guards it then.
    if (!security_.isLoggedIn())
        d.keepUsable(QStringLiteral("advglwbtn_dbopts"));
    return d;
}

void SecurityPart::attach(Ttms_MainForm &window)
{
    Ttms_MainForm *w = &window;
    wire(w, [w] { return w->dataModule(); }, [w](const QString &text) { w->setStatusText(2, text); });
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

bool SecurityPart::DoLogin(bool startup)
{
    bool loggedIn = false;
    if (security_.needsFirstAdministrator()) {
        TFirstAdminDialog dlg(security_, window_);
        loggedIn = dlg.exec() == QDialog::Accepted;
    } else {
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
    return !gate_ || gate_->decision().allows(controlName);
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
    if (showUser_)
        showUser_(security_.statusText());
    if (gate_)
        gate_->apply(decision());
}

void SecurityPart::advglwbtn_usersClick()
{
    if (!security_.holds(AdministratorPermission))
        return;
    TSecuritySettingsDialog dlg(security_, dialogs_, window_);
    dlg.exec();
    applyUser(); // the user's own name or permissions may have changed
}

void SecurityPart::advglbtn_policyClick()
{
    if (!security_.holds(AdministratorPermission))
        return;
    TPolicyEditorDialog dlg(security_, dialogs_, window_ ? window_->objectName() : MainFormName, window_);
    dlg.exec();
    applyUser();
}

void SecurityPart::advglwbtn_chngpwClick()
{
    if (!security_.isLoggedIn())
        return;
    TChangePasswordDialog dlg(security_, window_);
    dlg.exec();
}

void SecurityPart::advglwbtn_ownsettingsClick()
{
    DoLogin(false);
}

} // namespace kv
