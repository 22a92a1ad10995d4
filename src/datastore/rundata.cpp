/*
 * Reads and writes a run's header, raw-data rows and power-law rows, and turns single rows into
 * comma-separated rows-file lines and back. Each row kind has a permanent table and a staging twin
 * whose name ends in "_temp". Inserts fit values to the schema's column definitions and hand back
 * the row as stored. RunDataStore caches prepared queries by key and, for each table, whether its
 * rows are ordered by a seq column or by CreateDate. moveStagedRun later copies a run's staged
 * rows into the permanent tables inside one transaction.
 */
#include "datastore/rundata.h"

#include "datastore/schema.h"
#include "datastore/values.h"

#include <QDir>
#include <QFileInfo>

#include <charconv>


namespace kv {

QString rawDataTable(RunTables t)
{
    // Any value other than Permanent selects the staging table.
    return t == RunTables::Permanent ? QStringLiteral("qor_rawdata") : QStringLiteral("qor_rawdata_temp");
}

QString powerLawTable(RunTables t)
{
    return t == RunTables::Permanent ? QStringLiteral("qor_powerlawdata") : QStringLiteral("qor_powerlawdata_temp");
}

const TemplateTable *templateTableOf(int testtype)
{
    // Indexed by testtype - 1: 1 gives qor_tsttmplparams, 2 gives QOR_KESTUN_PRog_list, 3 gives
    // qor_QuickStepTemplate_list. Any other number has no table. Each entry gives the table, its
    // id column and its used column.
    static const TemplateTable tables[] = {
        {"qor_tsttmplparams", "testid", "used_Template"},
        {"QOR_KESTUN_PRog_list", "testid", "Used"},
        {"qor_QuickStepTemplate_list", "TestId", "Used"},
    };
    return testtype >= 1 && testtype <= 3 ? &tables[testtype - 1] : nullptr;
}

bool lockTemplateRow(const QSqlDatabase &db, const Dialect &d, int testtype, int testid)
{
    const TemplateTable *t = templateTableOf(testtype);
    if (!t)
        return false;
    const QString id = QLatin1String(t->idColumn);
    // Locks the template's row through the dialect's select-for-update form. False when no row has
    // that id.
    return scalar(db, d, d.selectForUpdate(id, QLatin1String(t->table), id + QStringLiteral(" = :id")),
                  {{QStringLiteral("id"), testid}})
        .has_value();
}

namespace {

// A row of "SELECT DataID, <kHeaderColumns>".
TestHeaderRow readHeaderRow(const QSqlQuery &q)
{
    // col builds the qualified name that conversion errors report, e.g. "qor_testhdr.bht". DataID
    // is at index 0, and kHeaderColumns follows from 1, so ser_num is 1 and TestId is 13.
    const auto col = [](const char *c) { return QStringLiteral("qor_testhdr.") + QLatin1String(c); };
    TestHeaderRow h;
    h.DataID = storedInt(q.value(0), col("DataID"));
    h.ser_num = q.value(1).toString();
    h.test_num = q.value(2).toString();
    h.product = q.value(3).toString();
    h.customer = q.value(4).toString();
    h.location = q.value(5).toString();
    h.fluid = q.value(6).toString();
    // A NULL bht leaves the optional empty instead of reading as 0.
    if (!q.value(7).isNull())
        h.bht = storedNumber(q.value(7), col("bht"));
    h.geometry = q.value(8).toString();
    h.tqmult = storedNumber(q.value(9), col("tqmult"));
    h.CreatedBy = q.value(10).toString();
    h.CreateDate = dbDateTime(q.value(11));
    h.testtype = storedInt(q.value(12), col("testtype"));
    h.TestId = storedInt(q.value(13), col("TestId"));
    return h;
}

// readHeaderRow reads by these positions, so reordering this list shifts every value it reads.
const QStringList kHeaderColumns = {
    QStringLiteral("ser_num"),  QStringLiteral("test_num"), QStringLiteral("product"),   QStringLiteral("customer"),
    QStringLiteral("location"), QStringLiteral("fluid"),    QStringLiteral("bht"),       QStringLiteral("geometry"),
    QStringLiteral("tqmult"),   QStringLiteral("CreatedBy"), QStringLiteral("CreateDate"), QStringLiteral("testtype"),
    QStringLiteral("TestId"),
};

// addRawRow's value list, rawRows' reader and the rows-file cells (after the table name in cell 0)
// all follow this order.
const QStringList kRawColumns = {
    QStringLiteral("DataID"),  QStringLiteral("viscosity"), QStringLiteral("torque"),  QStringLiteral("speed"),
    QStringLiteral("temperature"), QStringLiteral("pressure"), QStringLiteral("sstress"), QStringLiteral("srate"),
    QStringLiteral("bathtemp"), QStringLiteral("dataint"),  QStringLiteral("docalc"),  QStringLiteral("testtime"),
    QStringLiteral("rawdata"), QStringLiteral("CreateDate"),
};

// addPLRow, plRows and the rows-file power-law cells follow this order, with the table name in
// cell 0 of a file line.
const QStringList kPLColumns = {
    QStringLiteral("DataID"),   QStringLiteral("nprime"),   QStringLiteral("kprime"),     QStringLiteral("correlation"),
    QStringLiteral("avgtemp"),  QStringLiteral("testtime"), QStringLiteral("CreateDate"), QStringLiteral("disp_units"),
};

// The schema's definitions of the columns, looked up once (the staging twins share them).
std::vector<const ColumnDef *> defsOf(const QString &table, const QStringList &columns)
{
    std::vector<const ColumnDef *> out;
    // One definition per column, in the same order, so defs[i] always pairs with columns[i] in
    // bindFitted.
    for (const QString &c : columns)
        out.push_back(findColumn(table, c));
    return out;
}

const std::vector<const ColumnDef *> &rawDefs()
{
    // Built on the first call and kept; staging inserts use these permanent-table definitions too.
    static const auto defs = defsOf(QStringLiteral("qor_rawdata"), kRawColumns);
    return defs;
}

const std::vector<const ColumnDef *> &plDefs()
{
    static const auto defs = defsOf(QStringLiteral("qor_powerlawdata"), kPLColumns);
    return defs;
}

// A run's texts are stored as texts, an empty one too: a null text would be stored NULL, and a row read back
// from its rows file (where the two cannot be told apart) would not be found by its time in the run.
QString runText(const QString &s) { return s.isNull() ? QStringLiteral("") : s; }

QVariant nullableDouble(const std::optional<double> &v)
{
    // A null that still carries the double type, so the bound NULL is a numeric one.
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<double>());
}

void bindFitted(QSqlQuery &q, const Dialect &d, const QString &table, const QStringList &columns,
                const std::vector<const ColumnDef *> &defs, QVariantList &values)
{
    for (qsizetype i = 0; i < columns.size(); ++i) {
        // The fitted value replaces the caller's entry, which is how addRawRow and addPLRow learn
        // what was stored. Each column binds as ":name".
        values[i] = fitValue(d, table, *defs[std::size_t(i)], values[i]);
        bindDriverValue(q, QLatin1Char(':') + columns[i], values[i]);
    }
}

QString selectList(const QStringList &columns, bool withSeq)
{
    // seq goes last, so selectRunRows reads it at index columns.size().
    return columns.join(QStringLiteral(", ")) + (withSeq ? QStringLiteral(", seq") : QString());
}

} // namespace

