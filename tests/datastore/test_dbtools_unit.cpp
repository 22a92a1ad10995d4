// Connection choices, backup names and files, the SQL Server statements, and finding SQL Server instances
// (a resolution-protocol responder on the loopback address stands in for the servers).
#include "datastore/backup.h"
#include "datastore/dbconnect.h"
#include "datastore/dbutilities.h"
#include "datastore/sqlbrowser.h"

#include "testenv.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Returns the path even when the file could not be opened; the EXPECT then records the failure in
// the calling test.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
}

// A resolution-protocol reply carrying the given text.
QByteArray reply(const QByteArray &text)
{
    // The datagram is one lead byte, then the text length as two bytes, low byte first, then the
    // text. A 300-byte text gives the length bytes 0x2c and 0x01.
    QByteArray d(1, '\x05');
    d.append(char(text.size() & 0xff)).append(char(text.size() >> 8)).append(text);
    return d;
}

} // namespace

// ---- connection choices ----

TEST(ConnectionChoice, NamedInstanceWithIntegratedSecurityKeepsNoUser)
{
    TSQLConnection c;
    c.backend = Backend::SQLServer;
    c.ServerName = QStringLiteral("LABSRV\\SQLEXPRESS");
    c.DatabaseName = QStringLiteral("Kelvora");
    // With integrated security the description keeps no user, and password() returns empty, even
    // though both fields were filled in.
    c.integrated = true;
    c.UserName = QStringLiteral("ignored");
    c.Password = QStringLiteral("ignored too");
    const ConnectionDescription d = c.description();
    EXPECT_EQ(d.host, QStringLiteral("LABSRV\\SQLEXPRESS"));
    EXPECT_EQ(d.database, QStringLiteral("Kelvora"));
    EXPECT_EQ(d.authentication, Authentication::Integrated);
    EXPECT_TRUE(d.user.isEmpty());
    EXPECT_TRUE(c.password().isEmpty());
    EXPECT_TRUE(c.complete());
}

TEST(ConnectionChoice, SpecificUserKeepsTheUserAndThePasswordApart)
{
    TSQLConnection c;
    c.backend = Backend::PostgreSQL;
    c.ServerName = QStringLiteral("db.lab");
    c.port = 5433;
    c.DatabaseName = QStringLiteral("kelvora");
    c.integrated = false;
    // The user and the password contain ';', '}' and '=', which must not leak into each other or
    // into the text form.
    c.UserName = QStringLiteral("lab;user");
    c.Password = QStringLiteral("p;w}d=");
    const ConnectionDescription d = c.description();
    EXPECT_EQ(d.user, QStringLiteral("lab;user"));
    EXPECT_EQ(d.authentication, Authentication::Password);
    EXPECT_EQ(c.password(), QStringLiteral("p;w}d="));
    // The password stays out of the description's text form.
    EXPECT_FALSE(d.toText().contains(QStringLiteral("p;w}d=")));

    // Stored and read back, the password comes from the secret.
    const StoredConnection stored = storedConnection(d, c.password());
    EXPECT_EQ(stored.secret, c.password());
    const ResolvedConnection back = resolveConnection(stored, QString());
    EXPECT_EQ(back.description, d);
    EXPECT_EQ(back.password, c.password());
}

TEST(ConnectionChoice, ServerAndDatabaseAreBothNeededExceptForSqlite)
{
    TSQLConnection c;
    c.backend = Backend::PostgreSQL;
    c.DatabaseName = QStringLiteral("kelvora");
    EXPECT_FALSE(c.complete());
    // A server name of blanks only counts as missing.
    c.ServerName = QStringLiteral("  ");
    EXPECT_FALSE(c.complete());
    c.ServerName = QStringLiteral("db.lab");
    c.DatabaseName.clear();
    EXPECT_FALSE(c.complete());

    TSQLConnection s;
    s.backend = Backend::SQLite;
    s.DatabaseName = QStringLiteral("/data/kelvora.db");
    s.Password = QStringLiteral("never kept");
    // SQLite needs only the file path, and a password set on it is never kept.
    EXPECT_TRUE(s.complete());
    EXPECT_TRUE(s.password().isEmpty());
    EXPECT_EQ(s.description(), (ConnectionDescription{Backend::SQLite, {}, 0, QStringLiteral("/data/kelvora.db"), {}, Authentication::Password, {}}));
}

