#pragma once
// The lookup lists whose entries test headers copy (products or systems, customers, fluids, chemicals)
// and the company's one address row.
#include "datastore/dialect.h"

#include <QSqlTableModel>
#include <QString>

namespace kv {

// One lookup list (a table of qry_dbsetup) for an editable grid: columns "ID" (given by the database,
// never edited) and "Name". Edits stay in the model until submitAll() writes them (the grid does that when
// it leaves a row) and reads the list again; a failed write keeps the rows as typed and leaves the reason
// in lastError().
class LookupListModel : public QSqlTableModel {
    Q_OBJECT
public:
    LookupListModel(const QSqlDatabase &db, const Dialect &d, QObject *parent = nullptr);

    // Shows list i of qry_dbsetup (0 products or systems, 1 customers, 2 fluids, 3 chemicals). Throws
    // DbError; the model is left empty then.
    void setList(int i);
    int list() const { return list_; }
    // The longest name the list's column holds.
    int nameLimit() const { return nameLimit_; }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A name longer than the column holds is refused.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

protected:
    bool insertRowIntoTable(const QSqlRecord &values) override;
    bool updateRowInTable(int row, const QSqlRecord &values) override;

private:
    const Dialect &dialect_;
    int list_ = -1;
    int nameLimit_ = 50;
};

// qor_companyinfo.
struct CompanyInfo {
    QString company;
    QString address1;
    QString address2;
    QString city_state;
    bool operator==(const CompanyInfo &) const = default;
};

// The company row with trailing blanks removed (fixed-width columns pad); empty texts when there is no row.
// Throws DbError.
CompanyInfo readCompanyInfo(const QSqlDatabase &db, const Dialect &d);

enum class CompanyUpdate { Updated, Unchanged };
// Stores the texts when any differs from the stored row (trailing blanks do not count); a table without a
// row gets one. Unchanged: nothing was written. Throws DbError (a text beyond the column's 40 characters
// too), and nothing is written then.
CompanyUpdate updateCompanyInfo(const QSqlDatabase &db, const Dialect &d, const CompanyInfo &info);

} // namespace kv
