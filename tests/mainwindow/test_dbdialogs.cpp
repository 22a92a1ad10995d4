// The database connection, utilities and test-header set-up dialogs, driven as a user would (offscreen),
// against a SQLite file and the PostgreSQL server; a resolution-protocol responder on the loopback address
// stands in for SQL Server instances.
#include "core/reginisettings.h"
#include "core/useradmin.h"
#include "datastore/backup.h"
#include "datastore/schema.h"
#include "datastore/sqlexec.h"
#include "mainwindow/dbconnectdialog.h"
#include "mainwindow/dbsetupdialog.h"
#include "mainwindow/dbutilsdialog.h"

#include "asuser.h"
#include "guidriver.h"
#include "pgcluster.h"
#include "recordingdialogs.h"
#include "testdatabase.h"
#include "testenv.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QDirIterator>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkDatagram>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <functional>

using namespace kv;
using kvtest::child;
using kvtest::filesHolding;
using kvtest::whenModal;
using kvtest::refusedPostgres;

namespace {

// No broadcasts and no configured servers: only the loopback responder of a test may answer.
DbConnectOptions quiet()
{
    // A copy of the defaults with the broadcast targets and the server-configuration files
    // emptied.
    DbConnectOptions o;
    o.browseTargets.clear();
    o.freetdsFiles.clear();
    return o;
}

class ConnectDialogTest : public ::testing::Test {
protected:
    // Ends with a slash, so a file name can be appended to it directly.
    QString dataFolder() const { return env.dataDir() + QStringLiteral("/Qor/Kelvora2012/"); }

    kvtest::TempEnv env;
    kvtest::RecordingDialogs dialogs;
    RegIniSettings settings{dialogs};
    SharedState state;
};

TEST_F(ConnectDialogTest, SqliteChoiceIsTestedSavedAndUsedByTheDataModule)
{
    const QString file = env.path(QStringLiteral("lab/site.db"));
    // Installed before the call that opens the dialog; the callback then drives the dialog as the
    // user would.
    whenModal([&](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("SQL Server connection..."));
        auto *edit = child<QLineEdit>(w, "edtFile");
        EXPECT_EQ(edit->text(), dataFolder() + QStringLiteral("kelvora.db")); // nothing stored yet
        edit->setText(file);
        QSignalSpy tested(w, SIGNAL(connectionTested(bool)));
        child<QPushButton>(w, "TestConButton")->click();
        // The connection test runs in the background; OK is clicked only after its result arrives,
        // or after 30 s.
        ASSERT_TRUE(tested.wait(30000));
        child<QPushButton>(w, "btnOk")->click();
    });
    ASSERT_TRUE(chooseDatabaseConnection(nullptr, settings, dialogs, dataFolder(), quiet()));
    ConnectionDescription expected = ConnectionDescription::defaultSqlite(QString());
    expected.database = file;
    // Both the Test button and OK report success, and then comes the saved notice, followed by the
    // description text after a carriage return.
    EXPECT_EQ(dialogs.texts(),
              (QStringList{QStringLiteral("Connection successful!"), QStringLiteral("Connection successful!"),
                           QStringLiteral("New database connection is saved, restart Kelvora in order to start using new "
                                          "connection\r") + expected.toText()}));

    // The data module gets its connection through the settings lambda, so it connects to whatever
    // the dialog saved.
    TQorDataModule1 dm(state, dialogs, [this] { return settings.ReadConnection(); }, dataFolder(), QStringLiteral("t.sqlite"));
    ASSERT_TRUE(dm.DatabaseConnected());
    EXPECT_EQ(dm.connection().databaseName(), file);
    EXPECT_EQ(dm.dialect()->backend(), Backend::SQLite);
}

