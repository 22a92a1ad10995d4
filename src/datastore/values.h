#pragma once
// Values are made to fit their column before they are stored, so every back end stores the same value:
// numbers are rounded to the column's scale (halves away from zero) and a number beyond the column's
// capacity (such as the formulas' 1e10 over-range mark) is stored as the column's limit and logged, never
// dropped. A text longer than its column is refused on every back end.
#include "datastore/dialect.h"
#include "datastore/sqlexec.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace kv {

// The largest magnitude the column holds (numeric(p,s): 10^(p-s) - 10^-s; integers: their type's range);
// nullopt for kinds without a numeric limit.
std::optional<double> columnLimit(const ColumnDef &c);

// The value to bind for column c of table (a null QVariant stays null). Throws DbError for a text that
// does not fit or a value that is not a number where one is required.
QVariant fitValue(const Dialect &d, const QString &table, const ColumnDef &c, const QVariant &v);

// fitValue for every named column of a table of the schema; names not in the schema are bound unchanged.
SqlBinds fitRow(const Dialect &d, const QString &table, const SqlBinds &values);

// ---- reading back ----
// Numbers read back from the database. Integers and floating-point values come as the driver gives them; a
// text (SQLite keeps whatever a row was given, and some drivers hand numbers over as text) goes through the
// program's checked parsing, never Qt's lenient conversion. NULL gives def. A value that is no number (or
// no whole number in range, for the integer forms) throws DbError naming `what` and the value.
qint64 storedInteger(const QVariant &v, const QString &what, qint64 def = 0);
int storedInt(const QVariant &v, const QString &what, int def = 0);
double storedNumber(const QVariant &v, const QString &what, double def = 0);

} // namespace kv