namespace {

const QString kDateForm = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// Every text cell goes through rowsFileText, so text cells in a file line are always quoted.
QString fileText(const QString &text) { return rowsFileText(text); }

QString fileNumber(double v)
{
    // The shortest text that reads back to the same double; inf and nan as "inf", "-inf", "nan".
    char buf[64];
    // to_chars without a precision writes the shortest form that reads back to the same double,
    // and readNumber parses it with from_chars.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, qsizetype(r.ptr - buf));
}

// A date is written as wall-clock text, as the databases store it; an invalid one as an empty cell.
QString fileDate(const QDateTime &dt) { return dt.isValid() ? dt.toString(kDateForm) : QString(); }

QString fileLine(RunTables t, const RawDataRow &r)
{
    // Cell 0 is the table name, then the 14 columns of kRawColumns in order; pressure and docalc
    // are integers.
    return QStringList{rawDataTable(t), QString::number(r.DataID), fileNumber(r.viscosity),
                       fileNumber(r.torque), fileNumber(r.speed), fileNumber(r.temperature), QString::number(r.pressure),
                       fileNumber(r.sstress), fileNumber(r.srate), fileNumber(r.bathtemp), fileText(r.dataint),
                       QString::number(r.docalc), fileText(r.testtime), fileText(r.rawdata), fileDate(r.CreateDate)}
        .join(QLatin1Char(','));
}

QString fileLine(RunTables t, const PLDataRow &r)
{
    // Cell 0 is the table name, then the 8 columns of kPLColumns in order.
    return QStringList{powerLawTable(t), QString::number(r.DataID), fileNumber(r.nprime),
                       fileNumber(r.kprime), fileNumber(r.correlation), fileNumber(r.avgtemp), fileText(r.testtime),
                       fileDate(r.CreateDate), fileText(r.disp_units)}
        .join(QLatin1Char(','));
}

struct FileCell {
    QString text; // never null: an empty text binds as '', not NULL
    bool quoted = false;
};

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The cells of one line: separated by ",", a cell in double quotes may hold "," and doubled quotes; in the
// Escaped form also backslash escapes, and a quoted cell is the whole cell. nullopt when a quoted cell is
// left open (a line cut short) or an escape is not one the writer makes.
std::optional<std::vector<FileCell>> fileCells(const QString &line, RowLineForm form)
{
    // The cell starts empty but not null, like every cell that follows, so a cell with no
    // characters binds as ''.
    const bool escaped = form == RowLineForm::Escaped;
    std::vector<FileCell> out;
    FileCell cell;
    cell.text = QStringLiteral("");
    bool quoted = false, closed = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            // Inside quotes, a doubled quote is one quote and the second is consumed: "a""b" gives
            // a"b.
            if (c == QLatin1Char('"') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                cell.text += line.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
                // closed records that a quoted part ended; in the Escaped form only a comma may
                // follow it.
                closed = true;
            } else if (escaped && c == QLatin1Char('\\')) {
                const QChar e = i + 1 < line.size() ? line.at(++i) : QChar();
                if (e == QLatin1Char('\\'))
                    cell.text += e;
                else if (e == QLatin1Char('n'))
                    cell.text += QLatin1Char('\n');
                else if (e == QLatin1Char('r'))
                    cell.text += QLatin1Char('\r');
                else if (e == QLatin1Char('u') && i + 4 < line.size()) {
                    int code = 0;
                    for (int k = 1; k <= 4; ++k) {
                        const int d = hexDigit(line.at(i + k));
                        if (d < 0)
                            return std::nullopt;
                        code = code * 16 + d;
                    }
                    cell.text += QChar(char16_t(code));
                    i += 4;
                } else {
                    // Any other escape, including a backslash at the end of the line (e is a null
                    // QChar), fails.
                    return std::nullopt;
                }
            } else {
                cell.text += c;
            }
        } else if (c == QLatin1Char(',')) {
            out.push_back(std::move(cell));
            cell = FileCell{QStringLiteral(""), false};
            closed = false;
        } else if (escaped && (closed || (c == QLatin1Char('"') && !cell.text.isEmpty()))) {
            return std::nullopt; // a quoted cell is a whole cell
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            cell.quoted = true;
        } else {
            cell.text += c;
        }
    }
    // A quote still open at the end means the line was cut short.
    if (quoted)
        return std::nullopt;
    // The last cell has no trailing comma, so an empty line gives one empty cell and "a," gives
    // two.
    out.push_back(std::move(cell));
    return out;
}

