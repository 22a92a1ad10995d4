/*
 * Table models for the data module's grids and the shared helpers that format their cells.
 * RawDataModel and PLDataModel map a row struct to columns by index, in the order of rawDataFields
 * and plDataFields, with computed columns derived on each read. SearchResultModel runs a search
 * statement, keeps its rows, derives the test-type name from the stored type, and writes each
 * edited cell back to qor_testhdr at once. Every model formats through fieldData: DisplayRole gets
 * the shown text, EditRole the raw value.
 */
#include "datastore/models.h"

#include "core/datalibs.h"
#include "datastore/values.h"

#include <QLocale>
#include <QSqlRecord>

namespace kv {

QString displayText(const FieldInfo &f, const QVariant &v)
{
    // Checked before the date format, so a null date shows empty instead of an invalid date's
    // text.
    if (v.isNull())
        return {};
    if (!f.dateFormat.isEmpty())
        return dbDateTime(v).toString(f.dateFormat);
    const int type = v.metaType().id();
    // Only floating values get locale formatting, with no group separator: decimals 1 turns 12.345
    // into "12.3" in a "." locale, and -1 gives the shortest text that reads back as the same
    // value.
    if (type == QMetaType::Double || type == QMetaType::Float) {
        QLocale loc;
        loc.setNumberOptions(QLocale::OmitGroupSeparator);
        return f.decimals >= 0 ? loc.toString(v.toDouble(), 'f', f.decimals)
                               : loc.toString(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    return v.toString();
}

QVariant fieldData(const FieldInfo &f, const QVariant &v, int role)
{
    if (role == Qt::DisplayRole)
        return displayText(f, v);
    if (role == Qt::EditRole)
        return v;
    // Other roles stay empty, so the view uses its defaults for them.
    return {};
}

QVariant fieldHeader(const QList<FieldInfo> &fields, int section, Qt::Orientation o, int role)
{
    // Vertical headers, other roles and sections outside the table have no header.
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= fields.size())
        return {};
    return fields[section].label;
}

// ---- RawDataModel ----

QVariant RawDataModel::data(const QModelIndex &index, int role) const
{
    // The row range is checked before row() reads it.
    if (role == Qt::DisplayRole && index.isValid() && index.row() < rowCount()) {
        const QString &name = fields()[index.column()].name;
        // While the row's torque is out of range, these three columns show "EEEE"; EditRole and
        // every other column keep the real values.
        if ((name == QLatin1String("torque") || name == QLatin1String("viscosity") || name == QLatin1String("sstress")) &&
            TorqueOverRange(row(index.row()).torque))
            return QStringLiteral("EEEE");
    }
    return RunRowsModel::data(index, role);
}

QVariant RawDataModel::valueAt(const RawDataRow &r, int column) const
{
    // Columns 6 and 7 are in the chosen temperature unit, while 15 and 16 give the stored degrees
    // C.
    switch (column) {
    case 0: return r.DataID;
    case 1: return r.viscosity;
    case 2: return r.speed;
    case 3: return r.torque;
    case 4: return r.sstress;
    case 5: return r.srate;
    case 6: return calcTemperature(r.bathtemp, state_.tmpt_units);
    case 7: return calcTemperature(r.temperature, state_.tmpt_units);
    case 8: return r.pressure;
    case 9: return r.dataint;
    case 10: return TotalTime(r.testtime, state_.time_divisor);
    case 11: return r.testtime;
    case 12: return r.CreateDate;
    case 13: return r.rawdata;
    case 14: return r.docalc;
    case 15: return r.bathtemp;
    case 16: return r.temperature;
    default: return {};
    }
}

// ---- PLDataModel ----

QVariant PLDataModel::valueAt(const PLDataRow &r, int column) const
{
    // Stored columns return before computePL, so only computed columns pay for it.
    switch (column) {
    case 0: return r.DataID;
    case 2: return r.nprime;
    case 4: return r.correlation;
    case 10: return r.CreateDate;
    case 11: return r.testtime;
    case 12: return r.disp_units;
    case 13: return r.avgtemp;
    case 14: return r.kprime;
    default: break;
    }
    const PLComputed c = computePL(r, state_.units, state_.AtShearRates, state_.time_divisor);
    switch (column) {
    case 1: return c.totaltime;
    case 3: return c.calc_Kprime;
    case 5: return c.calc_avgtemp;
    case 6:
    case 7:
    case 8:
    // Columns 6 to 9 map to u[0] to u[3].
    case 9: return c.u[column - 6];
    default: return {};
    }
}

// ---- SearchResultModel ----

namespace {

// Indexes into searchFields; 11 is the last field and the only derived one, so the loops read
// fields 0 to 10.
constexpr int kCalcTestTypeColumn = 11;
constexpr int kTestTypeColumn = 8;
constexpr int kDataIdColumn = 10;

} // namespace

SearchResultModel::SearchResultModel(QObject *parent) : QAbstractTableModel(parent) {}

void SearchResultModel::run(const QSqlDatabase &db, const Dialect &d, const QString &statement, const SqlBinds &binds)
{
    QSqlQuery q = execSql(db, d, statement, binds);
    // Columns are found by name, so the statement's column order does not matter.
    const QSqlRecord rec = q.record();
    std::vector<int> pos;
    // indexOf gives -1 for a column the statement lacks, and that column is then null in every
    // row.
    for (int i = 0; i < kCalcTestTypeColumn; ++i)
        pos.push_back(rec.indexOf(fields()[i].name));
    std::vector<QVariantList> rows;
    while (q.next()) {
        QVariantList r;
        for (int i = 0; i < kCalcTestTypeColumn; ++i) {
            const QVariant v = pos[std::size_t(i)] >= 0 ? q.value(pos[std::size_t(i)]) : QVariant();
            // Date fields become QDateTime as they are read, so later reads get a date-time
            // whatever type the back end returned.
            r << (fields()[i].dateFormat.isEmpty() ? v : QVariant(dbDateTime(v)));
        }
        rows.push_back(std::move(r));
    }
    // Rows are gathered locally and replace the old ones only after the whole read succeeds, so a
    // failed search leaves the previous results shown.
    if (q.lastError().isValid())
        throw DbError(q.lastError());
    beginResetModel();
    // The connection and dialect are kept because setData writes through them.
    db_ = db;
    d_ = &d;
    statement_ = statement;
    binds_ = binds;
    rows_ = std::move(rows);
    endResetModel();
}

void SearchResultModel::clear()
{
    beginResetModel();
    rows_.clear();
    db_ = QSqlDatabase(); // lets the connection close
    d_ = nullptr;
    endResetModel();
}

int SearchResultModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int SearchResultModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(fields().size()); }

QVariant SearchResultModel::value(int row, const QString &field) const
{
    const int c = fieldIndex(fields(), field);
    if (c < 0 || row < 0 || row >= int(rows_.size()))
        return {};
    const QVariantList &r = rows_[std::size_t(row)];
    if (c != kCalcTestTypeColumn)
        return r[c];
    // A stored type that is no whole number is no known type.
    int type = 0;
    try {
        // For example a stored 2 gives TestTypes[2], while a text that is no whole number leaves 0
        // and an empty name.
        type = storedInt(r[kTestTypeColumn], QStringLiteral("qor_testhdr.testtype"));
    } catch (const DbError &) {
    }
    return QVariant(calc_testtype(type));
}

QVariant SearchResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    // Goes through value() so the derived column 11 gets its text as well.
    return fieldData(fields()[index.column()], value(index.row(), fields()[index.column()].name), role);
}