TEST_F(ConnectDialogTest, PostgresChoiceListsTheServersDatabasesAndKeepsThePasswordApart)
{
    if (!kvtest::backendAvailable(Backend::PostgreSQL))
        return;
    kvtest::TestDatabase target(Backend::PostgreSQL);
    const ConnectionDescription server = target.description();
    // The password holds ;, braces and !, and must survive being saved and passed on exactly as
    // typed.
    const QString password = QStringLiteral("Pw-7rX!q;{x}");
    kvtest::useGivableDatabaseGroup();
    whenModal([&](QWidget *w) {
        auto *dlg = qobject_cast<TOpenSQLServerForm *>(w);
        ASSERT_NE(dlg, nullptr);
        auto *backend = child<QComboBox>(w, "cboBackend");
        backend->setCurrentIndex(backend->findData(int(Backend::PostgreSQL)));
        child<QComboBox>(w, "cboServers")->setEditText(server.host);
        child<QSpinBox>(w, "spnPort")->setValue(server.port);
        // Integrated security is the default, and the password box is enabled only once the log-in
        // choice is made.
        EXPECT_TRUE(child<QRadioButton>(w, "rbIntegratedSecurity")->isChecked());
        EXPECT_FALSE(child<QLineEdit>(w, "ledPassword")->isEnabled());
        child<QRadioButton>(w, "rbLoginInfo")->setChecked(true);
        EXPECT_TRUE(child<QLineEdit>(w, "ledPassword")->isEnabled());
        child<QLineEdit>(w, "ledUserName")->setText(server.user);
        child<QLineEdit>(w, "ledPassword")->setText(password);

        QSignalSpy listed(dlg, &TOpenSQLServerForm::databasesListed);
        // Choosing the log-in read the list with the log-in as it was then.
        while (dlg->isBusy())
            ASSERT_TRUE(listed.wait(30000));
        const int before = listed.size();
        dlg->DatabasesOnServer();
        ASSERT_TRUE(listed.wait(30000));
        ASSERT_EQ(listed.size(), before + 1);
        ASSERT_TRUE(listed.last().at(0).toBool());
        auto *databases = child<QComboBox>(w, "cboDatabases");
        EXPECT_GE(databases->findText(QStringLiteral("postgres")), 0);
        // Template databases are left out of the list, and no database is chosen for the user.
        EXPECT_LT(databases->findText(QStringLiteral("template1")), 0);
        EXPECT_EQ(databases->currentIndex(), -1); // nothing chosen for the user
        databases->setCurrentIndex(databases->findText(server.database));
        ASSERT_GE(databases->currentIndex(), 0);
        child<QPushButton>(w, "btnOk")->click();
    });
    ASSERT_TRUE(chooseDatabaseConnection(nullptr, settings, dialogs, dataFolder(), quiet()));
    // Only the test run by OK is reported here, since the Test button is never pressed.
    EXPECT_EQ(dialogs.count(QStringLiteral("Connection successful!")), 1);

    // The password is in the secret file and nowhere else.
    QFile secret(connectionSecretPath());
    ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(secret.readAll()), password);
    // Readable by the lab's group, written by its owner alone.
    EXPECT_EQ(secret.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::ReadGroup);
    // The file's group is the lab group that useGivableDatabaseGroup set up.
    EXPECT_EQ(QFileInfo(secret).groupId(), uint(*groupId(kvtest::givableGroup())));
    // Every file under the test's root is searched for the password's bytes, and the secret file
    // alone holds them.
    EXPECT_EQ(filesHolding(env.root(), password.toUtf8()), QStringList{QFileInfo(connectionSecretPath()).fileName()});
    for (const auto &shown : dialogs.shown)
        EXPECT_FALSE(shown.text.contains(password));

    TQorDataModule1 dm(state, dialogs, [this] { return settings.ReadConnection(); }, dataFolder(), QStringLiteral("t.pg"));
    ASSERT_TRUE(dm.DatabaseConnected()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(scalar(dm.connection(), *dm.dialect(), QStringLiteral("SELECT current_database()")).value_or(QVariant()).toString(),
              server.database);
    EXPECT_EQ(scalar(dm.connection(), *dm.dialect(), QStringLiteral("SELECT current_user")).value_or(QVariant()).toString(),
              server.user);
}