std::optional<double> readNumber(const QString &s)
{
    // from_chars must use every character, so "1.5x" and " 1" fail. The 64-character cap matches
    // fileNumber's buffer.
    if (s.isEmpty() || s.size() > 64)
        return std::nullopt;
    const QByteArray b = s.toLatin1();
    double v = 0;
    const auto r = std::from_chars(b.constData(), b.constData() + b.size(), v);
    if (r.ec != std::errc() || r.ptr != b.constData() + b.size())
        return std::nullopt;
    return v;
}

} // namespace

QString rowsFileText(const QString &text)
{
    QString t;
    t.reserve(text.size() + 2);
    t += QLatin1Char('"');
    // Example: a"b followed by a newline becomes "a""b\n", with a literal backslash and n, inside
    // outer quotes. fileCells undoes each of these.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (u == '"') {
            t += QLatin1String("\"\"");
        } else if (u == '\\') {
            t += QLatin1String("\\\\");
        } else if (u == '\n') {
            t += QLatin1String("\\n");
        } else if (u == '\r') {
            t += QLatin1String("\\r");
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            t += c;
            t += text.at(++i);
        } else if (u < 0x20 || u == 0x7f || c.isSurrogate()) {
            // Control characters and a half of a pair, which UTF-8 cannot hold, as their code.
            t += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        } else {
            t += c;
        }
    }
    t += QLatin1Char('"');
    return t;
}