QVariant SearchResultModel::headerData(int section, Qt::Orientation o, int role) const
{
    return fieldHeader(fields(), section, o, role);
}

Qt::ItemFlags SearchResultModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    // Of the search fields, only product, customer, location and fluid are editable.
    if (index.isValid() && !fields()[index.column()].readOnly && !fields()[index.column()].computed)
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool SearchResultModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // d_ is null before the first run() and after clear(), so edits are refused then.
    if (role != Qt::EditRole || !index.isValid() || index.row() >= int(rows_.size()) || !(flags(index) & Qt::ItemIsEditable)
        || !d_)
        return false;
    const QString column = fields()[index.column()].name;
    QVariantList &r = rows_[std::size_t(index.row())];
    try {
        const QString table = QStringLiteral("qor_testhdr");
        // The column name comes from the field table, not from the edit; fitRow checks the value
        // for it and returns one pair.
        const SqlBinds fitted = fitRow(*d_, table, {{column, value.toString()}});
        execSql(db_, *d_, QStringLiteral("UPDATE qor_testhdr SET %1 = :value WHERE DataID = :id").arg(column),
                {{QStringLiteral("value"), fitted.first().second}, {QStringLiteral("id"), r[kDataIdColumn]}});
        // The cell changes only after the UPDATE succeeds, and it keeps the fitted value, so the
        // grid shows what was stored.
        r[index.column()] = fitted.first().second;
    } catch (const DbError &e) {
        // The reason stays in lastError_ and the cell keeps its old value.
        lastError_ = e.text();
        return false;
    }
    lastError_.clear();
    emit dataChanged(index, index);
    return true;
}

} // namespace kv
