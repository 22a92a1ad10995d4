/*
 * Keeps one lookup table in a QSqlTableModel for an editable grid, and reads and writes the
 * company's single address row. setList chooses the table by its index in qry_dbsetup and takes
 * the edit limit from the schema's "name" column; inserted and updated records pass through
 * driverValue before the base class writes them. The company write reads the stored row inside a
 * write transaction and writes only when a trimmed text differs.
 */
#include "datastore/lookuplists.h"

#include "datastore/schema.h"
#include "datastore/sqlexec.h"
#include "datastore/values.h"

#include <QSqlError>
#include <QSqlRecord>

namespace kv {

LookupListModel::LookupListModel(const QSqlDatabase &db, const Dialect &d, QObject *parent)
    : QSqlTableModel(parent, db), dialect_(d)
{
    // Edits stay cached in the model until submitAll() writes them.
    setEditStrategy(QSqlTableModel::OnManualSubmit);
}

void LookupListModel::setList(int i)
{
    // Checked before clear(), so an unknown index leaves the shown list as it was.
    if (i < 0 || i >= int(qry_dbsetup.size()))
        throw DbError(QStringLiteral("There is no lookup list %1.").arg(i));
    clear();
    list_ = i;
    // Without a "name" column in the schema the previous limit stays (50 at first).
    if (const ColumnDef *c = findColumn(qry_dbsetup[i], QStringLiteral("name")))
        nameLimit_ = c->size;
    setTable(dialect_.tableName(qry_dbsetup[i]));
    setSort(0, Qt::AscendingOrder);
    const bool ok = select();
    // Column titles follow the table's columns, so they are set once the columns are known.
    setHeaderData(0, Qt::Horizontal, QStringLiteral("ID"));
    setHeaderData(1, Qt::Horizontal, QStringLiteral("Name"));
    // A table with fewer than two columns cannot fill ID and Name; the error is copied into e
    // before clear() empties the model.
    if (!ok || columnCount() < 2) {
        const DbError e = lastError().isValid() ? DbError(lastError())
                                                : DbError(QStringLiteral("The table %1 cannot be read.").arg(qry_dbsetup[i]));
        clear();
        throw e;
    }
}

QVariant LookupListModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return QSqlTableModel::data(index, role);
}

Qt::ItemFlags LookupListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QSqlTableModel::flags(index);
    // The ID comes from the database; setData refuses column 0 too, so code that skips the flags
    // cannot change it either.
    if (index.column() == 0)
        f &= ~Qt::ItemIsEditable;
    return f;
}

bool LookupListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role == Qt::EditRole && index.column() == 0)
        return false;
    // The limit counts UTF-16 units: with a limit of 50, a 51-character name is refused and the
    // cell keeps its old text.
    if (role == Qt::EditRole && index.column() == 1 && value.toString().size() > nameLimit_)
        return false;
    return QSqlTableModel::setData(index, value, role);
}

namespace {

// The record with its texts as the driver must get them (sqlexec.h).
QSqlRecord forDriver(const QSqlDriver *driver, QSqlRecord r)
{
    // Only fields the statement will include are converted.
    for (int i = 0; i < r.count(); ++i)
        if (r.isGenerated(i))
            r.setValue(i, driverValue(driver, r.value(i)));
    return r;
}

} // namespace

bool LookupListModel::insertRowIntoTable(const QSqlRecord &values)
{
    return QSqlTableModel::insertRowIntoTable(forDriver(database().driver(), values));
}

bool LookupListModel::updateRowInTable(int row, const QSqlRecord &values)
{
    return QSqlTableModel::updateRowInTable(row, forDriver(database().driver(), values));
}

namespace {

QString rightTrimmed(QString s)
{
    qsizetype n = s.size();
    // Drops the blanks a fixed-width column pads with, for example "Acme    " becomes "Acme";
    // leading blanks stay.
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    s.truncate(n);
    return s;
}

const QStringList kCompanyColumns = {QStringLiteral("company"), QStringLiteral("address1"), QStringLiteral("address2"),
                                     QStringLiteral("city_state")};

CompanyInfo readRow(const QSqlDatabase &db, const Dialect &d, bool &found)
{
    // Only the first row is read; any further rows are ignored.
    QSqlQuery q = execSql(db, d, QStringLiteral("SELECT company, address1, address2, city_state FROM qor_companyinfo"));
    CompanyInfo c;
    // No row can mean an empty table or a failed read; lastError tells them apart.
    found = q.next();
    if (found)
        c = {rightTrimmed(q.value(0).toString()), rightTrimmed(q.value(1).toString()), rightTrimmed(q.value(2).toString()),
             rightTrimmed(q.value(3).toString())};
    else if (q.lastError().isValid())
        throw DbError(q.lastError());
    return c;
}

} // namespace

CompanyInfo readCompanyInfo(const QSqlDatabase &db, const Dialect &d)
{
    bool found = false;
    return readRow(db, d, found);
}

CompanyUpdate updateCompanyInfo(const QSqlDatabase &db, const Dialect &d, const CompanyInfo &info)
{
    // Trimmed before comparing, so "Acme " given and "Acme" padded in storage count as equal.
    const CompanyInfo wanted{rightTrimmed(info.company), rightTrimmed(info.address1), rightTrimmed(info.address2),
                             rightTrimmed(info.city_state)};
    // The read and the write share one transaction; the Unchanged return leaves before commit().
    WriteTransaction tx(db, d);
    bool found = false;
    if (readRow(db, d, found) == wanted)
        return CompanyUpdate::Unchanged;
    // fitRow checks each text against its column and throws before anything is written.
    const SqlBinds values = fitRow(d, QStringLiteral("qor_companyinfo"),
                                   {{kCompanyColumns[0], wanted.company},
                                    {kCompanyColumns[1], wanted.address1},
                                    {kCompanyColumns[2], wanted.address2},
                                    {kCompanyColumns[3], wanted.city_state}});
    // The UPDATE has no WHERE, so it sets every row the table holds.
    if (found)
        execSql(db, d,
                QStringLiteral("UPDATE qor_companyinfo SET company = :company, address1 = :address1, address2 = :address2, "
                               "city_state = :city_state"),
                values);
    else
        insertRow(db, d, QStringLiteral("qor_companyinfo"), values);
    tx.commit();
    return CompanyUpdate::Updated;
}

} // namespace kv