std::optional<QString> readRowsFileText(const QString &cell)
{
    const auto cells = fileCells(cell, RowLineForm::Escaped);
    // The input must be exactly one quoted cell; unquoted text or a comma outside quotes gives
    // nullopt.
    if (!cells || cells->size() != 1 || !cells->front().quoted)
        return std::nullopt;
    return cells->front().text;
}

QString runRowLine(RunTables t, const RunRow &row)
{
    // std::visit calls the fileLine overload that matches the row kind the variant holds.
    return std::visit([t](const auto &r) { return fileLine(t, r); }, row);
}

std::optional<std::pair<RunTables, RunRow>> readRunRowLine(const QString &line, RowLineForm form)
{
    const auto cells = fileCells(line, form);
    if (!cells)
        return std::nullopt;
    const std::vector<FileCell> &c = *cells;
    const bool escaped = form == RowLineForm::Escaped;
    // ok gathers failures from every cell; the row is filled completely and dropped at the end if
    // any cell failed.
    bool ok = true;
    const auto plain = [&ok, escaped](const FileCell &f) {
        // In the Escaped form, a quoted cell where a number, integer or date belongs fails.
        ok = ok && !(escaped && f.quoted);
        return f.text;
    };
    const auto integer = [&](const FileCell &f) {
        bool good = false;
        const int v = plain(f).toInt(&good);
        ok = ok && good;
        return v;
    };
    const auto number = [&](const FileCell &f) {
        if (escaped) {
            const auto v = readNumber(plain(f));
            ok = ok && v;
            return v.value_or(0);
        }
        bool good = false;
        const double v = f.text.toDouble(&good);
        ok = ok && good;
        return v;
    };
    const auto text = [&ok, escaped](const FileCell &f) {
        // In the Escaped form a text cell must be quoted, as rowsFileText always writes it.
        ok = ok && (f.quoted || !escaped);
        return f.text;
    };
    const auto date = [&](const FileCell &f) {
        const QString s = plain(f);
        // An empty cell reads as an invalid QDateTime, the inverse of fileDate writing an invalid
        // date as an empty cell.
        if (s.isEmpty())
            return QDateTime();
        const QDateTime dt = QDateTime::fromString(s, kDateForm);
        ok = ok && dt.isValid();
        return dt;
    };
    const auto tableIs = [&c](const QString &table) { return !c.empty() && !c[0].quoted && c[0].text == table; };
    for (const RunTables t : {RunTables::Permanent, RunTables::Staging}) {
        // The unquoted table name in cell 0 and the cell count (columns + 1) together choose the
        // row kind and the table set, permanent first. A known name with the wrong count gives
        // nullopt.
        if (tableIs(rawDataTable(t)) && c.size() == std::size_t(kRawColumns.size() + 1)) {
            RawDataRow r;
            r.DataID = integer(c[1]);
            r.viscosity = number(c[2]);
            r.torque = number(c[3]);
            r.speed = number(c[4]);
            r.temperature = number(c[5]);
            r.pressure = integer(c[6]);
            r.sstress = number(c[7]);
            r.srate = number(c[8]);
            r.bathtemp = number(c[9]);
            r.dataint = text(c[10]);
            r.docalc = integer(c[11]);
            r.testtime = text(c[12]);
            r.rawdata = text(c[13]);
            r.CreateDate = date(c[14]);
            return ok ? std::optional(std::pair{t, RunRow(r)}) : std::nullopt;
        }
        if (tableIs(powerLawTable(t)) && c.size() == std::size_t(kPLColumns.size() + 1)) {
            PLDataRow r;
            r.DataID = integer(c[1]);
            r.nprime = number(c[2]);
            r.kprime = number(c[3]);
            r.correlation = number(c[4]);
            r.avgtemp = number(c[5]);
            r.testtime = text(c[6]);
            r.CreateDate = date(c[7]);
            r.disp_units = text(c[8]);
            return ok ? std::optional(std::pair{t, RunRow(r)}) : std::nullopt;
        }
    }
    return std::nullopt;
}

