#pragma once
// The database: every table and column in its stored order, the indexes, the seed rows of a new database,
// and the SQL vocabulary (table names, column-name lists, statement lines) the program's parts share.
#include "datastore/dialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace kv {

struct TableDef {
    const char *name;
    std::vector<ColumnDef> columns;
};

struct IndexDef {
    const char *name;
    const char *table;
    std::vector<const char *> columns;
};

// Every table of the schema, in creation order.
const std::vector<TableDef> &schemaTables();
const std::vector<IndexDef> &schemaIndexes();
// The table's definition (name compared without regard to letter case), or nullptr.
const TableDef *findTable(const QString &name);
// The column's definition in the table (names compared without regard to letter case), or nullptr.
const ColumnDef *findColumn(const QString &table, const QString &column);

// The structure version a new database is given and the upgrade brings older ones to ("3.0.26").
extern const QString DbVersion;

// The CREATE TABLE and CREATE INDEX statements of the whole schema, in order.
QStringList schemaStatements(const Dialect &d);
// Creates every table and index on an empty database and seeds it, in one transaction under the schema
// lock: the version record at DbVersion, one empty company row, the built-in security groups with their
// policies and no user, and the sample geometries B1 to B5. Throws DbError; nothing is left half made.
void createSchema(const QSqlDatabase &db, const Dialect &d);
// Creates the schema when the database has none yet (no version table). Returns true when it did.
bool ensureSchema(const QSqlDatabase &db, const Dialect &d);

// ---- the SQL vocabulary ----
// Stored-run search lines 1 to 12 ([0] unused). LIKE lines escape with "\" (values go through
// Dialect::escapeLike); Dialect::adaptSql makes LIKE ignore letter case everywhere.
extern const std::array<QString, 13> qry_datasets;
extern const std::array<QString, 5> qry_testlist;
extern const std::array<QString, 5> qry_kznlist;
extern const std::array<QString, 2> qry_maxkestuntest;
// A step row of qor_kestunprogs (alias steps) belongs to the program row of QOR_KESTUN_PRog_list (alias
// list) of its id and name, the list's name compared as the step column holds it (Dialect::storedAs).
QString kestunStepOfProgram(const Dialect &d, const QString &list, const QString &steps);
// The steps of program :testid in step order (cmd, param1, param2).
QString kestunProgramStepsSql(const Dialect &d);
// Deletes every step row that belongs to no program.
QString kestunStepsOfNoProgramSql(const Dialect &d);
extern const std::array<QString, 4> qry_dbsetup;
extern const std::array<QString, 13> tbl_names;
extern const std::array<QString, 22> fldnames_testtbl;
extern const std::array<QString, 14> fldnames_testhdr;
extern const std::array<QString, 15> fldnames_rawdata;
extern const std::array<QString, 15> fldnames_rawdata_1;
extern const std::array<QString, 6> fldnames_geometry;
extern const std::array<QString, 8> fldnames_sealhist;
extern const std::array<QString, 5> fldnames_tsttmplspds;
extern const std::array<QString, 4> fldnames_favtests;
extern const std::array<QString, 13> fldnames_qorpowerlawdata;
extern const std::array<QString, 8> fldnames_qorkestunprogs;
extern const std::array<QString, 4> fldnames_qorcompanyinfo;
extern const std::array<QString, 5> fldnames_qorkestuncmds;

// Built-in security names.
extern const std::array<QString, 3> BuiltInGroups;    // "Administrators", "Power Users", "Standard Users"
extern const std::array<QString, 5> MainFormPolicies; // the main window's form policies
// The controls each of those policies governs in a new database (same order).
extern const std::array<QString, 5> MainFormPolicyItems;
extern const QString MainFormName;                    // "tms_MainForm"

} // namespace kv