TEST_F(ConnectDialogTest, MissingChoicesKeepTheDialogOpenAndCancelChangesNothing)
{
    // A PostgreSQL description with a database but no host.
    ConnectionDescription pg;
    pg.backend = Backend::PostgreSQL;
    pg.database = QStringLiteral("kelvora");
    TOpenSQLServerForm dlg(dialogs, dataFolder(), pg, quiet());
    dlg.show();
    auto *databases = child<QComboBox>(&dlg, "cboDatabases");
    EXPECT_EQ(databases->currentText(), QStringLiteral("kelvora"));
    // No server: leaving the server box lists nothing and keeps the list.
    dlg.DatabasesOnServer();
    EXPECT_FALSE(dlg.isBusy());
    EXPECT_EQ(databases->count(), 1);

    // OK and the Test button each warn once about the missing server, and the dialog stays open.
    child<QPushButton>(&dlg, "btnOk")->click();
    child<QPushButton>(&dlg, "TestConButton")->click();
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Select at least a Server and a Database!"),
                                            QStringLiteral("Select at least a Server and a Database!")}));
    EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Warning);
    EXPECT_TRUE(dlg.isVisible());
    dlg.close();

    dialogs.shown.clear();
    // Cancelling returns false, shows nothing and stores no connection.
    whenModal([](QWidget *w) { child<QPushButton>(w, "btnCancel")->click(); });
    EXPECT_FALSE(chooseDatabaseConnection(nullptr, settings, dialogs, dataFolder(), quiet()));
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_TRUE(settings.ReadConnection().description.isEmpty());
}

TEST_F(ConnectDialogTest, AFailedTestOnOkStillClosesWhenServerAndDatabaseAreSet)
{
    const ConnectionDescription pg = refusedPostgres();
    TOpenSQLServerForm dlg(dialogs, dataFolder(), pg, quiet());
    dlg.show();
    // OK runs the connection test first and is disabled until it ends; the failure is shown as an
    // error, yet the dialog is accepted with the description unchanged, since a server and a
    // database are both set.
    QSignalSpy tested(&dlg, &TOpenSQLServerForm::connectionTested);
    QSignalSpy accepted(&dlg, &QDialog::accepted);
    child<QPushButton>(&dlg, "btnOk")->click();
    EXPECT_FALSE(child<QPushButton>(&dlg, "btnOk")->isEnabled()); // while it connects
    ASSERT_TRUE(tested.wait(30000));
    EXPECT_FALSE(tested.at(0).at(0).toBool());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Error);
    EXPECT_EQ(accepted.size(), 1);
    EXPECT_EQ(dlg.chosen().description, pg);
}

TEST_F(ConnectDialogTest, TheStoredPasswordIsKeptUnlessAnotherIsTyped)
{
    const ConnectionDescription pg = refusedPostgres(); // the test on OK fails; the dialog still closes
    ASSERT_TRUE(settings.SaveConnection1(storedConnection(pg, QStringLiteral("s3cret"))));

    // The second case runs after the first has saved, so it replaces a password that was kept.
    struct Case {
        QString typed; // empty: the password box is left alone
        QString kept;
    };
    for (const Case &c : {Case{QString(), QStringLiteral("s3cret")}, Case{QStringLiteral("n3w"), QStringLiteral("n3w")}}) {
        whenModal([&](QWidget *w) {
            auto *password = child<QLineEdit>(w, "ledPassword");
            EXPECT_TRUE(password->text().isEmpty()); // never shown
            child<QComboBox>(w, "cboDatabases")->setEditText(QStringLiteral("kelvora"));
            if (!c.typed.isEmpty()) {
                // keyClicks sends real key events, so the dialog sees the password as typed rather
                // than merely set.
                password->setFocus();
                QTest::keyClicks(password, c.typed);
            }
            child<QPushButton>(w, "btnOk")->click();
        });
        ASSERT_TRUE(chooseDatabaseConnection(nullptr, settings, dialogs, dataFolder(), quiet()));
        EXPECT_EQ(settings.ReadConnection().secret, c.kept);
    }
}