RunDataStore::RunDataStore(QSqlDatabase db, const Dialect &d) : db_(std::move(db)), d_(d) {}

QSqlQuery &RunDataStore::prepared(const QString &key, const QString &sql)
{
    auto it = prepared_.find(key);
    if (it == prepared_.end()) {
        QSqlQuery q(db_);
        // Each statement is prepared once per key and reused for the life of the store. The key,
        // not the SQL, identifies the query, so one key must always carry the same statement.
        q.setForwardOnly(true);
        prepareQuery(q, d_.adaptSql(sql));
        it = prepared_.emplace(key, std::move(q)).first;
    }
    return it->second;
}

QString RunDataStore::orderColumn(const QString &table)
{
    auto it = orderColumn_.find(table);
    // Probed once per table: "seq" when the table has that column, otherwise "CreateDate". The
    // answer is cached.
    if (it == orderColumn_.end())
        it = orderColumn_.insert(table, hasColumn(db_, d_, table, QStringLiteral("seq")) ? QStringLiteral("seq")
                                                                                          : QStringLiteral("CreateDate"));
    return *it;
}

int RunDataStore::insertHeader(const TestHeaderRow &h)
{
    const QString table = QStringLiteral("qor_testhdr");
    SqlBinds values = {
        {QStringLiteral("ser_num"), h.ser_num},   {QStringLiteral("test_num"), h.test_num},
        {QStringLiteral("product"), h.product},   {QStringLiteral("customer"), h.customer},
        {QStringLiteral("location"), h.location}, {QStringLiteral("fluid"), h.fluid},
        {QStringLiteral("bht"), nullableDouble(h.bht)}, {QStringLiteral("geometry"), h.geometry},
        {QStringLiteral("tqmult"), h.tqmult},     {QStringLiteral("CreatedBy"), h.CreatedBy},
        {QStringLiteral("CreateDate"), h.CreateDate}, {QStringLiteral("testtype"), h.testtype},
        {QStringLiteral("TestId"), h.TestId},
    };
    // The database assigns DataID, which the insert returns and the cast narrows to int.
    return int(insertReturningId(db_, d_, table, QStringLiteral("DataID"), values));
}

std::optional<int> RunDataStore::insertRunHeader(const TestHeaderRow &h)
{
    WriteTransaction tx(db_, d_);
    // The template row is locked in the same transaction before the header is inserted. If the
    // testtype or id is unknown, nothing is inserted and the transaction is never committed.
    if (!lockTemplateRow(db_, d_, h.testtype, h.TestId))
        return std::nullopt;
    const int dataId = insertHeader(h);
    tx.commit();
    return dataId;
}

