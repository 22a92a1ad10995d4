/*
 * Describes the whole database layout as data: table and index definitions are built once into
 * static vectors, turned into CREATE statements through a Dialect, and looked up by name without
 * regard to letter case. createSchema and ensureSchema run every CREATE TABLE, then every CREATE
 * INDEX, then the seed inserts inside one SchemaTransaction, and commit is reached only after all
 * of them succeed. ensureSchema takes the presence of qor_vktid as proof that a schema exists. The
 * file also holds the shared SQL fragments and name lists, including the built-in groups and
 * main-form policies that the seed step writes and SecurityManager protects.
 */
#include "datastore/schema.h"

#include "datastore/sqlexec.h"

namespace kv {

namespace {

using K = ColKind;

// The run-data tables and their staging twins share their columns.
std::vector<ColumnDef> rawDataColumns()
{
    // Column order here is the order CREATE TABLE lists them. The same list serves qor_rawdata and
    // qor_rawdata_temp, so a change here changes both tables. Both tables are indexed on DataID
    // and the trailing seq column.
    return {{"DataID", K::Int},         {"viscosity", K::Numeric, 9, 1}, {"torque", K::Numeric, 4, 1},
            {"speed", K::Numeric, 5, 1}, {"temperature", K::Numeric, 4, 1}, {"pressure", K::Int},
            {"sstress", K::Numeric, 6, 1}, {"srate", K::Numeric, 5, 1}, {"bathtemp", K::Numeric, 4, 1},
            {"dataint", K::NVarChar, 8}, {"docalc", K::SmallInt},    {"testtime", K::NVarChar, 11},
            {"rawdata", K::NVarChar, 40}, {"CreateDate", K::DateTime}, {"seq", K::Seq}};
}

// Returned by value, so qor_powerlawdata and qor_powerlawdata_temp each own their own copy of
// these nine columns and are indexed on DataID and seq alike.
std::vector<ColumnDef> powerLawColumns()
{
    return {{"DataID", K::Int},
            {"nprime", K::Numeric, 9, 5},
            {"kprime", K::Numeric, 9, 5},
            {"correlation", K::Numeric, 9, 5},
            {"avgtemp", K::Numeric, 4, 1},
            {"testtime", K::NVarChar, 11},
            {"CreateDate", K::DateTime},
            {"disp_units", K::VarChar, 6},
            {"seq", K::Seq}};
}

// The order of this list is the creation order that schemaStatements follows. Sizes given for text
// columns are also the limits SecurityManager::checkText enforces through findColumn. For example,
// LoginName at 20 makes a 21-character login name be refused before any insert. Renaming a table
// here also requires the index list, the seed inserts and the string constants below to use the
// new name, because each of them names tables literally.
std::vector<TableDef> buildTables()
{
    return {
        {"qor_vktid", {{"dbid", K::NVarChar, 20}}},
        {"qor_testhdr",
         {{"ser_num", K::NVarChar, 40},
          {"test_num", K::NVarChar, 50},
          {"DataID", K::Identity},
          {"product", K::NVarChar, 50},
          {"customer", K::NVarChar, 50},
          {"location", K::NVarChar, 50},
          {"fluid", K::NVarChar, 50},
          {"bht", K::Numeric, 5, 1},
          {"geometry", K::NVarChar, 20},
          {"tqmult", K::Numeric, 7, 1},
          {"CreatedBy", K::VarChar, 20},
          {"CreateDate", K::DateTime},
          {"testtype", K::SmallInt},
          {"TestId", K::Int}}},
        {"qor_rawdata", rawDataColumns()},
        {"qor_rawdata_temp", rawDataColumns()},
        {"qor_powerlawdata", powerLawColumns()},
        {"qor_powerlawdata_temp", powerLawColumns()},
        {"qor_tsttmplparams",
         {{"testid", K::Identity},
          {"name", K::Char, 20},
          {"numspeeds", K::Int},
          {"holdtime", K::Char, 10},
          {"dotemp", K::SmallInt},
          {"temperature", K::Numeric, 10, 2},
          {"tempramptime", K::Int},
          {"waitfortemp", K::SmallInt},
          {"temprpm", K::Numeric, 10, 2},
          {"tempinterval", K::Char, 10},
          {"mixstep", K::SmallInt},
          {"mixrpm", K::Numeric, 10, 2},
          {"mixtime", K::Char, 10},
          {"mixinterval", K::Char, 10},
          {"datamode", K::Int},
          {"rampdataint", K::Char, 10},
          {"powerlaw", K::SmallInt},
          {"numramps", K::Int},
          {"CreateDate", K::DateTime},
          {"CreatedBy", K::Char, 15},
          {"Show_Template", K::Bit},
          {"used_Template", K::Bit}}},
        {"qor_tsttmplspds",
         {{"testid", K::Int},
          {"spdindex", K::Int},
          {"speed", K::Numeric, 10, 2},
          {"spdint", K::SmallInt},
          {"srate", K::Numeric, 10, 2}}},
        {"QOR_KESTUN_PRog_list",
         {{"testid", K::Int},
          {"Name", K::NChar, 20},
          {"Show", K::Bit},
          {"Used", K::Bit},
          {"CreateDate", K::DateTime},
          {"CreatedBy", K::VarChar, 20}}},
        {"qor_kestunprogs",
         {{"name", K::Char, 20},
          {"stpindex", K::Int},
          {"cmd", K::NVarChar, 50},
          {"param1", K::NVarChar, 25},
          {"param2", K::NVarChar, 25},
          {"CreateDate", K::DateTime},
          {"CreatedBy", K::VarChar, 20},
          {"testid", K::Int}}},
        {"qor_QuickStepTemplate_list",
         {{"TestId", K::Identity},
          {"name", K::NChar, 20},
          {"Show", K::Bit},
          {"Used", K::Bit},
          {"CreateDate", K::DateTime},
          {"CreatedBy", K::NChar, 20}}},
        {"qor_QstSteps",
         {{"testid", K::Int},
          {"stpindex", K::Int},
          {"name", K::Char, 20},
          {"RPM", K::Numeric, 10, 2},
          {"srate", K::Numeric, 10, 2},
          {"spd_time", K::SmallInt},
          {"hold_spd_duration", K::Char, 10},
          {"temp_control", K::Bit},
          {"waitfor_temp", K::Bit},
          {"temperature", K::Numeric, 10, 2},
          {"temp_ramp_duration", K::Int},
          {"datamode", K::Int},
          {"data_intervals", K::Char, 10},
          {"Powerlaw", K::Bit}}},
        {"qor_geometry",
         {{"bob", K::NVarChar, 20},
          {"src", K::Real},
          {"smc", K::Real},
          {"ssize", K::NVarChar, 30},
          {"annulus", K::NVarChar, 30},
          {"geomid", K::Identity}}},
        {"qor_sealhistory",
         {{"sealid", K::Identity},
          {"sealnum", K::NVarChar, 40},
          {"date_time", K::NVarChar, 20},
          {"days", K::Int},
          {"hhmmss", K::NVarChar, 20},
          {"reminder", K::Int},
          {"avgspeed", K::Numeric, 10, 2},
          {"avgtemp", K::Numeric, 10, 2},
          {"avgpress", K::Numeric, 10, 2}}},
        {"qor_favtests",
         {{"favid", K::Identity}, {"testid", K::Int}, {"testname", K::NVarChar, 50}, {"type", K::SmallInt}}},
        {"qor_companyinfo",
         {{"company", K::NChar, 40}, {"address1", K::NChar, 40}, {"address2", K::NChar, 40}, {"city_state", K::NChar, 40}}},
        {"qor_products", {{"id", K::Identity}, {"name", K::NVarChar, 50}}},
        {"qor_customers", {{"id", K::Identity}, {"name", K::NVarChar, 50}}},
        {"qor_fluidtypes", {{"id", K::Identity}, {"name", K::NVarChar, 50}}},
        {"qor_chemtypes", {{"id", K::Identity}, {"name", K::NVarChar, 50}}},
        // Security tables. Login names become the CreatedBy of stored rows, so they fit varchar(20).
        {"qor_users",
         {{"LoginName", K::NVarChar, 20},
          {"FullName", K::NVarChar, 100},
          {"Password", K::NVarChar, 255},
          {"AccessCount", K::Int},
          {"CreateDate", K::DateTime},
          {"CreatedTime", K::NVarChar, 12},
          {"Enabled", K::Bit},
          {"LastAccess", K::DateTime},
          {"LastAccTime", K::NVarChar, 12}}},
        {"qor_useraccess", {{"UserName", K::NVarChar, 20}, {"Permission", K::NVarChar, 50}}},
        {"qor_groups", {{"GroupName", K::NVarChar, 50}, {"Description", K::NVarChar, 255}}},
        {"qor_groupmembers", {{"GroupName", K::NVarChar, 50}, {"UserName", K::NVarChar, 20}}},
        {"qor_groupaccess", {{"GroupName", K::NVarChar, 50}, {"Permission", K::NVarChar, 50}}},
        {"qor_permissions",
         {{"Permission", K::NVarChar, 50}, {"pAction", K::NVarChar, 20}, {"Items", K::Text}, {"FormName", K::NVarChar, 50}}},
    };
}

// Each index names its table and columns as plain text, and createIndexSql copies them verbatim.
// Table names must therefore match entries of buildTables exactly, or the CREATE INDEX fails after
// all tables were created.
std::vector<IndexDef> buildIndexes()
{
    return {
        {"ix_rawdata_dataid", "qor_rawdata", {"DataID", "seq"}},
        {"ix_rawdata_temp_dataid", "qor_rawdata_temp", {"DataID", "seq"}},
        {"ix_powerlawdata_dataid", "qor_powerlawdata", {"DataID", "seq"}},
        {"ix_powerlawdata_temp_dataid", "qor_powerlawdata_temp", {"DataID", "seq"}},
        {"ix_testhdr_sernum", "qor_testhdr", {"ser_num", "test_num"}},
        {"ix_testhdr_testnum", "qor_testhdr", {"test_num"}},
        {"ix_testhdr_product", "qor_testhdr", {"product"}},
        {"ix_testhdr_customer", "qor_testhdr", {"customer"}},
        {"ix_testhdr_location", "qor_testhdr", {"location"}},
        {"ix_testhdr_fluid", "qor_testhdr", {"fluid"}},
        {"ix_testhdr_createdby", "qor_testhdr", {"CreatedBy"}},
        {"ix_testhdr_template", "qor_testhdr", {"TestId", "testtype"}},
    };
}

// Column text comes from the Dialect, so the types differ per backend while the layout stays
// fixed. For qor_products the result is "CREATE TABLE qor_products (" followed by two lines, each
// indented by two spaces, for id and name, separated by ",\n", and then a closing ")". The table
// name is inserted unquoted.
QString createTableSql(const Dialect &d, const TableDef &t)
{
    QStringList cols;
    for (const ColumnDef &c : t.columns)
        cols << QStringLiteral("  ") + d.columnDefinition(c);
    return QStringLiteral("CREATE TABLE %1 (\n%2\n)").arg(QLatin1String(t.name), cols.join(QStringLiteral(",\n")));
}

// Uses no Dialect, so every backend gets the same text. For example, ix_testhdr_template becomes
// "CREATE INDEX ix_testhdr_template ON qor_testhdr (TestId, testtype)".
QString createIndexSql(const IndexDef &ix)
{
    QStringList cols;
    for (const char *c : ix.columns)
        cols << QLatin1String(c);
    return QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(QLatin1String(ix.name), QLatin1String(ix.table), cols.join(QStringLiteral(", ")));
}

// The permission names must equal Permission values seeded into qor_permissions from
// MainFormPolicies, because qor_groupaccess refers to them by text.
struct GroupSeed {
    const char *name;
    const char *description;
    std::vector<const char *> permissions;
};

// Group names match BuiltInGroups, which SecurityManager refuses to rename or delete.
// Administrators receives all five main-form policies, including "Administrator", the
// AdministratorPermission that the last-administrator checks count. Standard Users has an empty
// list, so it gets only its qor_groups row.
const GroupSeed kGroups[] = {
    {"Administrators",
     "Users, groups, policies and the database; every command",
     {"Administrator", "CalCheckMenu", "CalibrationMenu", "GeneralSettings", "TestHeaderDataSetup"}},
    {"Power Users", "Settings, calibration checks and test header data", {"CalCheckMenu", "GeneralSettings", "TestHeaderDataSetup"}},
    {"Standard Users", "Runs tests and views stored data", {}},
};

// The fields fill the qor_geometry columns of the same names. geomid is an Identity column and is
// left to the database.
struct GeometrySeed {
    const char *bob;
    double src;
    double smc;
    const char *ssize;
    const char *annulus;
};

// Concentric cylinders in a 1.8415 cm cup. B1's shear-rate constant is the common 1.7023 1/s per rpm; the
// other constants are worked out for their bob radius and height and must be checked against the real bobs.
const GeometrySeed kGeometries[] = {
    {"B1", 1.7023, 1957.0, "35 mL", "1.17 mm (sample data)"},
    {"B2", 0.3770, 992.0, "35 mL", "6.14 mm (sample data)"},
    {"B3", 0.2682, 489.0, "35 mL", "9.79 mm (sample data)"},
    {"B4", 0.2682, 245.0, "35 mL", "9.79 mm short (sample data)"},
    {"B5", 0.6224, 1481.0, "35 mL", "3.42 mm (sample data)"},
};

// The insert order is: the version row, one company row, a qor_permissions row per main-form
// policy, each group followed by its access rows, and then the sample geometries. No qor_users row
// is written, so a new database starts with zero users, which is what
// SecurityManager::needsFirstAdministrator looks for.
void seed(const QSqlDatabase &db, const Dialect &d)
{
    // A default-constructed QString is used for every company field.
    const QString none;
    // ensureSchema later checks only that this table exists, not that this row does.
    insertRow(db, d, QStringLiteral("qor_vktid"), {{QStringLiteral("dbid"), DbVersion}});
    insertRow(db, d, QStringLiteral("qor_companyinfo"),
              {{QStringLiteral("company"), none},
               {QStringLiteral("address1"), none},
               {QStringLiteral("address2"), none},
               {QStringLiteral("city_state"), none}});
    // MainFormPolicies and MainFormPolicyItems are both std::array of five, so the index i is
    // valid in both and pairs each policy with its one governed control. For example, i == 1
    // stores CalCheckMenu governing advtlbr_calchk.
    for (size_t i = 0; i < MainFormPolicies.size(); ++i)
        insertRow(db, d, QStringLiteral("qor_permissions"),
                  {{QStringLiteral("Permission"), MainFormPolicies[i]},
                   {QStringLiteral("pAction"), QStringLiteral("paDisable")},
                   {QStringLiteral("Items"), MainFormPolicyItems[i]},
                   {QStringLiteral("FormName"), MainFormName}});
    // The qor_groups row is written before that group's qor_groupaccess rows.
    for (const GroupSeed &g : kGroups) {
        insertRow(db, d, QStringLiteral("qor_groups"),
                  {{QStringLiteral("GroupName"), QString::fromLatin1(g.name)},
                   {QStringLiteral("Description"), QString::fromLatin1(g.description)}});
        for (const char *perm : g.permissions)
            insertRow(db, d, QStringLiteral("qor_groupaccess"),
                      {{QStringLiteral("GroupName"), QString::fromLatin1(g.name)},
                       {QStringLiteral("Permission"), QString::fromLatin1(perm)}});
    }
    // src and smc are bound as numbers into the Real columns; the other three fields are bound as
    // text.
    for (const GeometrySeed &g : kGeometries)
        insertRow(db, d, QStringLiteral("qor_geometry"),
                  {{QStringLiteral("bob"), QString::fromLatin1(g.bob)},
                   {QStringLiteral("src"), g.src},
                   {QStringLiteral("smc"), g.smc},
                   {QStringLiteral("ssize"), QString::fromLatin1(g.ssize)},
                   {QStringLiteral("annulus"), QString::fromLatin1(g.annulus)}});
}

// The caller must already hold the transaction. Tables come before indexes because each CREATE
// INDEX names an existing table, and seeding comes last because it inserts into those tables.
void createInTransaction(const QSqlDatabase &db, const Dialect &d)
{
    for (const QString &sql : schemaStatements(d))
        execSql(db, d, sql);
    seed(db, d);
}

} // namespace

// This is the value stored in qor_vktid.dbid, an NVarChar(20) column.
const QString DbVersion = QStringLiteral("3.0.26");

// This is a function-local static, built on first call with C++11 thread-safe initialisation. The
// returned reference, and the pointers that findTable and findColumn hand out into it, stay valid
// for the rest of the program.
const std::vector<TableDef> &schemaTables()
{
    static const std::vector<TableDef> tables = buildTables();
    return tables;
}

// Built once on first call, the same way as the table list.
const std::vector<IndexDef> &schemaIndexes()
{
    static const std::vector<IndexDef> indexes = buildIndexes();
    return indexes;
}

// This is a linear scan that returns the first match. For example, "QOR_USERS" finds qor_users. An
// unknown name returns nullptr.
const TableDef *findTable(const QString &name)
{
    for (const TableDef &t : schemaTables())
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// Returns nullptr when either the table or the column is unknown. For example, ("qor_users",
// "loginname") yields the LoginName definition with size 20.
const ColumnDef *findColumn(const QString &table, const QString &column)
{
    const TableDef *t = findTable(table);
    if (!t)
        return nullptr;
    for (const ColumnDef &c : t->columns)
        if (column.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// With the current lists this yields 26 CREATE TABLE statements followed by 12 CREATE INDEX
// statements, 38 in all.
QStringList schemaStatements(const Dialect &d)
{
    QStringList out;
    for (const TableDef &t : schemaTables())
        out << createTableSql(d, t);
    for (const IndexDef &ix : schemaIndexes())
        out << createIndexSql(ix);
    return out;
}

// Nothing checks for existing tables here. On a database that already has them, the first CREATE
// TABLE fails, execSql throws, and commit is never reached.
void createSchema(const QSqlDatabase &db, const Dialect &d)
{
    SchemaTransaction tx(db, d);
    createInTransaction(db, d);
    tx.commit();
}

// The existence check runs inside the transaction, so a second instance running at the same moment
// sees the first one's work. Returning false leaves the transaction uncommitted. Only qor_vktid is
// checked, so a database that holds the other tables but not this one still gets every CREATE
// statement.
bool ensureSchema(const QSqlDatabase &db, const Dialect &d)
{
    SchemaTransaction tx(db, d);
    if (tableExists(db, d, QStringLiteral("qor_vktid")))
        return false;
    createInTransaction(db, d);
    tx.commit();
    return true;
}

// ---- the SQL vocabulary ----

const std::array<QString, 13> qry_datasets = {
    QString(),
    QStringLiteral("SELECT ser_num,test_num,product,customer,location,fluid,CreatedBy,CreateDate,testtype,TestId,DataID "),
    QStringLiteral("FROM qor_testhdr"),
    QStringLiteral("(ser_num LIKE :parm_sernum ESCAPE '\\') "),
    QStringLiteral("(test_num LIKE :parm_testnum ESCAPE '\\') "),
    QStringLiteral("(product LIKE :parm_product ESCAPE '\\') "),
    QStringLiteral("(customer LIKE :parm_customer ESCAPE '\\') "),
    QStringLiteral("(location LIKE :parm_location ESCAPE '\\') "),
    QStringLiteral("(fluid LIKE :parm_fluid ESCAPE '\\') "),
    QStringLiteral("(CreatedBy LIKE :parm_user ESCAPE '\\') "),
    QStringLiteral("(TestId = :parm_testID) "),
    QStringLiteral("(testtype = :parm_testtype) "),
    QStringLiteral("ORDER BY ser_num, test_num"),
};

// The pieces carry no spacing at their joins: [0] ends without a space and [2] ends in "AND". The
// caller must therefore join them with a separator. Leaving out [2] still gives a valid "WHERE
// name LIKE ..." clause.
const std::array<QString, 5> qry_testlist = {
    QStringLiteral("SELECT testid, name, numspeeds, holdtime, dotemp, temperature, tempramptime, waitfortemp, temprpm, "
                   "tempinterval, mixstep, mixrpm, mixtime, mixinterval, datamode, rampdataint, powerlaw, numramps, "
                   "CreateDate, CreatedBy, Show_Template, used_Template"),
    QStringLiteral("FROM qor_tsttmplparams WHERE "),
    QStringLiteral("Show_Template=1 AND"),
    QStringLiteral("name LIKE :parm_testname ESCAPE '\\' "),
    QStringLiteral("ORDER BY CreateDate desc"),
};

// As with the template list, the pieces must be joined with a separator, since [2] and [3] end
// without trailing spaces. Leaving out [2] also lists programs whose Show is not 1.
const std::array<QString, 5> qry_kznlist = {
    QStringLiteral("SELECT testid, Name, Show, Used, CreateDate, CreatedBy"),
    QStringLiteral("FROM QOR_KESTUN_PRog_list WHERE "),
    QStringLiteral("Show=1 AND"),
    QStringLiteral("name LIKE :parm_kznname ESCAPE '\\'"),
    QStringLiteral("ORDER By name"),
};

// For list "p" and steps "s", this yields "s.testid = p.testid AND " followed by the dialect's
// case-insensitive comparison of p.Name, converted to the Char(20) form of qor_kestunprogs.name,
// with s.name. The list's Name is NChar(20), so it is the list side that is converted. The code
// relies on qor_kestunprogs.name being present in buildTables, because the found definition is
// dereferenced.
QString kestunStepOfProgram(const Dialect &d, const QString &list, const QString &steps)
{
    const ColumnDef *stepName = findColumn(QStringLiteral("qor_kestunprogs"), QStringLiteral("name"));
    return QStringLiteral("%1.testid = %2.testid AND ").arg(steps, list) +
           d.equalsIgnoringCase(d.storedAs(list + QStringLiteral(".Name"), *stepName), steps + QStringLiteral(".name"));
}

// The steps are bound to one program by :testid and returned in ascending stpindex order.
QString kestunProgramStepsSql(const Dialect &d)
{
    return QStringLiteral("SELECT s.cmd, s.param1, s.param2 FROM qor_kestunprogs s JOIN QOR_KESTUN_PRog_list p ON ") +
           kestunStepOfProgram(d, QStringLiteral("p"), QStringLiteral("s")) +
           QStringLiteral(" WHERE p.testid = :testid ORDER BY s.stpindex ASC");
}

// DELETE has no alias here, so the outer table is passed by its full name into the correlated
// subquery. A step row whose testid matches a program but whose name differs from that program's
// name, ignoring case, still counts as belonging to no program and is deleted.
QString kestunStepsOfNoProgramSql(const Dialect &d)
{
    return QStringLiteral("DELETE FROM qor_kestunprogs WHERE NOT EXISTS (SELECT 1 FROM QOR_KESTUN_PRog_list p WHERE ") +
           kestunStepOfProgram(d, QStringLiteral("p"), QStringLiteral("qor_kestunprogs")) + QLatin1Char(')');
}

// The two pieces need a separator when joined. On an empty list, MAX yields SQL NULL rather than a
// number.
const std::array<QString, 2> qry_maxkestuntest = {
    QStringLiteral("SELECT MAX(testid) AS maxnum"),
    QStringLiteral("FROM QOR_KESTUN_PRog_list"),
};

// These four tables share the same shape, an Identity id and an NVarChar(50) name, so one query
// form fits each of them.
const std::array<QString, 4> qry_dbsetup = {
    QStringLiteral("qor_products"),
    QStringLiteral("qor_customers"),
    QStringLiteral("qor_fluidtypes"),
    QStringLiteral("qor_chemtypes"),
};

const std::array<QString, 13> tbl_names = {
    QStringLiteral("qor_tsttmplparams"), QStringLiteral("qor_tsttmplspds"), QStringLiteral("qor_testhdr"),
    QStringLiteral("qor_rawdata"),       QStringLiteral("qor_geometry"),    QStringLiteral("qor_sealhistory"),
    QStringLiteral("qor_favtests"),      QStringLiteral("qor_powerlawdata"), QStringLiteral("qor_companyinfo"),
    QStringLiteral("qor_kestuncmds"),    QStringLiteral("qor_kestunprogs"), QStringLiteral("qor_vktid"),
    QStringLiteral("QOR_KESTUN_PRog_list"),
};

// These are the 22 columns of qor_tsttmplparams, in an order that differs from the table
// definition. Code that addresses fields by index follows this array, not the CREATE order.
const std::array<QString, 22> fldnames_testtbl = {
    QStringLiteral("name"),         QStringLiteral("testid"),      QStringLiteral("numspeeds"),
    QStringLiteral("holdtime"),     QStringLiteral("mixstep"),     QStringLiteral("mixrpm"),
    QStringLiteral("mixtime"),      QStringLiteral("mixinterval"), QStringLiteral("dotemp"),
    QStringLiteral("temperature"),  QStringLiteral("tempramptime"), QStringLiteral("waitfortemp"),
    QStringLiteral("temprpm"),      QStringLiteral("tempinterval"), QStringLiteral("datamode"),
    QStringLiteral("rampdataint"),  QStringLiteral("powerlaw"),    QStringLiteral("numramps"),
    QStringLiteral("CreateDate"),   QStringLiteral("Createdby"),   QStringLiteral("Show_Template"),
    QStringLiteral("used_template"),
};

// These names are the qor_testhdr columns in their stored order.
const std::array<QString, 14> fldnames_testhdr = {
    QStringLiteral("ser_num"),  QStringLiteral("test_num"), QStringLiteral("DataID"),    QStringLiteral("product"),
    QStringLiteral("customer"), QStringLiteral("location"), QStringLiteral("fluid"),     QStringLiteral("bht"),
    QStringLiteral("geometry"), QStringLiteral("tqmult"),   QStringLiteral("CreatedBy"), QStringLiteral("CreateDate"),
    QStringLiteral("testtype"), QStringLiteral("TestId"),
};

const std::array<QString, 15> fldnames_rawdata = {
    QStringLiteral("DataID"),   QStringLiteral("torque"),   QStringLiteral("speed"),      QStringLiteral("temperature"),
    QStringLiteral("pressure"), QStringLiteral("viscosity"), QStringLiteral("sstress"),   QStringLiteral("srate"),
    QStringLiteral("bathtemp"), QStringLiteral("dataint"),  QStringLiteral("totaltime"),  QStringLiteral("testtime"),
    QStringLiteral("CreateDate"), QStringLiteral("rawdata"), QStringLiteral("docalc"),
};

const std::array<QString, 15> fldnames_rawdata_1 = {
    QStringLiteral("DataID"),   QStringLiteral("viscosity"), QStringLiteral("speed"),          QStringLiteral("torque"),
    QStringLiteral("sstress"),  QStringLiteral("srate"),     QStringLiteral("calc_bathtemp"),  QStringLiteral("calc_temperature"),
    QStringLiteral("pressure"), QStringLiteral("TotalTime"), QStringLiteral("testtime"),       QStringLiteral("CreateDate"),
    QStringLiteral("dataint"),  QStringLiteral("rawdata"),   QStringLiteral("docalc"),
};

// These names are the qor_geometry columns in their stored order, with the Identity geomid last.
const std::array<QString, 6> fldnames_geometry = {
    QStringLiteral("bob"), QStringLiteral("src"), QStringLiteral("smc"),
    QStringLiteral("ssize"), QStringLiteral("annulus"), QStringLiteral("geomid"),
};

const std::array<QString, 8> fldnames_sealhist = {
    QStringLiteral("sealnum"),  QStringLiteral("date_time"), QStringLiteral("days"),    QStringLiteral("hhmmss"),
    QStringLiteral("reminder"), QStringLiteral("avgspeed"),  QStringLiteral("avgtemp"), QStringLiteral("avgpress"),
};

const std::array<QString, 5> fldnames_tsttmplspds = {
    QStringLiteral("testid"), QStringLiteral("spdindex"), QStringLiteral("speed"), QStringLiteral("spdint"), QStringLiteral("srate"),
};

const std::array<QString, 4> fldnames_favtests = {
    QStringLiteral("favid"), QStringLiteral("testid"), QStringLiteral("testname"), QStringLiteral("type"),
};

const std::array<QString, 13> fldnames_qorpowerlawdata = {
    QStringLiteral("Dataid"),  QStringLiteral("totaltime"), QStringLiteral("nprime"),   QStringLiteral("kprime"),
    QStringLiteral("correlation"), QStringLiteral("avgtemp"), QStringLiteral("u1"),     QStringLiteral("u2"),
    QStringLiteral("u3"),      QStringLiteral("u4"),        QStringLiteral("CreateDate"), QStringLiteral("testtime"),
    QStringLiteral("disp_units"),
};

// These names are the qor_kestunprogs columns in their stored order.
const std::array<QString, 8> fldnames_qorkestunprogs = {
    QStringLiteral("name"),   QStringLiteral("stpindex"),   QStringLiteral("cmd"),       QStringLiteral("param1"),
    QStringLiteral("param2"), QStringLiteral("CreateDate"), QStringLiteral("CreatedBy"), QStringLiteral("testid"),
};

const std::array<QString, 4> fldnames_qorcompanyinfo = {
    QStringLiteral("company"), QStringLiteral("address1"), QStringLiteral("address2"), QStringLiteral("city_state"),
};

const std::array<QString, 5> fldnames_qorkestuncmds = {
    QStringLiteral("id"), QStringLiteral("cmd"), QStringLiteral("description"), QStringLiteral("category"), QStringLiteral("comment"),
};

// SecurityManager::isBuiltInGroup compares against these names exactly, with letter case counted.
// They must match the names in kGroups.
const std::array<QString, 3> BuiltInGroups = {
    QStringLiteral("Administrators"),
    QStringLiteral("Power Users"),
    QStringLiteral("Standard Users"),
};

// These entries are paired by index with MainFormPolicyItems, both in seed and in
// SecurityManager::unreadDecision. The first entry equals AdministratorPermission.
const std::array<QString, 5> MainFormPolicies = {
    QStringLiteral("Administrator"),   QStringLiteral("CalCheckMenu"),        QStringLiteral("CalibrationMenu"),
    QStringLiteral("GeneralSettings"), QStringLiteral("TestHeaderDataSetup"),
};

const std::array<QString, 5> MainFormPolicyItems = {
    QStringLiteral("advtlbr_admin"),       QStringLiteral("advtlbr_calchk"),     QStringLiteral("advtlbr_cal"),
    QStringLiteral("advtlpnltb_genstngs"), QStringLiteral("advglwbtn_primdata"),
};

// This value is the FormName of every seeded policy row. SecurityManager treats policies of this
// form that are listed in MainFormPolicies as built in.
const QString MainFormName = QStringLiteral("tms_MainForm");

} // namespace kv