TEST(ConnectionChoice, NothingStoredMeansTheDefaultDatabaseInTheDataFolder)
{
    // With nothing stored, the default is SQLite at "<data folder>/kelvora.db", here
    // /srv/kv/kelvora.db.
    const ResolvedConnection r = resolveConnection({}, QStringLiteral("/srv/kv"));
    EXPECT_EQ(r.description.backend, Backend::SQLite);
    EXPECT_EQ(r.description.database, QStringLiteral("/srv/kv/kelvora.db"));
    // With neither a stored connection nor a data folder, and likewise with an unknown back end
    // name, DbError is thrown.
    EXPECT_THROW(resolveConnection({}, QString()), DbError);
    EXPECT_THROW(resolveConnection({QStringLiteral("backend=oracle;database=x"), {}}, QStringLiteral("/srv/kv")), DbError);
}

TEST(ConnectionChoice, SqliteTestNeedsAWritableFolderAndCreatesNothing)
{
    QTemporaryDir dir;
    TSQLConnection c;
    c.backend = Backend::SQLite;
    c.DatabaseName = dir.filePath(QStringLiteral("new/sub/kelvora.db"));
    // Testing a path in folders that do not exist yet succeeds without creating them.
    EXPECT_NO_THROW(testConnection(c));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("new"))));

    // A text file of 6000 bytes that is not a database is rejected.
    c.DatabaseName = writeFile(dir, QStringLiteral("notes.db"), QByteArray("these are not database pages, ").repeated(200));
    EXPECT_THROW(testConnection(c), DbError);
}

// ---- backup names and files ----

TEST(BackupName, FourToFortyNineLettersDigitsBlanksAndFewMarks)
{
    // Accepted names run from 4 to 49 characters and may contain letters (including non-ASCII
    // ones), digits, blanks, '_', '-' and '.'. Path separators, '*', tabs and the empty name are
    // refused.
    const struct {
        QString name;
        bool ok;
    } cases[] = {
        {QStringLiteral("abc"), false},
        {QStringLiteral("abcd"), true},
        {QString(49, QLatin1Char('x')), true},
        {QString(50, QLatin1Char('x')), false},
        {QStringLiteral("../x"), false},
        {QStringLiteral("a/bcd"), false},
        {QStringLiteral("a\\bcd"), false},
        {QStringLiteral("Daily backup_2024-03.1"), true},
        {QStringLiteral("Müller Prüfung"), true},
        {QStringLiteral("name*"), false},
        {QStringLiteral("tab\there"), false},
        {QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isValidBackupName(c.name), c.ok) << c.name.toStdString();
}

TEST(BackupFile, TheBackEndIsReadFromTheContent)
{
    QTemporaryDir dir;
    const struct {
        QByteArray head;
        BackupFormat format;
    } cases[] = {
        {QByteArray("SQLite format 3", 16) + QByteArray(100, '\0'), BackupFormat::SQLite},
        {QByteArray("PGDMP\x01\x0e\x00\x04\x08", 10), BackupFormat::PostgreSQL},
        {QByteArray("TAPE") + QByteArray(60, '\0'), BackupFormat::SQLServer},
        {QByteArray("SQLite format 2") + QByteArray(100, '\0'), BackupFormat::Unknown},
        {QByteArray("PGDM"), BackupFormat::Unknown},
        {QByteArray(), BackupFormat::Unknown},
    };
    int i = 0;
    for (const auto &c : cases) {
        // Each case gets its own file, from f0.bak to f5.bak.
        const QString f = writeFile(dir, QStringLiteral("f%1.bak").arg(i++), c.head);
        EXPECT_EQ(recogniseBackup(f), c.format) << c.head.toHex().toStdString();
    }
    // A file that does not exist is Unknown, not an error.
    EXPECT_EQ(recogniseBackup(dir.filePath(QStringLiteral("missing.bak"))), BackupFormat::Unknown);

    // This short head is enough to be taken as PostgreSQL, so requireBackupOf refuses it for
    // SQLite and accepts it for PostgreSQL.
    const QString pg = writeFile(dir, QStringLiteral("pg.bak"), QByteArray("PGDMP\x01\x0e", 7));
    try {
        requireBackupOf(Backend::SQLite, pg);
        FAIL() << "a PostgreSQL backup was taken for SQLite";
    } catch (const DbError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("The file \"pg.bak\" is a backup of a PostgreSQL database; it cannot be restored "
                                           "into this SQLite database."));
    }
    EXPECT_NO_THROW(requireBackupOf(Backend::PostgreSQL, pg));
}