std::optional<TestHeaderRow> RunDataStore::header(int dataId)
{
    QSqlQuery &q = prepared(QStringLiteral("header"),
                            QStringLiteral("SELECT DataID, %1 FROM qor_testhdr WHERE DataID = :id").arg(kHeaderColumns.join(QStringLiteral(", "))));
    execPrepared(q, {{QStringLiteral("id"), dataId}});
    // Only the first row is read; finish() releases the result so the cached query can run again.
    if (!q.next())
        return std::nullopt;
    TestHeaderRow h = readHeaderRow(q);
    q.finish();
    return h;
}

std::vector<TestHeaderRow> RunDataStore::headersOf(int testtype, int testid)
{
    QSqlQuery q = execSql(db_, d_,
                          QStringLiteral("SELECT DataID, %1 FROM qor_testhdr WHERE TestId = :testid AND testtype = :testtype "
                                         "ORDER BY DataID DESC")
                              .arg(kHeaderColumns.join(QStringLiteral(", "))),
                          {{QStringLiteral("testid"), testid}, {QStringLiteral("testtype"), testtype}});
    std::vector<TestHeaderRow> out;
    while (q.next())
        out.push_back(readHeaderRow(q));
    // next() is false both at the end and on an error, so the error is checked after the loop.
    if (q.lastError().isValid())
        throw statementError(q);
    return out;
}

qint64 RunDataStore::insertRunRow(const QString &table, const QStringList &columns, const std::vector<const ColumnDef *> &defs,
                                  QVariantList &values)
{
    // With a seq column the insert returns the new seq; otherwise the function returns 0.
    const bool seq = orderColumn(table) == QLatin1String("seq");
    QSqlQuery &q = prepared(QStringLiteral("insert+") + table,
                            seq ? d_.insertReturningId(table, columns, QStringLiteral("seq")) : d_.insertSql(table, columns));
    bindFitted(q, d_, table, columns, defs, values);
    execQuery(q);
    // Stored only once the statement has ended: the error of a write that fails there (a full disk) comes last.
    if (seq)
        return returnedId(q, QStringLiteral("the row's position"));
    runToEnd(q);
    return 0;
}

int RunDataStore::setPLDisplayUnits(RunTables t, int dataId, const QString &units)
{
    const QString table = powerLawTable(t);
    QSqlQuery &q = prepared(QStringLiteral("units+") + table,
                            QStringLiteral("UPDATE %1 SET disp_units = :units WHERE DataID = :id").arg(table));
    execPrepared(q, {{QStringLiteral("units"), units}, {QStringLiteral("id"), dataId}});
    // The count of power-law rows updated for the run, read before finish() releases the result.
    const int n = q.numRowsAffected();
    q.finish();
    return n;
}

template <typename Row>
std::vector<Row> RunDataStore::selectRunRows(const QString &table, const QStringList &columns, int dataId,
                                             void (*fill)(const QSqlQuery &, Row &))
{
    const QString order = orderColumn(table);
    const bool seq = order == QLatin1String("seq");
    QSqlQuery &q = prepared(QStringLiteral("select+") + table,
                            QStringLiteral("SELECT %1 FROM %2 WHERE DataID = :id ORDER BY %3").arg(selectList(columns, seq), table, order));
    execPrepared(q, {{QStringLiteral("id"), dataId}});
    std::vector<Row> rows;
    while (q.next()) {
        Row r;
        fill(q, r);
        // The seq value sits after the last listed column.
        if (seq)
            r.seq = storedInteger(q.value(int(columns.size())), table + QStringLiteral(".seq"));
        rows.push_back(std::move(r));
    }
    if (q.lastError().isValid())
        throw statementError(q);
    q.finish();
    return rows;
}

