#pragma once
// A run's stored rows: its header, raw-data rows and power-law rows, written and read back through
// prepared statements that are reused from one row to the next.
#include "datastore/dialect.h"
#include "datastore/sqlexec.h"

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace kv {

// qor_testhdr.
struct TestHeaderRow {
    QString ser_num;
    QString test_num;
    int DataID = 0; // given by the database
    QString product;
    QString customer;
    QString location;
    QString fluid;
    std::optional<double> bht; // empty until typed
    QString geometry;
    double tqmult = 0;
    QString CreatedBy;
    QDateTime CreateDate;
    int testtype = 0; // 1 Quick Test, 2 KESTUN program, 3 Quick Steps
    int TestId = 0;
};

// qor_rawdata and qor_rawdata_temp (stored units: degrees C, rpm, 1/s, % torque, psi).
struct RawDataRow {
    int DataID = 0;
    double viscosity = 0;
    double torque = 0;
    double speed = 0;
    double temperature = 0;
    int pressure = 0;
    double sstress = 0;
    double srate = 0;
    double bathtemp = 0;
    QString dataint;
    int docalc = 0;
    QString testtime;
    QString rawdata;
    QDateTime CreateDate;
    qint64 seq = 0; // write order, given by the database (0 in databases made before it existed)
};

// qor_powerlawdata and qor_powerlawdata_temp (K' in dyn·s^n/cm², avgtemp in degrees C).
struct PLDataRow {
    int DataID = 0;
    double nprime = 0;
    double kprime = 0;
    double correlation = 0;
    double avgtemp = 0;
    QString testtime;
    QDateTime CreateDate;
    QString disp_units;
    qint64 seq = 0;
};

// One row of a run, either kind, in the order the run took them.
using RunRow = std::variant<RawDataRow, PLDataRow>;

// Which pair of run-data tables: the permanent ones, or the staging twins of a Quick Steps run.
enum class RunTables { Permanent, Staging };
QString rawDataTable(RunTables t);   // qor_rawdata / qor_rawdata_temp
QString powerLawTable(RunTables t);  // qor_powerlawdata / qor_powerlawdata_temp

// One line of a rows file: the row's table, then its values (numbers in the shortest form that reads back
// to the same double, dates to the millisecond, both in a form no locale changes; texts in double quotes
// with quotes doubled and backslashes, line breaks and other control characters escaped, so a line is
// always one row).
QString runRowLine(RunTables t, const RunRow &row);
// How the lines of a rows file are written: Escaped now; files of earlier versions have Plain lines (texts
// as they were, numbers to 15 digits), which read as they always did.
enum class RowLineForm { Plain, Escaped };
// Reads runRowLine's form back; nullopt for a line that is not one (a quoted cell left open included).
std::optional<std::pair<RunTables, RunRow>> readRunRowLine(const QString &line, RowLineForm form = RowLineForm::Escaped);
// A text as one cell of a rows-file line (Escaped form), and back; nullopt when cell is not one such cell.
QString rowsFileText(const QString &text);
std::optional<QString> readRowsFileText(const QString &cell);



// The template list of a test type (1 Quick Test templates, 2 KESTUN programs, 3 Quick Steps
// templates): its table, id column and used-flag column; nullptr for any other type.
struct TemplateTable {
    const char *table, *idColumn, *usedColumn;
};
const TemplateTable *templateTableOf(int testtype);
// Inside a write transaction: holds the row of the template (or program) testid of testtype until the
// transaction ends and answers whether it exists. A run's header and the template's delete both take it
// first, so neither can slip between the other's check and change. Throws DbError.
bool lockTemplateRow(const QSqlDatabase &db, const Dialect &d, int testtype, int testid);

// Writes and reads a run's rows on one open connection. Statements are prepared once per table and
// reused; values are fitted to their columns first. Every method throws DbError on failure.
class RunDataStore {
public:
    RunDataStore(QSqlDatabase db, const Dialect &d);

    // The connection is open.
    bool isOpen() const { return db_.isOpen(); }
    QSqlDatabase database() const { return db_; }
    const Dialect &dialect() const { return d_; }
    // Forgets the prepared statements: the connection was opened again, they are prepared anew on it.
    void dropStatements() { prepared_.clear(); }

    // Inserts the header and returns the DataID the database gave it.
    int insertHeader(const TestHeaderRow &h);
    // Inserts the header of a run that starts now, with the row of the template it names held
    // (lockTemplateRow) in the same transaction: nullopt, and nothing stored, when that template no longer
    // exists.
    std::optional<int> insertRunHeader(const TestHeaderRow &h);
    std::optional<TestHeaderRow> header(int dataId);
    // The stored runs of one template or program (header rows of that test type and id), newest first.
    std::vector<TestHeaderRow> headersOf(int testtype, int testid);

    // Stores one raw-data row and returns it as stored (values rounded or limited to their columns, seq set).
    RawDataRow addRawRow(RunTables t, const RawDataRow &row);
    PLDataRow addPLRow(RunTables t, const PLDataRow &row);

    // Whether the run's table already holds the row (its run, time in the run and moment taken): a row whose
    // insert may have been committed before its answer was lost is looked for before it is written again.
    bool holdsRow(RunTables t, const RunRow &row);
    // The name of the template (or program) testid of testtype; nullopt when there is none.
    std::optional<QString> templateName(int testtype, int testid);
    // Marks the template (or program) a run used, so it is kept while runs refer to it.
    void markTemplateUsed(int testtype, int testid);
    // Moves a Quick Steps run's staged rows, raw data and power law, to the permanent tables in the order
    // they were written and removes them from the staging tables, in one transaction. Rows of other runs
    // stay. Returns the raw-data rows moved.
    int moveStagedRun(int dataId);

    // The run's rows in the order they were written.
    std::vector<RawDataRow> rawRows(RunTables t, int dataId);
    std::vector<PLDataRow> plRows(RunTables t, int dataId);
    // Records the display units a run's power-law rows are shown in ("v:t:k"); their values stay in
    // base units. Returns the rows changed.
    int setPLDisplayUnits(RunTables t, int dataId, const QString &units);

private:
    QSqlQuery &prepared(const QString &key, const QString &sql);
    // Inserts one row (values fitted in place) and returns its seq, 0 for a table without one.
    qint64 insertRunRow(const QString &table, const QStringList &columns, const std::vector<const ColumnDef *> &defs,
                        QVariantList &values);
    template <typename Row>
    std::vector<Row> selectRunRows(const QString &table, const QStringList &columns, int dataId,
                                   void (*fill)(const QSqlQuery &, Row &));
    // The column that orders a table's rows: seq where the table has it, else CreateDate.
    QString orderColumn(const QString &table);

    QSqlDatabase db_;
    const Dialect &d_;
    std::map<QString, QSqlQuery> prepared_; // QSqlQuery is not meant to be copied
    QHash<QString, QString> orderColumn_;
};

} // namespace kv