// ---- PostgreSQL tools ----

TEST(PostgresConnInfo, EveryValueIsQuotedAndNoOptionAddsAKey)
{
    // Every value is put in single quotes, with a quote or backslash inside it escaped by a
    // backslash: o'brien becomes 'o\'brien'. "host=evil" therefore stays inside dbname. Options
    // are split on ';' into key='value' pairs, and connect_timeout='10' is added unless the
    // options set it.
    ConnectionDescription d;
    d.backend = Backend::PostgreSQL;
    d.host = QStringLiteral("db.lab");
    d.port = 5433;
    d.user = QStringLiteral("o'brien");
    d.database = QStringLiteral("kv host=evil\\");
    d.options = QStringLiteral("sslmode=require;application_name=kelvora 2012");
    EXPECT_EQ(postgresConnInfo(d), QStringLiteral("host='db.lab' port='5433' user='o\\'brien' dbname='kv host=evil\\\\' "
                                                  "sslmode='require' application_name='kelvora 2012' connect_timeout='10'"));
    d.options = QStringLiteral("connect_timeout=3");
    EXPECT_TRUE(postgresConnInfo(d).endsWith(QStringLiteral("connect_timeout='3'")));
    // An option of the form "password x=1" is refused with DbError.
    d.options = QStringLiteral("password x=1");
    EXPECT_THROW(postgresConnInfo(d), DbError);
}

TEST(PostgresTools, ThePasswordReachesTheToolThroughItsEnvironmentOnly)
{
    // A stand-in pg_dump that notes its arguments and the password it was given, and writes an archive.
    QTemporaryDir bin;
    const QString log = bin.filePath(QStringLiteral("log"));
    // The script writes each argument on its own line, then a line "env=" followed by $PGPASSWORD,
    // and writes "PGDMP" into the file named by --file=.
    const QString script = writeFile(bin, QStringLiteral("pg_dump"),
                                     QStringLiteral("#!/bin/sh\n"
                                                    "printf '%s\\n' \"$@\" > '%1'\n"
                                                    "printf 'env=%s\\n' \"$PGPASSWORD\" >> '%1'\n"
                                                    "for a in \"$@\"; do case \"$a\" in --file=*) printf PGDMP > \"${a#--file=}\";; esac; done\n")
                                         .arg(log)
                                         .toUtf8());
    // The script must be executable to be found on PATH.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    const QByteArray ownPassword = qgetenv("PGPASSWORD");
    // The script's folder comes first on PATH, so the backup runs it instead of any installed
    // pg_dump; PATH is restored right after the call.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);

    ConnectionDescription d;
    d.backend = Backend::PostgreSQL;
    d.host = QStringLiteral("db.lab");
    d.user = QStringLiteral("lab");
    d.database = QStringLiteral("kelvora");
    const QString target = bin.filePath(QStringLiteral("out.bak"));
    const QString password = QStringLiteral("S3cr3t pw");
    EXPECT_NO_THROW(makeDialect(Backend::PostgreSQL)->backupDatabase(d, password, target, {}));
    qputenv("PATH", path);

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The password arrives only through the tool's environment, is absent from every argument, and
    // --no-password is passed.
    EXPECT_EQ(lines.last(), QStringLiteral("env=") + password);
    for (const QString &arg : lines.mid(0, lines.size() - 1))
        EXPECT_FALSE(arg.contains(QStringLiteral("S3cr3t"))) << arg.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("--no-password")));
    // Setting the tool's environment must not change PGPASSWORD in the test's own process.
    EXPECT_EQ(qgetenv("PGPASSWORD"), ownPassword); // the program's own environment is left alone
    EXPECT_EQ(recogniseBackup(target), BackupFormat::PostgreSQL);
}