RawDataRow RunDataStore::addRawRow(RunTables t, const RawDataRow &row)
{
    // Texts pass through runText, so a null text is stored as '' and not NULL.
    QVariantList v = {row.DataID,   row.viscosity,         row.torque,           row.speed,    row.temperature,
                      row.pressure, row.sstress,           row.srate,            row.bathtemp, runText(row.dataint),
                      row.docalc,   runText(row.testtime), runText(row.rawdata), row.CreateDate};
    RawDataRow out = row;
    // Only the numeric fields are copied back from v; DataID, the texts and CreateDate keep the
    // caller's values.
    out.seq = insertRunRow(rawDataTable(t), kRawColumns, rawDefs(), v);
    // The row as stored: values fitted to their columns.
    out.viscosity = v[1].toDouble();
    out.torque = v[2].toDouble();
    out.speed = v[3].toDouble();
    out.temperature = v[4].toDouble();
    out.pressure = v[5].toInt();
    out.sstress = v[6].toDouble();
    out.srate = v[7].toDouble();
    out.bathtemp = v[8].toDouble();
    out.docalc = v[10].toInt();
    return out;
}

PLDataRow RunDataStore::addPLRow(RunTables t, const PLDataRow &row)
{
    QVariantList v = {row.DataID,           row.nprime,     row.kprime,          row.correlation,
                      row.avgtemp, runText(row.testtime), row.CreateDate, runText(row.disp_units)};
    PLDataRow out = row;
    out.seq = insertRunRow(powerLawTable(t), kPLColumns, plDefs(), v);
    out.nprime = v[1].toDouble();
    out.kprime = v[2].toDouble();
    out.correlation = v[3].toDouble();
    out.avgtemp = v[4].toDouble();
    return out;
}

std::vector<RawDataRow> RunDataStore::rawRows(RunTables t, int dataId)
{
    return selectRunRows<RawDataRow>(rawDataTable(t), kRawColumns, dataId, [](const QSqlQuery &q, RawDataRow &r) {
        // Indexes follow kRawColumns; error names always use the permanent table's name, even when
        // reading staging.
        const auto col = [](const char *c) { return QStringLiteral("qor_rawdata.") + QLatin1String(c); };
        r.DataID = storedInt(q.value(0), col("DataID"));
        r.viscosity = storedNumber(q.value(1), col("viscosity"));
        r.torque = storedNumber(q.value(2), col("torque"));
        r.speed = storedNumber(q.value(3), col("speed"));
        r.temperature = storedNumber(q.value(4), col("temperature"));
        r.pressure = storedInt(q.value(5), col("pressure"));
        r.sstress = storedNumber(q.value(6), col("sstress"));
        r.srate = storedNumber(q.value(7), col("srate"));
        r.bathtemp = storedNumber(q.value(8), col("bathtemp"));
        r.dataint = q.value(9).toString();
        r.docalc = storedInt(q.value(10), col("docalc"));
        r.testtime = q.value(11).toString();
        r.rawdata = q.value(12).toString();
        r.CreateDate = dbDateTime(q.value(13));
    });
}

std::vector<PLDataRow> RunDataStore::plRows(RunTables t, int dataId)
{
    return selectRunRows<PLDataRow>(powerLawTable(t), kPLColumns, dataId, [](const QSqlQuery &q, PLDataRow &r) {
        // Indexes follow kPLColumns.
        const auto col = [](const char *c) { return QStringLiteral("qor_powerlawdata.") + QLatin1String(c); };
        r.DataID = storedInt(q.value(0), col("DataID"));
        r.nprime = storedNumber(q.value(1), col("nprime"));
        r.kprime = storedNumber(q.value(2), col("kprime"));
        r.correlation = storedNumber(q.value(3), col("correlation"));
        r.avgtemp = storedNumber(q.value(4), col("avgtemp"));
        r.testtime = q.value(5).toString();
        r.CreateDate = dbDateTime(q.value(6));
        r.disp_units = q.value(7).toString();
    });
}

std::optional<QString> RunDataStore::templateName(int testtype, int testid)
{
    const TemplateTable *t = templateTableOf(testtype);
    if (!t)
        return std::nullopt;
    const auto name = scalar(db_, d_,
                             QStringLiteral("SELECT name FROM %1 WHERE %2 = :testid").arg(QLatin1String(t->table), QLatin1String(t->idColumn)),
                             {{QStringLiteral("testid"), testid}});
    if (!name)
        return std::nullopt;
    // The stored name is trimmed of surrounding spaces; no row gives nullopt.
    return name->toString().trimmed();
}

