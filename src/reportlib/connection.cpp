#include "reportlib/connection.h"

#include <QFileInfo>
#include <QSqlError>
#include <QStringList>

namespace kv {

namespace {

// Splits "a;b={x;y};c" at the semicolons outside braces.
std::optional<QStringList> splitItems(const QString &text)
{
    QStringList items;
    QString cur;
    bool inBraces = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inBraces) {
            if (c == QLatin1Char('}')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('}')) {
                    cur += c;
                    ++i;
                    continue;
                }
                inBraces = false;
                continue;
            }
            cur += c;
        } else if (c == QLatin1Char('{') && cur.endsWith(QLatin1Char('='))) {
            inBraces = true;
        } else if (c == QLatin1Char(';')) {
            items << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (inBraces)
        return std::nullopt;
    items << cur;
    return items;
}

} // namespace

std::optional<ReportConnectionSpec> parseConnectionText(const QString &text, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<ReportConnectionSpec> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString t = text.trimmed();
    if (t.isEmpty())
        return fail(QStringLiteral("No database connection is given."));
    ReportConnectionSpec spec;
    if (!t.contains(QLatin1Char('='))) {
        spec.driver = QStringLiteral("QSQLITE");
        spec.database = t;
        return spec;
    }
    const auto items = splitItems(t);
    if (!items)
        return fail(QStringLiteral("The database connection text has an unclosed brace."));
    for (const QString &raw : *items) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            continue;
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0) {
            if (!spec.driver.isEmpty())
                return fail(QStringLiteral("The database connection text names two drivers."));
            spec.driver = item.toUpper();
            continue;
        }
        const QString key = item.left(eq).trimmed().toUpper();
        const QString value = item.mid(eq + 1);
        if (key == QLatin1String("DATABASE"))
            spec.database = value;
        else if (key == QLatin1String("HOST"))
            spec.host = value;
        else if (key == QLatin1String("PORT")) {
            bool ok = false;
            spec.port = value.trimmed().toInt(&ok);
            if (!ok || spec.port <= 0 || spec.port > 65535)
                return fail(QStringLiteral("The database port \"%1\" is not valid.").arg(value));
        } else if (key == QLatin1String("USER"))
            spec.user = value;
        else if (key == QLatin1String("PASSWORD"))
            spec.password = value;
        else if (key == QLatin1String("OPTIONS"))
            spec.options = value;
        else
            return fail(QStringLiteral("The database connection text has an unknown entry \"%1\".").arg(item.left(eq)));
    }
    if (spec.driver.isEmpty())
        spec.driver = QStringLiteral("QSQLITE");
    if (spec.database.isEmpty())
        return fail(QStringLiteral("The database connection text names no database."));
    return spec;
}

bool openReportConnection(const QString &name, const QString &text, QString *error)
{
    closeReportConnection(name);
    QString why;
    const auto spec = parseConnectionText(text, &why);
    if (!spec) {
        if (error)
            *error = why;
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(spec->driver)) {
        if (error)
            *error = QStringLiteral("The database driver %1 is not available.").arg(spec->driver);
        return false;
    }
    QString options = spec->options;
    if (spec->driver == QLatin1String("QSQLITE")) {
        // A wrong path must fail rather than create an empty database.
        if (!QFileInfo(spec->database).isFile()) {
            if (error)
                *error = QStringLiteral("The database file \"%1\" does not exist.").arg(spec->database);
            return false;
        }
        options = options.isEmpty() ? QStringLiteral("QSQLITE_OPEN_READONLY")
                                    : options + QStringLiteral(";QSQLITE_OPEN_READONLY");
    }
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(spec->driver, name);
        db.setDatabaseName(spec->database);
        if (!spec->host.isEmpty())
            db.setHostName(spec->host);
        if (spec->port > 0)
            db.setPort(spec->port);
        if (!spec->user.isEmpty())
            db.setUserName(spec->user);
        if (!spec->password.isEmpty())
            db.setPassword(spec->password);
        if (!options.isEmpty())
            db.setConnectOptions(options);
        ok = db.open();
        if (!ok && error)
            *error = db.lastError().text();
    }
    if (!ok)
        QSqlDatabase::removeDatabase(name);
    return ok;
}

void closeReportConnection(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace kv