// ---- SQL Server statements ----

TEST(SqlServerStatements, BackupAndRestoreBindEveryNameAndPath)
{
    // The database name containing a quote and the path are bound as :db and :path, never written
    // into the SQL text.
    const SqlStatement backup = sqlServerBackupStatement(QStringLiteral("Lab'DB"), QStringLiteral("D:\\B\\x.bak"), false);
    EXPECT_EQ(backup.sql, QStringLiteral("SET NOCOUNT ON; DECLARE @db sysname = :db, @path nvarchar(4000) = :path, "
                                         "@media nvarchar(128), @set nvarchar(128); SET @media = N'C_' + @db; "
                                         "SET @set = N'Full Backup of ' + @db; BACKUP DATABASE @db TO DISK = @path WITH "
                                         "FORMAT, INIT, MEDIANAME = @media, NAME = @set;"));
    EXPECT_EQ(backup.binds, (SqlBinds{{QStringLiteral("db"), QStringLiteral("Lab'DB")}, {QStringLiteral("path"), QStringLiteral("D:\\B\\x.bak")}}));
    // Passing true adds COPY_ONLY ahead of FORMAT.
    EXPECT_TRUE(sqlServerBackupStatement(QStringLiteral("k"), QStringLiteral("p"), true).sql.contains(QStringLiteral("WITH COPY_ONLY, FORMAT")));

    const SqlStatement restore = sqlServerRestoreStatement(
        QStringLiteral("Lab"), QStringLiteral("D:\\B\\x.bak"),
        {{QStringLiteral("QOR_Data"), QStringLiteral("E:\\Data\\Lab.mdf")}, {QStringLiteral("QOR_Log"), QStringLiteral("E:\\Data\\Lab_log.ldf")}});
    EXPECT_EQ(restore.sql, QStringLiteral("SET NOCOUNT ON; DECLARE @db sysname = :db, @path nvarchar(4000) = :path, "
                                          "@l0 nvarchar(128) = :l0, @p0 nvarchar(4000) = :p0, @l1 nvarchar(128) = :l1, "
                                          "@p1 nvarchar(4000) = :p1; RESTORE DATABASE @db FROM DISK = @path WITH REPLACE, "
                                          "MOVE @l0 TO @p0, MOVE @l1 TO @p1;"));
    // The binds are db and path, then one pair per file move: index 0 is db, 1 path, 2 l0, 3 p0, 4
    // l1, 5 p1.
    EXPECT_EQ(restore.binds.size(), 6);
    EXPECT_EQ(restore.binds[4], qMakePair(QStringLiteral("l1"), QVariant(QStringLiteral("QOR_Log"))));
    EXPECT_FALSE(restore.sql.contains(QStringLiteral("DROP")));

    // The name containing ']' is bound and quoted by QUOTENAME on the server, so it never appears
    // in the statement text.
    const SqlStatement single = sqlServerUserModeStatement(QStringLiteral("Lab]DB"), true);
    EXPECT_EQ(single.sql, QStringLiteral("SET NOCOUNT ON; DECLARE @db sysname = :db; DECLARE @sql nvarchar(max) = "
                                         "N'ALTER DATABASE ' + QUOTENAME(@db) + N' SET SINGLE_USER WITH ROLLBACK IMMEDIATE'; "
                                         "EXEC (@sql);"));
    EXPECT_FALSE(single.sql.contains(QStringLiteral("Lab]DB")));
    // Passing false switches the database back to MULTI_USER.
    EXPECT_TRUE(sqlServerUserModeStatement(QStringLiteral("x"), false).sql.contains(QStringLiteral("' SET MULTI_USER'")));
    EXPECT_TRUE(sqlServerInfoStatement().contains(QStringLiteral("database_name = @db")));
    EXPECT_TRUE(sqlServerInfoStatement().contains(QStringLiteral("'No back up is created'")));
}

