#pragma once
// The site's database connection dialog: back end, server, database and log-in, with a connection test.
// Its result is a connection description and, apart from it, the password of a password log-in.
#include "core/dialogs.h"
#include "datastore/backgroundtask.h"
#include "datastore/dbconnect.h"
#include "datastore/sqlbrowser.h"

#include <QDialog>

#include <memory>
#include <optional>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kv {

class RegIniSettings;

struct ChosenConnection {
    ConnectionDescription description;
    QString password;
};

struct DbConnectOptions {
    // Where the SQL Server instance search asks: the broadcast addresses of this computer's networks.
    QList<SsrpTarget> browseTargets = ssrpBroadcastTargets();
    // How long replies are awaited.
    int browseWindowMs = 3000;
    // The FreeTDS configuration files whose servers are offered.
    QStringList freetdsFiles = freetdsConfFiles();
};

class TOpenSQLServerForm : public QDialog {
    Q_OBJECT
public:
    using Options = DbConnectOptions;

    // initial: the choices shown at first (the current connection; its password is never shown). The SQL
    // Server instance search starts at once and fills the server list in the background.
    TOpenSQLServerForm(Dialogs &dialogs, const QString &dataFolder, const ConnectionDescription &initial, Options options,
                    QWidget *parent = nullptr);
    ~TOpenSQLServerForm() override;

    // Shows the dialog modally: the choice when it closed with OK, nothing on Cancel.
    // storedPassword: the current connection's password, kept (never shown) unless the user types another.
    static std::optional<ChosenConnection> Execute(Dialogs &dialogs, const QString &dataFolder,
                                                   const ConnectionDescription &initial, QWidget *parent = nullptr,
                                                   Options options = {}, const QString &storedPassword = {});

    // Keeps the current password for as long as the password box is not edited, so changing only the port
    // or the database does not throw the stored password away.
    void keepStoredPassword(const QString &password);

    // The controls' choices (read anew at each call).
    TSQLConnection GetConnStr() const;
    ChosenConnection chosen() const;

    // Lists the databases of the server in the server box (not for SQLite, nothing with the box empty), in
    // the background; databasesListed follows. A failure is shown in an error box.
    void DatabasesOnServer();
    // A log-in field (port, user, password, authentication) was left: with a server given and other log-in
    // choices than the last listing's, the databases are listed again, a failure said in the status line
    // (a password server answers only once the whole log-in is filled in).
    void loginLeft();
    bool isBusy() const;

    void done(int r) override;

signals:
    void databasesListed(bool ok);
    void connectionTested(bool ok);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void backendChanged();
    void loginChanged();
    // Offers the SQL Server servers configured for FreeTDS and starts the search for instances.
    void ListAvailableSQLServers();
    void fillServerList();
    void addInstance(const QString &name);
    void listDatabases(bool quietFailure);
    void testConnection(bool thenClose);
    void setWorking(const QString &text);

    Dialogs &dialogs_;
    QString dataFolder_;
    BackgroundTask listTask_;
    BackgroundTask testTask_;
    SqlServerBrowser browser_;
    QStringList instances_;               // SQL Server instances found so far
    QStringList freetdsFiles_;
    QList<FreeTdsServer> freetdsServers_; // SQL Server servers configured for FreeTDS
    QString wantedDatabase_;              // selected once the list holds it
    std::shared_ptr<QStringList> listed_; // the last listing's databases
    QString listedWith_;                  // the choices of the last listing (server and log-in)
    bool quietListing_ = false;           // the running listing says its failure in the status line
    bool relist_ = false;                 // the log-in changed while a listing ran
    bool closeAfterTest_ = false;         // OK: the dialog closes once the test has ended
    bool closing_ = false;
    QString storedPassword_;

    QFormLayout *form_ = nullptr;
    QComboBox *cboBackend = nullptr;
    QLineEdit *edtFile = nullptr;
    QPushButton *btnBrowse = nullptr;
    QComboBox *cboServers = nullptr;
    QSpinBox *spnPort = nullptr;
    QComboBox *cboDatabases = nullptr;
    QRadioButton *rbIntegratedSecurity = nullptr;
    QRadioButton *rbLoginInfo = nullptr;
    QLineEdit *ledUserName = nullptr;
    QLineEdit *ledPassword = nullptr;
    QPushButton *TestConButton = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QLabel *lblStatus = nullptr;
    QWidget *fileRow_ = nullptr;
    QWidget *loginBox_ = nullptr;
};

// The database command's work once the user may change the site's connection: runs the dialog starting
// from the stored connection and, on OK, stores the choice machine-wide (the description, and the password
// in its owner-only file) and says so. True when a new connection was stored.
bool chooseDatabaseConnection(QWidget *parent, RegIniSettings &settings, Dialogs &dialogs, const QString &dataFolder,
                              DbConnectOptions options = {});

} // namespace kv
