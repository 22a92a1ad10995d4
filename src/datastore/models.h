#pragma once
// The data module's datasets that views show: a run's raw-data rows, its power-law rows and the stored-run
// search result. Widget-free table models; DisplayRole gives the shown text, EditRole the value.
#include "core/sharedstate.h"
#include "datastore/fields.h"
#include "datastore/rundata.h"

#include <QAbstractTableModel>
#include <QSqlDatabase>
#include <QSqlQueryModel>

#include <vector>

namespace kv {

// Text of a value as a view shows it: numbers with the field's decimals in the user's locale (no group
// separator), date-times in the field's format.
QString displayText(const FieldInfo &f, const QVariant &v);
// A field's cell for a role: DisplayRole the shown text, EditRole the value.
QVariant fieldData(const FieldInfo &f, const QVariant &v, int role);
// The label of a field as a horizontal header.
QVariant fieldHeader(const QList<FieldInfo> &fields, int section, Qt::Orientation o, int role);

// A run's rows of one kind, in write order, with their stored and computed fields as columns.
template <typename Row>
class RunRowsModel : public QAbstractTableModel {
public:
    RunRowsModel(const SharedState &state, const QList<FieldInfo> &fields, QObject *parent)
        : QAbstractTableModel(parent), state_(state), fields_(fields)
    {
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(fields_.size()); }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || index.row() >= int(rows_.size()))
            return {};
        return fieldData(fields_[index.column()], valueAt(rows_[std::size_t(index.row())], index.column()), role);
    }
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override
    {
        return fieldHeader(fields_, section, o, role);
    }

    const QList<FieldInfo> &fields() const { return fields_; }
    const Row &row(int i) const { return rows_.at(std::size_t(i)); }
    // The value of a field (stored or computed) of row i.
    QVariant value(int i, const QString &field) const
    {
        const int c = fieldIndex(fields_, field);
        return c < 0 ? QVariant() : valueAt(rows_.at(std::size_t(i)), c);
    }

    void setRows(std::vector<Row> rows)
    {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    // Adds a row just stored (the live run's newest one).
    void appendRow(const Row &r)
    {
        const int n = int(rows_.size());
        beginInsertRows({}, n, n);
        rows_.push_back(r);
        endInsertRows();
    }
    void clear() { setRows({}); }
    // Shows the computed columns again after a display unit, the shear rates or the time divisor changed.
    void refresh()
    {
        if (!rows_.empty())
            emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, int(fields_.size()) - 1));
    }

protected:
    virtual QVariant valueAt(const Row &r, int column) const = 0;
    const SharedState &state_;

private:
    const QList<FieldInfo> &fields_;
    std::vector<Row> rows_;
};

// Columns as rawDataFields(); the computed ones follow the shared state's temperature unit and time divisor.
class RawDataModel final : public RunRowsModel<RawDataRow> {
public:
    RawDataModel(const SharedState &state, RawDataset which, QObject *parent = nullptr)
        : RunRowsModel(state, rawDataFields(which), parent)
    {
    }
    // A row whose torque is past the instrument's range shows its torque, viscosity and shear stress as
    // "EEEE", as the dashboard does; the stored values stay the edit role's.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    QVariant valueAt(const RawDataRow &r, int column) const override;
};

// Columns as plDataFields(); the computed ones follow the shared state's units, shear rates and time divisor.
class PLDataModel final : public RunRowsModel<PLDataRow> {
public:
    explicit PLDataModel(const SharedState &state, QObject *parent = nullptr) : RunRowsModel(state, plDataFields(), parent) {}

protected:
    QVariant valueAt(const PLDataRow &r, int column) const override;
};

// The stored-run search result (Miscellaneous_Query). Product, customer, location and fluid can be
// changed in place; each change is written to the run's header at once.
class SearchResultModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SearchResultModel(QObject *parent = nullptr);

    // Runs the search statement with its bound values on the connection. Throws DbError (the rows stay).
    void run(const QSqlDatabase &db, const Dialect &d, const QString &statement, const SqlBinds &binds);
    void clear();
    // The statement last run and its values.
    const QString &statement() const { return statement_; }
    const SqlBinds &binds() const { return binds_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Writes the new text to the header; false (value unchanged) when the database refused it, with the
    // reason in lastError().
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    const QString &lastError() const { return lastError_; }

    const QList<FieldInfo> &fields() const { return searchFields(); }
    QVariant value(int row, const QString &field) const;

private:
    QSqlDatabase db_;
    const Dialect *d_ = nullptr;
    QString statement_;
    SqlBinds binds_;
    QString lastError_;
    std::vector<QVariantList> rows_; // the stored fields in searchFields() order, without calc_testtype
};

// A query dataset whose statement is set by its users and re-run with new values (UpdateQuery).
class SqlDataset final : public QSqlQueryModel {
    Q_OBJECT
public:
    SqlDataset(QString name, QStringList sql = {}, QObject *parent = nullptr)
        : QSqlQueryModel(parent), name(std::move(name)), sql(std::move(sql))
    {
    }
    QString name;   // named in error messages
    QStringList sql; // the statement's lines; values are bound by position
};


} // namespace kv