// An administrator of the machine who cannot read the saved password (outside the lab's group) and saves the
// connection without typing it: the saved password stays, and the administrator is told why.
TEST_F(ConnectDialogTest, ASavedPasswordTheUserCannotReadIsNotRemovedBySavingWithoutOne)
{
    const ConnectionDescription pg = refusedPostgres(); // the test on OK fails; the dialog still closes
    ASSERT_TRUE(settings.SaveConnection1(storedConnection(pg, QStringLiteral("s3cret"))));
    const QString secret = connectionSecretPath();
    // The body runs as an ordinary user and reports each check through check(), collecting the
    // results in a bool.
    kvtest::expectAsOrdinaryUser(env.root(), [&] {
        using kvtest::check;
        // With an empty permission set the secret file cannot be read by the ordinary user.
        QFile::setPermissions(secret, QFileDevice::Permissions());
        whenModal([&](QWidget *w) {
            child<QComboBox>(w, "cboDatabases")->setEditText(QStringLiteral("kelvora"));
            child<QPushButton>(w, "btnOk")->click();
        });
        // Saving is refused, the message begins with the reason and the secret file's path, and
        // the file stays in place.
        bool ok = check(!chooseDatabaseConnection(nullptr, settings, dialogs, dataFolder(), quiet()), "not saved");
        ok &= check(dialogs.texts().last().startsWith(QStringLiteral("The connection was not saved: the saved database "
                                                                       "password cannot be read (") + secret),
                    "says why");
        ok &= check(QFile::exists(secret), "the saved password stays");
        return ok;
    });
    EXPECT_EQ(connectionSecret(), QStringLiteral("s3cret"));
}

TEST_F(ConnectDialogTest, APasswordServersDatabasesAreListedOnceItsLogInIsFilledIn)
{
    // Skipped when no server that asks for a password is available.
    kvtest::PasswordCluster cluster;
    if (!cluster.available())
        return;
    cluster.createDatabase(QStringLiteral("kelvora_site"));
    TOpenSQLServerForm dlg(dialogs, dataFolder(), ConnectionDescription::defaultSqlite(dataFolder()), quiet());
    dlg.show();
    // The window is made active so that focus moves produce the focus-out events that start
    // listings.
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    auto *backend = child<QComboBox>(&dlg, "cboBackend");
    auto *server = child<QComboBox>(&dlg, "cboServers");
    auto *port = child<QSpinBox>(&dlg, "spnPort");
    auto *login = child<QRadioButton>(&dlg, "rbLoginInfo");
    auto *user = child<QLineEdit>(&dlg, "ledUserName");
    auto *password = child<QLineEdit>(&dlg, "ledPassword");
    auto *databases = child<QComboBox>(&dlg, "cboDatabases");
    auto *status = child<QLabel>(&dlg, "lblStatus");
    backend->setCurrentIndex(backend->findData(int(Backend::PostgreSQL)));

    QSignalSpy listed(&dlg, &TOpenSQLServerForm::databasesListed);
    // Types into a field, then leaves it for the next one; answers whether that listed the databases.
    const auto fillAndLeave = [&](QWidget *field, const QString &text, QWidget *next) {
        field->setFocus();
        if (auto *edit = qobject_cast<QLineEdit *>(field))
            QTest::keyClicks(edit, text);
        else if (auto *spin = qobject_cast<QSpinBox *>(field))
            QTest::keyClicks(spin, text);
        const int before = listed.size();
        next->setFocus();
        if (!dlg.isBusy())
            return false;
        EXPECT_TRUE(listed.size() > before || listed.wait(30000));
        return true;
    };

    // The server box left before the rest: it is read at once and its failure is shown in an error box.
    ASSERT_TRUE(fillAndLeave(server->lineEdit(), QStringLiteral("127.0.0.1"), port));
    EXPECT_FALSE(listed.last().at(0).toBool());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Error);
    // The log-in below it: each change reads the list again, its failure said in the status line.
    port->selectAll();
    ASSERT_TRUE(fillAndLeave(port, QString::number(cluster.port()), login));
    EXPECT_FALSE(listed.last().at(0).toBool());
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("The databases cannot be read: "))) << qPrintable(status->text());
    EXPECT_TRUE(status->text().contains(QStringLiteral("password"))) << qPrintable(status->text());
    // A real click near the radio's left edge, so focus moves as well; checking it starts another
    // listing.
    QTest::mouseClick(login, Qt::LeftButton, {}, QPoint(5, login->height() / 2));
    ASSERT_TRUE(login->isChecked());
    ASSERT_TRUE(listed.wait(30000));
    ASSERT_TRUE(fillAndLeave(user, cluster.user(), password));
    // A user without a password still fails, and the list stays empty.
    EXPECT_FALSE(listed.last().at(0).toBool());
    EXPECT_EQ(databases->count(), 0);
    // Once the password is filled in the listing succeeds, kelvora_site appears, and the status
    // line clears; the log-in failures added no box.
    ASSERT_TRUE(fillAndLeave(password, cluster.password(), child<QPushButton>(&dlg, "TestConButton")));
    ASSERT_TRUE(listed.last().at(0).toBool()) << qPrintable(status->text());
    EXPECT_GE(databases->findText(QStringLiteral("kelvora_site")), 0);
    EXPECT_TRUE(status->text().isEmpty());
    EXPECT_EQ(dialogs.shown.size(), 1); // the log-in's failures raised no box

    // Passing through a field without changing it reads nothing again.
    const int listings = listed.size();
    password->setFocus();
    user->setFocus();
    port->setFocus();
    login->setFocus();
    EXPECT_FALSE(dlg.isBusy());
    EXPECT_EQ(listed.size(), listings);
    databases->setCurrentIndex(databases->findText(QStringLiteral("kelvora_site")));
    // chosen() gives the description and the password separately.
    EXPECT_EQ(dlg.chosen().description, cluster.description(QStringLiteral("kelvora_site")));
    EXPECT_EQ(dlg.chosen().password, cluster.password());
}

