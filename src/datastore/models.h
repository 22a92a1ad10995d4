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

// Columns as rawDataFields(); the computed ones follow the shared state's temperature unit and time divisor.
class RawDataModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    RawDataModel(const SharedState &state, RawDataset which, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

    const QList<FieldInfo> &fields() const { return fields_; }
    const RawDataRow &row(int i) const { return rows_.at(std::size_t(i)); }
    // The value of a field (stored or computed) of row i.
    QVariant value(int i, const QString &field) const;

    void setRows(std::vector<RawDataRow> rows);
    // Adds a row just stored (the live run's newest point).
    void appendRow(const RawDataRow &r);
    void clear();
    // Shows the computed columns again after a display unit or the time divisor changed.
    void refresh();

private:
    QVariant valueAt(const RawDataRow &r, int column) const;
    const SharedState &state_;
    const QList<FieldInfo> &fields_;
    std::vector<RawDataRow> rows_;
};

// Columns as plDataFields(); the computed ones follow the shared state's units, shear rates and time divisor.
class PLDataModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PLDataModel(const SharedState &state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

    const QList<FieldInfo> &fields() const { return plDataFields(); }
    const PLDataRow &row(int i) const { return rows_.at(std::size_t(i)); }
    QVariant value(int i, const QString &field) const;

    void setRows(std::vector<PLDataRow> rows);
    void appendRow(const PLDataRow &r);
    void clear();
    void refresh();

private:
    QVariant valueAt(const PLDataRow &r, int column) const;
    const SharedState &state_;
    std::vector<PLDataRow> rows_;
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

// Text of a value as a view shows it: numbers with the field's decimals in the user's locale (no group
// separator), date-times in the field's format.
QString displayText(const FieldInfo &f, const QVariant &v);

} // namespace kv
