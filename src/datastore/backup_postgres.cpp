// PostgreSQL backup and restore with the client programs: pg_dump writes an archive in custom format,
// pg_restore replaces the database's objects from it in one transaction. The password reaches them
// through their environment only.
#include "datastore/backup.h"
#include "datastore/backupengines.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <functional>

namespace kv {

namespace {

// Wraps a value for a libpq connection string: backslashes and single quotes are escaped with a
// backslash and the whole is put in single quotes, so O'Neil becomes 'O\'Neil' and blanks or "="
// inside a value stay part of it.
QString quoted(const QString &v)
{
    QString out = v;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

} // namespace

// Builds blank-separated key='value' parts; an empty host or user and a port of 0 are left out, so
// libpq falls back on its own defaults for them.
QString postgresConnInfo(const ConnectionDescription &d)
{
    QStringList parts;
    if (!d.host.isEmpty())
        parts << QStringLiteral("host=") + quoted(d.host);
    if (d.port > 0)
        parts << QStringLiteral("port=") + quoted(QString::number(d.port));
    if (!d.user.isEmpty())
        parts << QStringLiteral("user=") + quoted(d.user);
    // The database is always named, even when empty (then dbname='').
    parts << QStringLiteral("dbname=") + quoted(d.database);
    bool timeout = false;
    static const QRegularExpression keyword(QStringLiteral("^[A-Za-z_]+$"));
    // Options are ";"-separated and empty pieces are skipped; keys and values are trimmed, so "
    // sslmode = require " becomes sslmode='require'.
    for (const QString &option : d.options.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = option.indexOf(QLatin1Char('='));
        const QString key = option.left(eq).trimmed();
        // With no "=" the whole piece is taken as the key and the throw follows; a key with
        // anything but letters and "_" (such as "a b") is refused too, since keys go in unquoted.
        if (eq < 0 || !keyword.match(key).hasMatch())
            throw DbError(QStringLiteral("The connection option \"%1\" is not a key=value pair.").arg(option.trimmed()));
        // Matched without regard to case, so an option Connect_Timeout keeps the default of 10
        // out.
        timeout = timeout || key.compare(QLatin1String("connect_timeout"), Qt::CaseInsensitive) == 0;
        parts << key + QLatin1Char('=') + quoted(option.mid(eq + 1).trimmed());
    }
    if (!timeout)
        parts << QStringLiteral("connect_timeout='10'");
    return parts.join(QLatin1Char(' '));
}

namespace detail {

namespace {

QString tool(const char *name)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (path.isEmpty())
        throw DbError(QStringLiteral("The program %1 was not found; it comes with the PostgreSQL client programs "
                                     "(package postgresql-client).")
                          .arg(QLatin1String(name)));
    return path;
}

// Runs a PostgreSQL client program to its end. Each line it logs goes to onLine; its standard output is
// collected in out when given. Throws DbError with its error lines when it fails.
void runTool(const char *name, const QStringList &args, const QString &password,
             const std::function<void(const QString &)> &onLine, QByteArray *out = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Any PGPASSWORD inherited from this process is dropped, so the child sees only the password
    // given here or none at all.
    env.remove(QStringLiteral("PGPASSWORD"));
    if (!password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), password);
    p.setProcessEnvironment(env);
    p.setProgram(tool(name));
    p.setArguments(args);
    p.start();
    if (!p.waitForStarted(30000))
        throw DbError(QStringLiteral("%1 cannot be started: %2").arg(QLatin1String(name), p.errorString()));

    // Bytes of standard error not yet ended by a newline wait in pending until the rest of their
    // line arrives.
    QByteArray pending;
    QStringList errors, last;
    // take(false) hands on only complete lines; take(true) also flushes a last line that has no
    // newline.
    auto take = [&](bool all) {
        pending += p.readAllStandardError();
        if (out)
            *out += p.readAllStandardOutput();
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0 || (all && !pending.isEmpty())) {
            const QString line = QString::fromLocal8Bit(nl >= 0 ? pending.left(nl) : pending).trimmed();
            pending.remove(0, nl >= 0 ? nl + 1 : pending.size());
            if (line.isEmpty())
                continue;
            if (line.contains(QLatin1String("error:")) || line.contains(QLatin1String("FATAL:")))
                errors << line;
            // last keeps only the three most recent non-empty lines, the fallback message when no
            // line carried "error:" or "FATAL:".
            last << line;
            if (last.size() > 3)
                last.removeFirst();
            if (onLine)
                onLine(line);
        }
    };
    // Polls every 200 ms so log lines reach onLine while the program runs; output is read each
    // round as well, so it does not pile up in the pipe.
    while (!p.waitForFinished(200) && p.state() != QProcess::NotRunning)
        take(false);
    // Collects whatever arrived between the last poll and the exit.
    take(true);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // The message holds the error lines if there were any, else the last lines, else just the
        // exit code.
        const QStringList why = errors.isEmpty() ? last : errors;
        throw DbError(why.isEmpty() ? QStringLiteral("%1 failed (exit code %2).").arg(QLatin1String(name)).arg(p.exitCode())
                                    : why.join(QLatin1Char('\n')));
    }
}