TEST_F(ConnectDialogTest, SqlServerInstancesFillTheServerListInTheBackground)
{
    // A UDP responder on loopback that replies only to a datagram consisting of the single byte 3.
    // Its reply is byte 5, then the text length as two bytes (low byte first), then the text
    // listing two instances.
    QUdpSocket responder;
    ASSERT_TRUE(responder.bind(QHostAddress::LocalHost, 0));
    QObject::connect(&responder, &QUdpSocket::readyRead, [&] {
        while (responder.hasPendingDatagrams()) {
            const QNetworkDatagram d = responder.receiveDatagram();
            if (d.data() != QByteArray(1, '\x03'))
                continue;
            const QByteArray text = "ServerName;LABSRV;InstanceName;SQLEXPRESS;IsClustered;No;Version;15.0.2000.5;tcp;49172;;"
                                    "ServerName;LABSRV;InstanceName;MSSQLSERVER;IsClustered;No;Version;15.0.2000.5;tcp;1433;;";
            QByteArray r(1, '\x05');
            r.append(char(text.size() & 0xff)).append(char(text.size() >> 8)).append(text);
            responder.writeDatagram(d.makeReply(r));
        }
    });
    const QString conf = env.path(QStringLiteral("freetds.conf"));
    {
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[global]\n tds version = auto\n[QaLab]\n host = 127.0.0.1\n port = 1533\n");
    }
    DbConnectOptions options;
    // Only the responder is browsed, and the 60 s window leaves it plenty of time to answer.
    options.browseTargets = {{QHostAddress::LocalHost, responder.localPort(), false}};
    options.browseWindowMs = 60000;
    options.freetdsFiles = {conf};
    ConnectionDescription sqlServer;
    sqlServer.backend = Backend::SQLServer;
    sqlServer.host = QStringLiteral("typed\\BYHAND");
    TOpenSQLServerForm dlg(dialogs, dataFolder(), sqlServer, options);
    auto *servers = child<QComboBox>(&dlg, "cboServers");
    // The configured server is listed at once; the loop waits up to 500 × 10 ms for both browsed
    // instances to arrive.
    EXPECT_EQ(servers->count(), 1); // the configured server is there at once
    for (int i = 0; i < 500 && servers->count() < 3; ++i)
        QTest::qWait(10);
    ASSERT_EQ(servers->count(), 3);
    // A named instance shows as host\instance and the default instance as the bare host; both come
    // before the configured server, and the typed host stays as the current text.
    EXPECT_EQ(servers->itemText(0), QStringLiteral("LABSRV\\SQLEXPRESS"));
    EXPECT_EQ(servers->itemText(1), QStringLiteral("LABSRV"));
    EXPECT_EQ(servers->itemText(2), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(servers->currentText(), QStringLiteral("typed\\BYHAND")); // what was typed stays

    // Picking the configured server brings its port.
    QSignalSpy listed(&dlg, &TOpenSQLServerForm::databasesListed);
    // Activating the configured entry brings in its port and starts a listing, which fails because
    // nothing listens on 1533.
    emit servers->activated(2);
    EXPECT_EQ(child<QSpinBox>(&dlg, "spnPort")->value(), 1533);
    ASSERT_TRUE(listed.wait(60000)); // nothing answers there
    EXPECT_FALSE(listed.at(0).at(0).toBool());

    // Another back end does not offer SQL Server instances.
    auto *backend = child<QComboBox>(&dlg, "cboBackend");
    backend->setCurrentIndex(backend->findData(int(Backend::PostgreSQL)));
    // Switching to PostgreSQL empties the server list.
    EXPECT_EQ(servers->count(), 0);
}

// ---- the utilities dialog ----

TEST(DbUtilsDialogTest, BackupAndRestoreRunWithProgressWhileTheDialogStaysOpen)
{
    kvtest::TempEnv env;
    kvtest::TestDatabase tdb(Backend::SQLite);
    execSql(tdb.db(), tdb.dialect(), QStringLiteral("INSERT INTO qor_products (name) VALUES ('Alpha')"));
    kvtest::RecordingDialogs dialogs;
    SharedState state;
    const QString text = tdb.description().toText();
    TQorDataModule1 dm(state, dialogs, [text] { return StoredConnection{text, {}}; }, QString(), tdb.uniqueName(QStringLiteral("dm")));
    ASSERT_TRUE(dm.DatabaseConnected());

    TDBUtilsForm dlg(dm, dialogs);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Kelvora 2012 Database Utilities"));
    // The first row holds the database's name and the second the schema version; Restore stays
    // disabled until a backup is selected.
    auto *info = child<QTableWidget>(&dlg, "ValueListEditor1");
    EXPECT_EQ(info->item(0, 0)->text(), QStringLiteral("Database Name"));
    EXPECT_EQ(info->item(0, 1)->text(), QStringLiteral("test.db"));
    EXPECT_EQ(info->item(1, 1)->text(), DbVersion);
    auto *name = child<QLineEdit>(&dlg, "BackupName");
    auto *create = child<QPushButton>(&dlg, "AdvSthBtnBackup");
    auto *restore = child<QPushButton>(&dlg, "BttnRestore");
    auto *list = child<QListWidget>(&dlg, "FlLstBoxBackupList");
    auto *bar = child<QProgressBar>(&dlg, "RestoreProgressBar");
    EXPECT_FALSE(restore->isEnabled());

    // "abc" is refused with the naming rule before any backup starts.
    name->setText(QStringLiteral("abc"));
    create->click();
    EXPECT_EQ(dialogs.texts(), QStringList{BackupNameRule});

    QSignalSpy progress(&dlg.utilities(), &DbUtilities::progress);
    QSignalSpy finished(&dlg.utilities(), &DbUtilities::finished);
    name->setText(QStringLiteral("before change"));
    create->click();
    // While the backup runs, Create and OK are disabled and the close box does not close the
    // dialog.
    EXPECT_FALSE(create->isEnabled());
    EXPECT_FALSE(child<QPushButton>(&dlg, "ok_btn")->isEnabled());
    dlg.reject(); // the close box while it runs
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_TRUE(finished.wait(60000));
    // Success comes with more than one progress step; afterwards the name is cleared, the bar is
    // back at 0, and the list shows the name with .bak appended.
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_GT(progress.size(), 1);
    EXPECT_TRUE(create->isEnabled());
    EXPECT_TRUE(name->text().isEmpty());
    EXPECT_EQ(bar->value(), 0);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("before change.bak"));

    // The data is changed after the backup so that the restore's effect can be seen.
    execSql(tdb.db(), tdb.dialect(), QStringLiteral("UPDATE qor_products SET name = 'Changed'"));
    list->item(0)->setSelected(true);
    emit list->itemClicked(list->item(0));
    ASSERT_TRUE(restore->isEnabled());
    dialogs.shown.clear();
    // The restore's confirmation is answered Yes; once it succeeds, the backed-up value is back
    // and the data module has been disconnected.
    dialogs.answers = {MsgButton::Yes};
    restore->click();
    EXPECT_FALSE(restore->isEnabled());
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(finished.at(1).at(0).toBool());
    EXPECT_EQ(dialogs.texts().last(),
              QStringLiteral("Data base is restored successfully. Please restart Kelvora to ensure correct operations."));
    EXPECT_EQ(scalar(tdb.db(), tdb.dialect(), QStringLiteral("SELECT name FROM qor_products")).value_or(QVariant()).toString(),
              QStringLiteral("Alpha"));
    EXPECT_FALSE(dm.isConnected());

    // Another backup folder.
    const QString other = env.path(QStringLiteral("elsewhere"));
    QDir().mkpath(other);
    // The chooser starts from the current backup folder; the new folder is shown with a trailing
    // slash and holds no backups, so the list empties.
    dlg.setFolderChooser([&](QWidget *, const QString &start) {
        EXPECT_EQ(start, dlg.utilities().backupFolder());
        return other;
    });
    child<QPushButton>(&dlg, "AdvSmthBttnBckUp")->click();
    EXPECT_EQ(child<QLineEdit>(&dlg, "EditBckUpPath")->text(), other + QLatin1Char('/'));
    EXPECT_EQ(list->count(), 0);
    child<QPushButton>(&dlg, "ok_btn")->click();
    EXPECT_FALSE(dlg.isVisible());
}

