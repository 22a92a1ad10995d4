/*
 * Implements the database connection dialog and the command that stores its result. The
 * constructor builds a form whose rows are shown or hidden by the chosen back end, fills it from
 * the initial description, wires the fields and starts the network search for SQL Server
 * instances. Listing the databases and testing the connection each run on their own
 * BackgroundTask, and the finished handlers update the status line, the database list and the
 * buttons. GetConnStr reads the controls anew at each call, so a listing, a test and the final
 * choice each see the controls as they stand at that moment. chooseDatabaseConnection wraps the
 * modal dialog with reading and saving the stored connection.
 */
#include "mainwindow/dbconnectdialog.h"

#include "core/reginisettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace kv {

TOpenSQLServerForm::TOpenSQLServerForm(Dialogs &dialogs, const QString &dataFolder, const ConnectionDescription &initial,
                                       Options options, QWidget *parent)
    : QDialog(parent), dialogs_(dialogs), dataFolder_(dataFolder), browser_(options.browseTargets, options.browseWindowMs),
      freetdsFiles_(options.freetdsFiles)
{
    setWindowTitle(QStringLiteral("SQL Server connection..."));
    auto *tabs = new QTabWidget(this);
    auto *page = new QWidget;
    tabs->addTab(page, QStringLiteral("Connection properties"));
    form_ = new QFormLayout(page);

    cboBackend = new QComboBox;
    cboBackend->setObjectName(QStringLiteral("cboBackend"));
    for (Backend b : {Backend::SQLite, Backend::PostgreSQL, Backend::SQLServer})
        cboBackend->addItem(backendTitle(b), int(b));
    form_->addRow(QStringLiteral("Database type"), cboBackend);

    fileRow_ = new QWidget;
    auto *fileLayout = new QHBoxLayout(fileRow_);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    edtFile = new QLineEdit;
    edtFile->setObjectName(QStringLiteral("edtFile"));
    btnBrowse = new QPushButton(QStringLiteral("Browse..."));
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    fileLayout->addWidget(edtFile);
    fileLayout->addWidget(btnBrowse);
    form_->addRow(QStringLiteral("Database file"), fileRow_);

    cboServers = new QComboBox;
    cboServers->setObjectName(QStringLiteral("cboServers"));
    cboServers->setEditable(true);
    cboServers->setInsertPolicy(QComboBox::NoInsert);
    form_->addRow(QStringLiteral("Server name (pick from the list or enter manually)"), cboServers);

    spnPort = new QSpinBox;
    spnPort->setObjectName(QStringLiteral("spnPort"));
    spnPort->setRange(0, 65535);
    spnPort->setSpecialValueText(QStringLiteral("default"));
    form_->addRow(QStringLiteral("Port"), spnPort);

    cboDatabases = new QComboBox;
    cboDatabases->setObjectName(QStringLiteral("cboDatabases"));
    form_->addRow(QStringLiteral("Database name"), cboDatabases);

    auto *login = new QGroupBox(QStringLiteral("Login info"));
    loginBox_ = login;
    auto *loginLayout = new QVBoxLayout(login);
    rbIntegratedSecurity = new QRadioButton(QStringLiteral("Use Windows integrated security"));
    rbIntegratedSecurity->setObjectName(QStringLiteral("rbIntegratedSecurity"));
    rbLoginInfo = new QRadioButton(QStringLiteral("Use a specific user name and password"));
    rbLoginInfo->setObjectName(QStringLiteral("rbLoginInfo"));
    ledUserName = new QLineEdit;
    ledUserName->setObjectName(QStringLiteral("ledUserName"));
    ledPassword = new QLineEdit;
    ledPassword->setObjectName(QStringLiteral("ledPassword"));
    ledPassword->setEchoMode(QLineEdit::Password);
    auto *credentials = new QFormLayout;
    credentials->addRow(QStringLiteral("User name"), ledUserName);
    credentials->addRow(QStringLiteral("Password"), ledPassword);
    loginLayout->addWidget(rbIntegratedSecurity);
    loginLayout->addWidget(rbLoginInfo);
    loginLayout->addLayout(credentials);
    form_->addRow(login);

    TestConButton = new QPushButton(QStringLiteral("Test connection"));
    TestConButton->setObjectName(QStringLiteral("TestConButton"));
    form_->addRow(TestConButton);
    lblStatus = new QLabel;
    lblStatus->setObjectName(QStringLiteral("lblStatus"));

    form_->addRow(lblStatus);

    auto *buttons = new QDialogButtonBox;
    btnOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);

    // The initial choices.
    const TSQLConnection c = TSQLConnection::fromDescription(initial);
    cboBackend->setCurrentIndex(cboBackend->findData(int(c.backend)));
    if (c.backend == Backend::SQLite) {
        // A SQLite connection without a file name starts at the default database path in the data
        // folder.
        edtFile->setText(c.DatabaseName.isEmpty() ? defaultDatabasePath(dataFolder) : c.DatabaseName);
    } else {
        // For a server, the stored database is shown as the only item until a listing replaces the
        // list, and it is remembered so that the listing selects it again.
        wantedDatabase_ = c.DatabaseName;
        if (!c.DatabaseName.isEmpty()) {
            cboDatabases->addItem(c.DatabaseName);
            cboDatabases->setCurrentIndex(0);
        }
    }
    spnPort->setValue(c.port);
    (c.integrated ? rbIntegratedSecurity : rbLoginInfo)->setChecked(true);
    ledUserName->setText(c.UserName);
    backendChanged();
    cboServers->setEditText(c.ServerName);
    loginChanged();

    // Connected only after the initial choices are set, because this handler empties the database
    // list and the wanted database and would throw the initial database away.
    connect(cboBackend, &QComboBox::currentIndexChanged, this, [this] {
        cboDatabases->clear();
        wantedDatabase_.clear();
        backendChanged();
    });
    connect(rbLoginInfo, &QRadioButton::toggled, this, &TOpenSQLServerForm::loginChanged);
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        const QString start = edtFile->text().isEmpty() ? defaultDatabasePath(dataFolder_) : edtFile->text();
        const QString f = QFileDialog::getSaveFileName(this, QStringLiteral("Database file"), start,
                                                       QStringLiteral("SQLite databases (*.db);;All files (*)"), nullptr,
                                                       QFileDialog::DontConfirmOverwrite);
        if (!f.isEmpty())
            edtFile->setText(f);
    });
    // Leaving a typed server name lists that server's databases, and a failure is shown in an
    // error box.
    connect(cboServers->lineEdit(), &QLineEdit::editingFinished, this, &TOpenSQLServerForm::DatabasesOnServer);
    connect(cboServers, &QComboBox::activated, this, [this](int index) {
        // A server configured for FreeTDS brings its port.
        const int port = cboServers->itemData(index).toInt();
        if (port > 0)
            spnPort->setValue(port);
        DatabasesOnServer();
    });
    // The list depends on the log-in too: the fields below the server box are filled after it is left.
    connect(spnPort, &QSpinBox::editingFinished, this, &TOpenSQLServerForm::loginLeft);
    connect(ledUserName, &QLineEdit::editingFinished, this, &TOpenSQLServerForm::loginLeft);
    connect(ledPassword, &QLineEdit::editingFinished, this, &TOpenSQLServerForm::loginLeft);
    connect(rbLoginInfo, &QRadioButton::toggled, this, &TOpenSQLServerForm::loginLeft);
    // Both the combo and its line edit are watched, because a click lands on whichever of the two
    // is under the mouse.
    cboServers->installEventFilter(this);
    cboServers->lineEdit()->installEventFilter(this);
    connect(TestConButton, &QPushButton::clicked, this, [this] { testConnection(false); });
    connect(btnOk, &QPushButton::clicked, this, [this] { testConnection(true); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    connect(&listTask_, &BackgroundTask::finished, this, [this](bool ok, const QString &error) {
        setWorking(QString());
        if (ok) {
            // listed_ is the list the worker filled. findText gives -1 when the wanted database is
            // not among the results, which leaves no database selected.
            cboDatabases->addItems(*listed_);
            cboDatabases->setCurrentIndex(cboDatabases->findText(wantedDatabase_));
        } else if (quietListing_) {
            // The reason's first line; the whole of it in the tip (and in Test connection's box).
            setWorking(QStringLiteral("The databases cannot be read: ") + error.section(QLatin1Char('\n'), 0, 0).trimmed());
            lblStatus->setToolTip(error);
        } else {
            dialogs_.error(error);
        }
        emit databasesListed(ok);
        // The flag is cleared before loginLeft runs, and a log-in change made during the listing
        // is listed only if its choices differ from the ones just listed.
        if (std::exchange(relist_, false))
            loginLeft();
    });
    connect(&testTask_, &BackgroundTask::finished, this, [this](bool ok, const QString &error) {
        setWorking(QString());
        TestConButton->setEnabled(true);
        btnOk->setEnabled(true);
        if (ok)
            dialogs_.information(QStringLiteral("Connection successful!"));
        else
            dialogs_.error(error);
        emit connectionTested(ok);
        // With closeAfterTest_ set, the dialog is accepted after the message, whatever the test's
        // outcome.
        if (closeAfterTest_)
            accept();
    });

    connect(&browser_, &SqlServerBrowser::instanceFound, this, &TOpenSQLServerForm::addInstance);
    // The search starts only after instanceFound is connected, so no reply goes unhandled.
    ListAvailableSQLServers();
    (c.backend == Backend::SQLite ? static_cast<QWidget *>(edtFile) : cboServers)->setFocus();
}

TOpenSQLServerForm::~TOpenSQLServerForm() = default;

std::optional<ChosenConnection> TOpenSQLServerForm::Execute(Dialogs &dialogs, const QString &dataFolder,
                                                            const ConnectionDescription &initial, QWidget *parent,
                                                            Options options, const QString &storedPassword)
{
    TOpenSQLServerForm dlg(dialogs, dataFolder, initial, std::move(options), parent);
    // The stored password is applied before exec, and chosen reads the controls after exec
    // returns, while the dialog still exists.
    dlg.keepStoredPassword(storedPassword);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.chosen();
}

TSQLConnection TOpenSQLServerForm::GetConnStr() const
{
    TSQLConnection c;
    c.backend = Backend(cboBackend->currentData().toInt());
    if (c.backend == Backend::SQLite) {
        c.DatabaseName = edtFile->text();
    } else {
        c.ServerName = cboServers->currentText();
        // With no database item selected the name is empty, for example when the list does not
        // hold the wanted database.
        c.DatabaseName = cboDatabases->currentIndex() >= 0 ? cboDatabases->currentText() : QString();
    }
    c.port = spnPort->value();
    c.integrated = rbIntegratedSecurity->isChecked();
    c.UserName = ledUserName->text();
    // The stored password stands while the box is unedited. Once the box has been edited its text
    // counts, even if it was cleared again, because isModified stays set.
    c.Password = (storedPassword_.isEmpty() || ledPassword->isModified()) ? ledPassword->text() : storedPassword_;
    return c;
}

void TOpenSQLServerForm::keepStoredPassword(const QString &password)
{
    storedPassword_ = password;
    // Clearing the box and marking it unmodified makes GetConnStr fall back to the stored
    // password; the placeholder says that one is kept without showing it.
    ledPassword->clear();
    ledPassword->setModified(false);
    ledPassword->setPlaceholderText(password.isEmpty() ? QString() : QStringLiteral("(unchanged)"));
}

ChosenConnection TOpenSQLServerForm::chosen() const
{
    const TSQLConnection c = GetConnStr();
    return {c.description(), c.password()};
}

bool TOpenSQLServerForm::isBusy() const { return listTask_.isRunning() || testTask_.isRunning(); }

void TOpenSQLServerForm::backendChanged()
{
    const bool sqlite = Backend(cboBackend->currentData().toInt()) == Backend::SQLite;
    // setRowVisible hides each field together with its label.
    form_->setRowVisible(fileRow_, sqlite);
    for (QWidget *w : {static_cast<QWidget *>(cboServers), static_cast<QWidget *>(spnPort),
                       static_cast<QWidget *>(cboDatabases), loginBox_})
        form_->setRowVisible(w, !sqlite);
    // Only SQL Server gets server entries in the list, so PostgreSQL is offered an empty list to
    // type into.
    fillServerList();
}

void TOpenSQLServerForm::loginChanged()
{
    ledUserName->setEnabled(rbLoginInfo->isChecked());
    ledPassword->setEnabled(rbLoginInfo->isChecked());
}

void TOpenSQLServerForm::ListAvailableSQLServers()
{
    // The configured servers at once; the instances on the network as their replies come in.
    freetdsServers_ = freetdsServers(freetdsFiles_);
    fillServerList();
    browser_.start();
}

void TOpenSQLServerForm::fillServerList()
{
    // The typed text is saved and restored around clear(), which would otherwise empty the edit
    // text of the editable combo.
    const QString text = cboServers->currentText();
    cboServers->clear();
    if (Backend(cboBackend->currentData().toInt()) == Backend::SQLServer) {
        cboServers->addItems(instances_);
        for (const FreeTdsServer &s : freetdsServers_) {
            // A FreeTDS server carries its port as item data, which the activated handler reads,
            // and its configuration section as the item's tip.
            cboServers->addItem(s.serverName(), s.port);
            cboServers->setItemData(cboServers->count() - 1, QStringLiteral("freetds.conf [%1]").arg(s.section),
                                    Qt::ToolTipRole);
        }
    }
    cboServers->setEditText(text);
}

void TOpenSQLServerForm::addInstance(const QString &name)
{
    // Instances are recorded whatever back end is chosen, so switching to SQL Server later still
    // lists them.
    instances_ << name;
    if (Backend(cboBackend->currentData().toInt()) != Backend::SQLServer)
        return;
    // Adding an item must not replace what was typed.
    const QString text = cboServers->currentText();
    // Inserting at the count of found instances minus one keeps them in the order found and ahead
    // of the FreeTDS entries.
    cboServers->insertItem(instances_.size() - 1, name);
    cboServers->setEditText(text);
}

namespace {

// What a listing of the databases depends on.
QString listingChoices(const TSQLConnection &c)
{
    // The parts are joined with NUL characters so that neighbouring fields cannot run together
    // into the same text. With integrated log-in the user name and password are left out, so
    // changing them alone does not cause a new listing.
    return QStringList{QString::number(int(c.backend)), c.ServerName.trimmed(), QString::number(c.port),
                       c.integrated ? QStringLiteral("integrated") : c.UserName, c.integrated ? QString() : c.Password}
        .join(QChar(0));
}

} // namespace

void TOpenSQLServerForm::DatabasesOnServer() { listDatabases(false); }

void TOpenSQLServerForm::loginLeft()
{
    const TSQLConnection c = GetConnStr();
    // Returns while closing, for SQLite, with no server name, or when the choices equal the last
    // listing's.
    if (closing_ || c.backend == Backend::SQLite || c.ServerName.trimmed().isEmpty() || listingChoices(c) == listedWith_)
        return;
    if (listTask_.isRunning()) {
        // During a running listing only the flag is set, and the listing's finished handler calls
        // loginLeft again.
        relist_ = true;
        return;
    }
    listDatabases(true);
}

void TOpenSQLServerForm::listDatabases(bool quietFailure)
{
    const TSQLConnection c = GetConnStr();
    if (closing_ || c.backend == Backend::SQLite || c.ServerName.trimmed().isEmpty() || listTask_.isRunning())
        return;
    // A chosen database becomes the wanted one, so the new list selects it again.
    if (!c.DatabaseName.isEmpty())
        wantedDatabase_ = c.DatabaseName;
    // The choices are recorded when the listing starts, so a loginLeft with the same choices,
    // during or after this listing, does nothing.
    listedWith_ = listingChoices(c);
    quietListing_ = quietFailure;
    cboDatabases->clear();
    setWorking(QStringLiteral("Reading the databases of %1...").arg(c.ServerName.trimmed()));
    // Filled on the worker thread, read once the job has ended.
    auto names = std::make_shared<QStringList>();
    listed_ = names;
    // The connection is captured by value, so the worker never reads the controls.
    listTask_.start([c, names](const ProgressFn &) { *names = databasesOnServer(c); });
}

void TOpenSQLServerForm::testConnection(bool thenClose)
{
    const TSQLConnection c = GetConnStr();
    // An incomplete choice is refused before any task starts.
    if (!c.complete()) {
        dialogs_.warning(QStringLiteral("Select at least a Server and a Database!"));
        return;
    }
    if (testTask_.isRunning())
        return;
    closeAfterTest_ = thenClose;
    // When the task does not start, nothing else changes and the buttons stay enabled. Otherwise
    // the finished handler enables them again.
    if (!testTask_.start([c](const ProgressFn &) { kv::testConnection(c); }))
        return;
    TestConButton->setEnabled(false);
    btnOk->setEnabled(false);
    setWorking(QStringLiteral("Connecting..."));
}

void TOpenSQLServerForm::done(int r)
{
    // Closing takes the focus from the server box, which must not start a listing that empties the choice.
    closing_ = true;
    QDialog::done(r);
}

void TOpenSQLServerForm::setWorking(const QString &text)
{
    lblStatus->setText(text);
    lblStatus->setToolTip(QString());
}

bool TOpenSQLServerForm::eventFilter(QObject *watched, QEvent *event)
{
    // A press in the server box lists its databases with failures shown in an error box, and the
    // decision on the event is left to QDialog.
    if (event->type() == QEvent::MouseButtonPress && (watched == cboServers || watched == cboServers->lineEdit()))
        DatabasesOnServer();
    return QDialog::eventFilter(watched, event);
}

bool chooseDatabaseConnection(QWidget *parent, RegIniSettings &settings, Dialogs &dialogs, const QString &dataFolder,
                              DbConnectOptions options)
{
    // Starts from the default SQLite description; a stored description replaces it only when
    // resolveConnection succeeds, and a DbError leaves the default without a stored password.
    ConnectionDescription current = ConnectionDescription::defaultSqlite(dataFolder);
    const StoredConnection stored = settings.ReadConnection();
    QString storedPassword;
    try {
        current = resolveConnection(stored, dataFolder).description;
        storedPassword = stored.secret;
    } catch (const DbError &) {
        // an unreadable stored description: start from the default
    }
    const auto chosen =
        TOpenSQLServerForm::Execute(dialogs, dataFolder, current, parent, std::move(options), storedPassword);
    if (!chosen)
        return false;
    // A saved password this user cannot read is not replaced by none: every user of the machine would lose
    // the connection.
    if (chosen->password.isEmpty() && !stored.secretProblem.isEmpty() && chosen->description.backend != Backend::SQLite &&
        chosen->description.authentication == Authentication::Password) {
        dialogs.error(QStringLiteral("The connection was not saved: the saved database password cannot be read (%1), and "
                                     "saving without one would remove it. Type the password and save again.")
                          .arg(stored.secretProblem));
        return false;
    }
    if (!settings.SaveConnection1(storedConnection(chosen->description, chosen->password)))
        return false; // the settings store said why
    dialogs.information(QStringLiteral("New database connection is saved, restart Kelvora in order to start using new "
                                       "connection\r") +
                        chosen->description.toText());
    return true;
}

} // namespace kv