TEST(SqlServerStatements, BackupFilesGoOntoTheCurrentDatabasesFiles)
{
    // The data and log files of the backup go onto the current database's data and log paths. Any
    // further file goes into the current data file's folder under its own file name: QOR_ft.ndf
    // becomes E:\SQL\DATA\QOR_ft.ndf.
    const QList<SqlServerFile> current = {{{}, QStringLiteral("E:\\SQL\\DATA\\Lab.mdf"), QLatin1Char('D')},
                                          {{}, QStringLiteral("E:\\SQL\\DATA\\Lab_log.ldf"), QLatin1Char('L')}};
    // Made on another computer whose folders do not exist here, with a third (full-text) file.
    const QList<SqlServerFile> backup = {{QStringLiteral("QOR_Data"), QStringLiteral("C:\\Old\\QOR.mdf"), QLatin1Char('D')},
                                         {QStringLiteral("QOR_Log"), QStringLiteral("C:\\Old\\QOR_log.ldf"), QLatin1Char('L')},
                                         {QStringLiteral("QOR_FT"), QStringLiteral("C:\\Old\\ft\\QOR_ft.ndf"), QLatin1Char('F')}};
    const QList<FileMove> expected = {{QStringLiteral("QOR_Data"), QStringLiteral("E:\\SQL\\DATA\\Lab.mdf")},
                                      {QStringLiteral("QOR_Log"), QStringLiteral("E:\\SQL\\DATA\\Lab_log.ldf")},
                                      {QStringLiteral("QOR_FT"), QStringLiteral("E:\\SQL\\DATA\\QOR_ft.ndf")}};
    EXPECT_EQ(sqlServerMoves(backup, current), expected);
    // A server on Linux keeps "/" paths.
    const QList<SqlServerFile> onLinux = {{{}, QStringLiteral("/var/opt/mssql/data/Lab.mdf"), QLatin1Char('D')}};
    // The first data file takes the current data path, and the second keeps its own name in that
    // folder, joined with '/'.
    EXPECT_EQ(sqlServerMoves({{QStringLiteral("X"), QStringLiteral("C:\\Old\\extra.ndf"), QLatin1Char('D')},
                              {QStringLiteral("Y"), QStringLiteral("C:\\Old\\second.ndf"), QLatin1Char('D')}},
                             onLinux),
              (QList<FileMove>{{QStringLiteral("X"), QStringLiteral("/var/opt/mssql/data/Lab.mdf")},
                               {QStringLiteral("Y"), QStringLiteral("/var/opt/mssql/data/second.ndf")}}));
}

// ---- SQL Server instances ----

