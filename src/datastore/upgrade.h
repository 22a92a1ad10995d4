#pragma once
// Bringing an older database up to the program's structure: an ordered list of migrations, run at start
// in one transaction under the schema lock, with the new version written last.
#include "core/dialogs.h"
#include "datastore/dialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace kv {

enum class SQLCommandTypes { MakeTable, AddField, UpdateRecs };

// Placeholders of the statement templates: table ("sqlta blename", blank included), field name, field type,
// field value.
extern const std::array<QString, 4> SQLKeywords;
// One empty text: no further statement lines.
extern const QStringList NullStrArray;

// Statement templates with the SQLKeywords placeholders (lines).
extern const QStringList CreateTableSQL;
extern const QStringList AddFieldSql;
extern const QStringList UpdateAllRecSQL;

// The schema statement CreateQuery runs: the template of qry_type with its placeholders replaced (exact
// letter case, every occurrence), then every text of parms as a further line unless parms[0] is empty.
// An UpdateRecs value is bound as :fld_value, never written into the statement.
QString schemaStatement(const Dialect &d, SQLCommandTypes qry_type, const QString &tbl_name, const QString &fld_name,
                        const QString &fld_type, const QStringList &parms);

// Builds and runs one schema statement. On a database error shows tbl_name + ":  " + the kind's text +
// "  " + the error and returns false.
bool CreateQuery(const QSqlDatabase &db, const Dialect &d, Dialogs &dialogs, SQLCommandTypes qry_type,
                 const QString &tbl_name, const QString &fld_name, const QString &fld_type, const QString &fld_value,
                 const QStringList &parms);

// The structure level in a version text: blanks removed, the at most two characters after the first "."
// at or after the third character (3.0.8 -> 8, 3.0.24 -> 24, 3.1.5 -> 5); nullopt when they are no number.
std::optional<int> dbLevel(const QString &dbid);

struct Migration {
    int level;    // databases below this level get it
    QString what;
    // Runs inside the upgrade's transaction; reports its own failure and returns false.
    std::function<bool(const QSqlDatabase &db, const Dialect &d, Dialogs &dialogs)> apply;
};

// The program's migrations in order: level 9 adds the power-law tables' disp_units column where missing;
// level 25 widens qor_testhdr.tqmult to numeric(7,1); level 26 removes KESTUN step rows that belong to
// no program (no list row of their id and name).
const std::vector<Migration> &standardMigrations();

enum class UpgradeResult { UpToDate, Upgraded, Failed, Unreadable };

// Reads the level from qor_vktid and runs every migration above it, then writes DbVersion, all in one
// transaction under the schema lock (a second workstation waits and then finds nothing to do). A failing
// step leaves the database and its version as they were. Messages go to dialogs.
UpgradeResult upgradeDatabase(const QSqlDatabase &db, const Dialect &d, Dialogs &dialogs,
                              const std::vector<Migration> &migrations = standardMigrations());

} // namespace kv