// ---- the test-header set-up dialog ----

class DbSetupDialogTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // When the backend is unavailable, SetUp returns before creating the database or the data
        // module.
        if (!kvtest::backendAvailable(GetParam()))
            return;
        tdb = std::make_unique<kvtest::TestDatabase>(GetParam());
        execSql(tdb->db(), tdb->dialect(), QStringLiteral("INSERT INTO qor_products (name) VALUES ('Alpha'), ('Beta')"));
        const QString text = tdb->description().toText();
        dm = std::make_unique<TQorDataModule1>(state, dialogs, [text] { return StoredConnection{text, {}}; }, QString(),
                                               tdb->uniqueName(QStringLiteral("dm")));
        ASSERT_TRUE(dm->DatabaseConnected());
    }
    // The data module is dropped in TearDown, before the fixture's members are destroyed.
    void TearDown() override { dm.reset(); }

    // The first value the query returns, or an empty QVariant when there is none.
    QVariant one(const QString &sql) const { return scalar(tdb->db(), tdb->dialect(), sql).value_or(QVariant()); }

    std::unique_ptr<kvtest::TestDatabase> tdb;
    SharedState state;
    kvtest::RecordingDialogs dialogs;
    std::unique_ptr<TQorDataModule1> dm;
};

TEST_P(DbSetupDialogTest, ListEntriesAreWrittenWhenTheGridLeavesTheRow)
{
    TDBSetupForm dlg(*dm, dialogs);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("   Test Header Data Setup"));
    auto *lists = child<QComboBox>(&dlg, "cb_tables");
    EXPECT_EQ(lists->currentText(), QStringLiteral("Products/System"));
    LookupListModel *m = dlg.model();
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->index(0, 1).data().toString(), QStringLiteral("Alpha"));
    auto *grid = child<QTableView>(&dlg, "DBGrid1");

    // Insert adds a third row and moves the grid to it; the name is written to the table only once
    // navFirst moves off that row and the events are processed, and the row then gets an id above
    // 0.
    child<QPushButton>(&dlg, "navInsert")->click();
    ASSERT_EQ(m->rowCount(), 3);
    EXPECT_EQ(grid->currentIndex().row(), 2);
    ASSERT_TRUE(m->setData(m->index(2, 1), QStringLiteral("Gamma")));
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM qor_products")).toInt(), 2); // not yet: the row is still in hand
    child<QPushButton>(&dlg, "navFirst")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM qor_products WHERE name = 'Gamma'")).toInt(), 1);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_GT(m->index(2, 0).data().toInt(), 0);

    // A new row left empty is dropped.
    child<QPushButton>(&dlg, "navInsert")->click();
    child<QPushButton>(&dlg, "navFirst")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(m->rowCount(), 3);
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM qor_products")).toInt(), 3);

    // An edit is written when the list changes; the other list is shown.
    ASSERT_TRUE(m->setData(m->index(0, 1), QStringLiteral("Alpha 2")));
    // Changing lists writes the pending edit first, then loads the fluid types, which are empty
    // here.
    lists->setCurrentIndex(2);
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM qor_products WHERE name = 'Alpha 2'")).toInt(), 1);
    // Compared through the dialect's tableName, since the model holds the backend's form of the
    // name.
    EXPECT_EQ(m->tableName(), tdb->dialect().tableName(QStringLiteral("qor_fluidtypes")));
    EXPECT_EQ(m->rowCount(), 0);

    // A list whose table is missing.
    execSql(tdb->db(), tdb->dialect(), QStringLiteral("DROP TABLE qor_chemtypes"));
    // Selecting a list whose table has been dropped shows exactly one database error and leaves
    // the model empty.
    lists->setCurrentIndex(3);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].startsWith(QStringLiteral("Header Info Database Error: ")));
    EXPECT_EQ(m->rowCount(), 0);
    EXPECT_TRUE(dialogs.shown.size() == 1);
}