// A log line without the program's name in front.
QString step(const QString &line)
{
    // For example "pg_dump: reading schemas" becomes "reading schemas"; a line without ": " stays
    // whole.
    const qsizetype colon = line.indexOf(QLatin1String(": "));
    return colon >= 0 ? line.mid(colon + 2) : line;
}

} // namespace

void postgresBackup(const ConnectionDescription &d, const QString &password, const QString &file, const ProgressFn &progress)
{
    const QString conninfo = postgresConnInfo(d);
    // pg_dump writes into a temporary file; only a finished dump takes the target's place, so an
    // older backup survives a failed run.
    const QString part = temporaryFileFor(QFileInfo(file).absoluteFilePath());
    // pg_dump gives no percentage, so the start and each of its lines are reported with -1.
    report(progress, -1, QStringLiteral("Backing up the database"));
    try {
        runTool("pg_dump",
                {QStringLiteral("--format=custom"), QStringLiteral("--no-password"), QStringLiteral("--verbose"),
                 QStringLiteral("--file=") + part, QStringLiteral("--dbname=") + conninfo},
                password, [&](const QString &line) { report(progress, -1, step(line)); });
    } catch (const DbError &e) {
        // The partial archive is removed and the error is prefixed with the target's name.
        QFile::remove(part);
        throw DbError(QStringLiteral("%1: %2").arg(file, e.text()));
    }
    replaceFile(part, file);
    report(progress, 100, QStringLiteral("Backup complete"));
}

void postgresRestore(const ConnectionDescription &d, const QString &password, const QString &file, const ProgressFn &progress)
{
    requireBackupOf(Backend::PostgreSQL, file);
    const QString conninfo = postgresConnInfo(d);
    const QString path = QFileInfo(file).absoluteFilePath();
    const QString name = QFileInfo(file).fileName();

    // The archive's table of contents must be readable before anything is touched.
    report(progress, 0, QStringLiteral("Checking the backup file"));
    QByteArray list;
    try {
        // --list reads only the archive and prints its table of contents, so it runs without a
        // password.
        runTool("pg_restore", {QStringLiteral("--list"), path}, QString(), {}, &list);
    } catch (const DbError &e) {
        throw DbError(QStringLiteral("The backup file \"%1\" is damaged: %2").arg(name, e.text()));
    }
    int entries = 0;
    bool versionTable = false;
    static const QRegularExpression vktid(QStringLiteral("\\bTABLE\\s+\\S+\\s+qor_vktid\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    for (const QByteArray &line : list.split('\n')) {
        // Lines starting with ";" are comments of the listing; every other line counts as one
        // entry.
        if (line.trimmed().isEmpty() || line.startsWith(';'))
            continue;
        ++entries;
        versionTable = versionTable || vktid.match(QString::fromLocal8Bit(line)).hasMatch();
    }
    if (!versionTable)
        throw DbError(QStringLiteral("The file \"%1\" is not a backup of a Kelvora database.").arg(name));

    // One transaction: when any step fails nothing of the restore stays.
    report(progress, 10, QStringLiteral("Restoring the database"));
    int lines = 0;
    // --clean with --if-exists drops each object before recreating it without failing on objects
    // that are absent; --no-owner leaves ownership to the connecting user.
    runTool("pg_restore",
            {QStringLiteral("--single-transaction"), QStringLiteral("--clean"), QStringLiteral("--if-exists"),
             QStringLiteral("--no-owner"), QStringLiteral("--no-password"), QStringLiteral("--verbose"),
             QStringLiteral("--dbname=") + conninfo, path},
            password, [&](const QString &line) {
                // About two log lines per entry: one dropping it, one creating or filling it.
                ++lines;
                // With 50 entries the denominator is 101, so after 50 lines the progress is 10 +
                // 4500/101 = 54; the "+1" keeps the denominator above zero, and the cap at 99
                // leaves 100 to the end.
                report(progress, std::min(99, 10 + 90 * lines / (2 * entries + 1)), step(line));
            });
    report(progress, 100, QStringLiteral("Restore complete"));
}

} // namespace detail

} // namespace kv