TEST(SqlServerInstances, RepliesListCompleteEntriesOnly)
{
    // Only entries that end with ";;" and carry both ServerName and InstanceName are listed.
    // MSSQLSERVER yields the bare server name; other instances yield "server\instance".
    const struct {
        QByteArray datagram;
        QStringList names;
    } cases[] = {
        {reply("ServerName;LABSRV;InstanceName;SQLEXPRESS;IsClustered;No;Version;15.0.2000.5;tcp;49172;;"
               "ServerName;LABSRV;InstanceName;MSSQLSERVER;IsClustered;No;Version;15.0.2000.5;tcp;1433;;"),
         {QStringLiteral("LABSRV\\SQLEXPRESS"), QStringLiteral("LABSRV")}},
        // Cut short: the second entry has no end.
        {reply("ServerName;A;InstanceName;ONE;tcp;1;;ServerName;A;InstanceName;TW"), {QStringLiteral("A\\ONE")}},
        // The length field claims more than arrived.
        {reply("ServerName;A;InstanceName;ONE;;").left(20), {}},
        {QByteArray("\x04\x05\x00hello", 8), {}},
        {QByteArray("\x05\x01"), {}},
        {reply("InstanceName;ONE;;"), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseSsrpResponse(c.datagram), c.names) << c.datagram.toStdString();
    // The request is a single byte that differs between the two choices.
    EXPECT_EQ(ssrpRequest(true), QByteArray(1, '\x02'));
    EXPECT_EQ(ssrpRequest(false), QByteArray(1, '\x03'));
}

TEST(SqlServerInstances, BrowserReportsEachInstanceOfTheRepliesOnce)
{
    QUdpSocket responder;
    // Port 0 lets the system choose a free loopback port, which is then passed to the browser.
    ASSERT_TRUE(responder.bind(QHostAddress::LocalHost, 0));
    QByteArrayList requests;
    // Each request is answered with two identical datagrams and a third that repeats KV in lower
    // case and also names QA.
    QObject::connect(&responder, &QUdpSocket::readyRead, [&] {
        while (responder.hasPendingDatagrams()) {
            const QNetworkDatagram d = responder.receiveDatagram();
            requests << d.data();
            const QByteArray r = reply("ServerName;LAB1;InstanceName;KV;IsClustered;No;tcp;50000;;");
            // The same answer twice, as two network paths would give, then one naming another instance.
            responder.writeDatagram(d.makeReply(r));
            responder.writeDatagram(d.makeReply(r));
            responder.writeDatagram(d.makeReply(reply("ServerName;lab1;InstanceName;kv;;ServerName;LAB1;InstanceName;QA;;")));
        }
    });
    SqlServerBrowser browser({{QHostAddress::LocalHost, responder.localPort(), false}}, 60000);
    QSignalSpy found(&browser, &SqlServerBrowser::instanceFound);
    browser.start();
    // Waits until two instances are found, or until a 10-second wait passes with nothing new.
    while (found.size() < 2 && found.wait(10000)) {
    }
    // LAB1\KV is reported once, despite three mentions that differ in case, then LAB1\QA. Exactly
    // one request, equal to ssrpRequest(false), reached the responder.
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found.at(0).at(0).toString(), QStringLiteral("LAB1\\KV"));
    EXPECT_EQ(found.at(1).at(0).toString(), QStringLiteral("LAB1\\QA"));
    EXPECT_EQ(requests, QByteArrayList{QByteArray(1, '\x03')});
}

TEST(SqlServerInstances, FreeTdsSectionsOfSqlServerVersionsAreOffered)
{
    QTemporaryDir dir;
    const QString user = writeFile(dir, QStringLiteral("user.conf"),
                                   "[global]\n  tds version = auto\n"
                                   "# a comment\n"
                                   "[LabSql]\n\thost = 10.1.2.3\n\tinstance = KVINST\n"
                                   "[sybase]\n  host = old.lab\n  port = 5000\n  tds version = 5.0\n"
                                   "[nohost]\n  port = 1433\n");
    const QString system = writeFile(dir, QStringLiteral("system.conf"),
                                     "[labsql]\n host = shadowed.lab\n"
                                     "[Archive]\n host = archive.lab\n port = 1533\n TDS Version = 7.4\n");
    // [global] is skipped, and so are [sybase] with tds version 5.0 and [nohost], which has no
    // host. The system file's [labsql] is shadowed by the user's [LabSql], which differs only in
    // case, and [Archive] is kept.
    const QList<FreeTdsServer> servers = freetdsServers({user, system});
    ASSERT_EQ(servers.size(), 2);
    EXPECT_EQ(servers[0].section, QStringLiteral("LabSql"));
    // Host and instance are joined with a backslash; the port read from a section is kept as a
    // number.
    EXPECT_EQ(servers[0].serverName(), QStringLiteral("10.1.2.3\\KVINST"));
    EXPECT_EQ(servers[1].serverName(), QStringLiteral("archive.lab"));
    EXPECT_EQ(servers[1].port, 1533);
}
