/*
 * Builds schema statements from line templates, reads the structure level out of a version text,
 * and brings a database up to the program's level. upgradeDatabase opens a SchemaTransaction,
 * reads qor_vktid.dbid, parses it with dbLevel, and runs in list order each migration whose level
 * is above the database's. Each migration checks tables and columns itself and reports its own
 * errors through dialogs. DbVersion is written and the transaction committed only when at least
 * one migration ran; every other way out leaves the transaction to roll back as it goes out of
 * scope. CreateQuery joins schemaStatement to execSql and turns a DbError into a dialog and false.
 */
#include "datastore/upgrade.h"

#include "datastore/schema.h"
#include "datastore/sqlexec.h"

#include <QRegularExpression>

namespace kv {

namespace {

const QString kQuote = QStringLiteral("\"");

} // namespace

// Defined before the templates built from them (one translation unit initialises in order).
const std::array<QString, 4> SQLKeywords = {
    QStringLiteral("sqlta blename"),
    QStringLiteral("sqlfieldname"),
    QStringLiteral("sqlfieldtype"),
    QStringLiteral("sqlfieldvalue"),
};

// Its single empty text makes schemaStatement add no further lines.
const QStringList NullStrArray = {QString()};

// The table placeholder sits between double quotes, so the table name replaced into it comes out
// quoted.
const QStringList CreateTableSQL = {QStringLiteral("CREATE TABLE") + kQuote + SQLKeywords[0] + kQuote};
const QStringList AddFieldSql = {QStringLiteral("ALTER TABLE ") + kQuote + SQLKeywords[0] + kQuote,
                                 QStringLiteral("ADD ") + SQLKeywords[1] + QStringLiteral(" ") + SQLKeywords[2]};
const QStringList UpdateAllRecSQL = {QStringLiteral("UPDATE ") + kQuote + SQLKeywords[0] + kQuote,
                                     QStringLiteral("SET ") + SQLKeywords[1] + QStringLiteral(" = ") + SQLKeywords[3]};

QString schemaStatement(const Dialect &d, SQLCommandTypes qry_type, const QString &tbl_name, const QString &fld_name,
                        const QString &fld_type, const QStringList &parms)
{
    // Quoted names keep their letter case on PostgreSQL, where the tables were made with folded names.
    const QString table = d.tableName(tbl_name);
    QStringList lines;
    switch (qry_type) {
    case SQLCommandTypes::MakeTable:
        // The replace works on a copy, so the shared templates stay unchanged. For AddField with
        // disp_units and varchar(6), the result is the line ALTER TABLE, then the name from
        // d.tableName in quotes, then a newline and "ADD disp_units varchar(6)".
        lines << QString(CreateTableSQL[0]).replace(SQLKeywords[0], table);
        break;
    case SQLCommandTypes::AddField:
        lines << QString(AddFieldSql[0]).replace(SQLKeywords[0], table)
              << QString(AddFieldSql[1]).replace(SQLKeywords[1], fld_name).replace(SQLKeywords[2], fld_type);
        break;
    case SQLCommandTypes::UpdateRecs:
        lines << QString(UpdateAllRecSQL[0]).replace(SQLKeywords[0], table)
              << QString(UpdateAllRecSQL[1]).replace(SQLKeywords[1], fld_name).replace(SQLKeywords[3], QStringLiteral(":fld_value"));
        break;
    }
    // An empty parms list and one whose first text is empty both add nothing.
    if (!parms.isEmpty() && !parms.first().isEmpty())
        lines << parms;
    return lines.join(QLatin1Char('\n'));
}

bool CreateQuery(const QSqlDatabase &db, const Dialect &d, Dialogs &dialogs, SQLCommandTypes qry_type,
                 const QString &tbl_name, const QString &fld_name, const QString &fld_type, const QString &fld_value,
                 const QStringList &parms)
{
    const QString sql = schemaStatement(d, qry_type, tbl_name, fld_name, fld_type, parms);
    try {
        SqlBinds binds;
        // Only UpdateRecs has a value. The other kinds run without binds, which execSql runs
        // directly.
        if (qry_type == SQLCommandTypes::UpdateRecs)
            binds.append({QStringLiteral("fld_value"), fld_value});
        execSql(db, d, sql, binds);
        return true;
    } catch (const DbError &e) {
        QString kind;
        switch (qry_type) {
        case SQLCommandTypes::MakeTable: kind = QStringLiteral("Error creating new table."); break;
        case SQLCommandTypes::AddField: kind = QStringLiteral("Error adding new field."); break;
        case SQLCommandTypes::UpdateRecs: kind = QStringLiteral("Error adding new record."); break;
        }
        // Example message: "qor_powerlawdata:  Error adding new field.  " followed by the driver's
        // text.
        dialogs.error(tbl_name + QStringLiteral(":  ") + kind + QStringLiteral("  ") + e.text());
        return false;
    }
}

std::optional<int> dbLevel(const QString &dbid)
{
    QString t = dbid;
    // Blanks are removed first, so "3.0. 24" reads like "3.0.24".
    t.remove(QRegularExpression(QStringLiteral("\\s")));
    // The search starts at index 2, so in "3.0.24" the dot at index 1 is skipped and the one at
    // index 3 is found. "3.1" has no dot from index 2 on, so it gives nullopt.
    const qsizetype dot = t.indexOf(QLatin1Char('.'), 2);
    if (dot < 0)
        return std::nullopt;
    // At most two characters are taken: "3.0.245" gives 24. A dot at the very end leaves this
    // empty.
    const QString digits = t.mid(dot + 1, 2);
    if (digits.isEmpty())
        return std::nullopt;
    // Any character that is not a digit, a sign included, makes the level unreadable: "3.0.2a"
    // gives nullopt.
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return digits.toInt();
}

namespace {

bool addDispUnits(const QSqlDatabase &db, const Dialect &d, Dialogs &dialogs)
{
    const QString column = QStringLiteral("disp_units");
    // The staging twin is filled with the same columns, so it gets the column too where it exists.
    for (const QString &table : {QStringLiteral("qor_powerlawdata"), QStringLiteral("qor_powerlawdata_temp")}) {
        // Only the staging table is skipped when it is absent; the main table is always processed.
        const bool staging = table.endsWith(QLatin1String("_temp"));
        if (staging && !tableExists(db, d, table))
            continue;
        // A table that already has the column is left alone, so a second run changes nothing.
        if (hasColumn(db, d, table, column))
            continue;
        if (!CreateQuery(db, d, dialogs, SQLCommandTypes::AddField, table, column, QStringLiteral("varchar(6)"), QString(),
                         NullStrArray))
            return false;
    }
    return true;
}

// A torque multiplier reaches 65535; numeric(5,1) would clamp it at 9999.9 and with it every viscosity
// the run's rows could be recomputed from.
bool widenTorqueMultiplier(const QSqlDatabase &db, const Dialect &d, Dialogs &dialogs)
{
    if (!tableExists(db, d, QStringLiteral("qor_testhdr")))
        return true; // made with the new width when it is created
    QString sql;
    switch (d.backend()) {
    case Backend::SQLite:
        return true; // SQLite keeps numbers whole whatever precision the column declares
    case Backend::PostgreSQL:
        sql = QStringLiteral("ALTER TABLE qor_testhdr ALTER COLUMN tqmult TYPE numeric(7,1)");
        break;
    case Backend::SQLServer:
        sql = QStringLiteral("ALTER TABLE qor_testhdr ALTER COLUMN tqmult numeric(7,1)");
        break;
    }
    // The statement has no binds, so execSql runs it directly.
    try {
        execSql(db, d, sql, {});
        return true;
    } catch (const DbError &e) {
        dialogs.error(QStringLiteral("qor_testhdr:  Error changing field tqmult.  ") + e.text());
        return false;
    }
}

// Deleting a KESTUN program once took only its list row: its steps stayed, and a later program given
// the same id would have run them. A step row belongs to the program of its id and name.
bool removeStepsOfNoProgram(const QSqlDatabase &db, const Dialect &d, Dialogs &dialogs)
{
    const QString steps = QStringLiteral("qor_kestunprogs");
    // tableExists ignores letter case, so the mixed-case list name matches however the table was
    // created.
    if (!tableExists(db, d, steps) || !tableExists(db, d, QStringLiteral("QOR_KESTUN_PRog_list")))
        return true;
    try {
        // The statement comes from kestunStepsOfNoProgramSql for the dialect d.
        execSql(db, d, kestunStepsOfNoProgramSql(d));
        return true;
    } catch (const DbError &e) {
        dialogs.error(steps + QStringLiteral(":  Error removing steps of deleted programs.  ") + e.text());
        return false;
    }
}

} // namespace

const std::vector<Migration> &standardMigrations()
{
    // The function-local static is built on the first call. The list order is the order
    // upgradeDatabase applies the migrations, from the lowest level up.
    static const std::vector<Migration> list = {
        {9, QStringLiteral("power-law display units column"), addDispUnits},
        {25, QStringLiteral("torque multiplier up to 65535"), widenTorqueMultiplier},
        {26, QStringLiteral("KESTUN steps of deleted programs"), removeStepsOfNoProgram},
    };
    return list;
}

UpgradeResult upgradeDatabase(const QSqlDatabase &db, const Dialect &d, Dialogs &dialogs, const std::vector<Migration> &migrations)
{
    const QString versionTable = QStringLiteral("qor_vktid");
    try {
        // The transaction and its schema lock come before the version is read. A second
        // workstation therefore reads the version only after the first has committed, and finds
        // nothing left to do.
        SchemaTransaction tx(db, d);
        const auto dbid = scalar(db, d, QStringLiteral("SELECT dbid FROM qor_vktid"));
        // A missing row gives an empty text, which dbLevel reports as unreadable.
        const QString text = dbid ? dbid->toString() : QString();
        const auto level = dbLevel(text);
        if (!level) {
            dialogs.error(QStringLiteral("The database version \"%1\" in %2 cannot be read; the database was not upgraded.")
                              .arg(text, versionTable));
            return UpgradeResult::Unreadable;
        }
        bool changed = false;
        for (const Migration &m : migrations) {
            // A database at level 24 skips level 9 and runs levels 25 and 26.
            if (*level >= m.level)
                continue;
            if (!m.apply(db, d, dialogs))
                return UpgradeResult::Failed; // the transaction is rolled back: nothing changed
            changed = true;
        }
        // Nothing is written here, and the uncommitted transaction is rolled back when tx is
        // destroyed.
        if (!changed)
            return UpgradeResult::UpToDate;
        // The version is written last, in the same transaction, so it is stored only together with
        // the migrations that reached it.
        execSql(db, d, QStringLiteral("UPDATE qor_vktid SET dbid = :dbid"), {{QStringLiteral("dbid"), DbVersion}});
        tx.commit();
        return UpgradeResult::Upgraded;
    } catch (const DbError &e) {
        dialogs.error(QStringLiteral("Error Opening Table:  ") + versionTable + QStringLiteral("  ") + e.text());
        return UpgradeResult::Failed;
    }
}

} // namespace kv