void RunDataStore::markTemplateUsed(int testtype, int testid)
{
    const TemplateTable *t = templateTableOf(testtype);
    if (!t)
        return;
    // Sets the used column to the dialect's value for true. An unknown testtype does nothing.
    execSql(db_, d_,
            QStringLiteral("UPDATE %1 SET %2 = :on WHERE %3 = :testid")
                .arg(QLatin1String(t->table), QLatin1String(t->usedColumn), QLatin1String(t->idColumn)),
            {{QStringLiteral("on"), Dialect::bitValue(true)}, {QStringLiteral("testid"), testid}});
}

bool RunDataStore::holdsRow(RunTables t, const RunRow &row)
{
    // A run's rows are told apart by their time in the run and the moment they were taken. A staged row may
    // have left staging for the run's tables already: it is there then.
    const bool raw = std::holds_alternative<RawDataRow>(row);
    const auto [dataId, testtime, created] = std::visit(
        [](const auto &r) { return std::tuple{r.DataID, runText(r.testtime), r.CreateDate}; }, row);
    // The key is fitted to the permanent table's columns, so it matches values as insertRunRow
    // stored them; a null testtime becomes ''.
    const SqlBinds key = fitRow(d_, raw ? rawDataTable(RunTables::Permanent) : powerLawTable(RunTables::Permanent),
                                {{QStringLiteral("DataID"), dataId}, {QStringLiteral("testtime"), testtime}, {QStringLiteral("CreateDate"), created}});
    // A staged row is looked for in staging and then in the permanent table; a permanent row only
    // in the permanent table.
    const std::vector<RunTables> where = t == RunTables::Staging ? std::vector{RunTables::Staging, RunTables::Permanent}
                                                                 : std::vector{RunTables::Permanent};
    for (const RunTables w : where) {
        const QString table = raw ? rawDataTable(w) : powerLawTable(w);
        QSqlQuery &q = prepared(QStringLiteral("holds+") + table,
                                QStringLiteral("SELECT COUNT(*) FROM %1 WHERE DataID = :DataID AND testtime = :testtime AND CreateDate = :CreateDate")
                                    .arg(table));
        execPrepared(q, key);
        // Found when COUNT(*) is above 0; next() failing counts as not found, and the error check
        // below then throws.
        const bool held = q.next() && storedInt(q.value(0), table + QStringLiteral(" rows")) > 0;
        if (q.lastError().isValid())
            throw statementError(q);
        q.finish();
        if (held)
            return true;
    }
    return false;
}

int RunDataStore::moveStagedRun(int dataId)
{
    const SqlBinds id = {{QStringLiteral("id"), dataId}};
    int moved = 0;
    WriteTransaction tx(db_, d_);
    for (const auto &[staging, columns] :
         {std::pair{rawDataTable(RunTables::Staging), &kRawColumns}, std::pair{powerLawTable(RunTables::Staging), &kPLColumns}}) {
        // Dropping the last five characters maps qor_rawdata_temp to qor_rawdata.
        const QString permanent = staging.chopped(5); // without "_temp"
        const QString list = columns->join(QStringLiteral(", "));
        // Only the raw-data rows are counted and returned; power-law rows are moved but not
        // counted.
        if (staging == rawDataTable(RunTables::Staging)) {
            const auto n = scalar(db_, d_, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE DataID = :id").arg(staging), id);
            moved = n ? storedInt(*n, QStringLiteral("the number of staged rows")) : 0;
        }
        // The same column list appears on both sides and seq is not in it, so seq is not copied;
        // rows are inserted in the staging table's order.
        execSql(db_, d_,
                QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3 WHERE DataID = :id ORDER BY %4")
                    .arg(permanent, list, staging, orderColumn(staging)),
                id);
        // The staged rows are deleted only after they are copied. Both steps fall inside the
        // transaction, so an exception before commit() leaves neither table changed by this call.
        execSql(db_, d_, QStringLiteral("DELETE FROM %1 WHERE DataID = :id").arg(staging), id);
    }
    tx.commit();
    return moved;
}

} // namespace kv