TEST_P(DbSetupDialogTest, CompanyInformationIsStoredOnlyWhenChanged)
{
    {
        TDBSetupForm dlg(*dm, dialogs);
        dlg.show();
        // Saving with no address field changed warns, yet the dialog still closes as Accepted.
        child<QPushButton>(&dlg, "DBAdvGlowButton1")->click();
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("None of address fields were changed.")});
        EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Warning);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    dialogs.shown.clear();
    {
        TDBSetupForm dlg(*dm, dialogs);
        dlg.show();
        // Changing one field and saving stores it; the stored value is compared trimmed, and a new
        // dialog reads it back into the field.
        child<QLineEdit>(&dlg, "DBAdvEdit2")->setText(QStringLiteral("1 Main St"));
        child<QPushButton>(&dlg, "DBAdvGlowButton1")->click();
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Address was updated.")});
        EXPECT_FALSE(dlg.isVisible());
    }
    EXPECT_EQ(one(QStringLiteral("SELECT address1 FROM qor_companyinfo")).toString().trimmed(), QStringLiteral("1 Main St"));
    TDBSetupForm again(*dm, dialogs);
    EXPECT_EQ(child<QLineEdit>(&again, "DBAdvEdit2")->text(), QStringLiteral("1 Main St"));
    EXPECT_EQ(child<QLineEdit>(&again, "DBAdvEdit1")->maxLength(), 40);
}

// Test names come from backendName, one instantiation for each backend.
INSTANTIATE_TEST_SUITE_P(Backends, DbSetupDialogTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const ::testing::TestParamInfo<Backend> &i) { return kvtest::backendName(i.param); });

} // namespace
