/*
 * Makes values fit their schema columns before binding, and checks numbers read back from the
 * database. fitRow looks up each name with findColumn and sends known columns through fitValue.
 * fitValue refuses text that is too long, converts flags and date-times to the dialect's form, and
 * passes everything else to fitNumber. fitNumber parses the value, rounds it with Round_Off to the
 * column's scale, and clamps it to columnLimit or integerLimit with a logged warning. The stored*
 * functions go the other way: text goes through parseInteger or parseNumber, other values through
 * QVariant's checked conversions, and anything that is not a number throws a DbError naming what
 * and the value.
 */
#include "datastore/values.h"

#include "core/globalvars.h"
#include "core/numtext.h"
#include "datastore/schema.h"

#include <QLoggingCategory>

#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcValues, "kv.datastore.values")

namespace kv {

namespace {

// The largest value of an integer column; 0 for other kinds.
qint64 integerLimit(const ColumnDef &c)
{
    switch (c.kind) {
    case ColKind::Int:
    // Int and Identity are limited to 32 bits, SmallInt to 16 and Seq to 64.
    case ColKind::Identity: return std::numeric_limits<qint32>::max();
    case ColKind::SmallInt: return std::numeric_limits<qint16>::max();
    case ColKind::Seq: return std::numeric_limits<qint64>::max();
    default: return 0;
    }
}

} // namespace

std::optional<double> columnLimit(const ColumnDef &c)
{
    switch (c.kind) {
    // For numeric(5,1) this is 10^4 - 10^-1 = 9999.9. For numeric(7,1) it is 999999.9.
    case ColKind::Numeric: return std::pow(10.0, c.size - c.scale) - std::pow(10.0, -c.scale);
    case ColKind::Int:
    case ColKind::Identity:
    case ColKind::SmallInt:
    case ColKind::Seq: return double(integerLimit(c));
    case ColKind::Real: return double(std::numeric_limits<float>::max());
    default: return std::nullopt;
    }
}

namespace {

void logClamped(const QString &table, const ColumnDef &c, double in, const QString &stored)
{
    qCWarning(lcValues).noquote() << QStringLiteral("%1.%2: %3 is beyond the column; stored as %4")
                                         .arg(table, QLatin1String(c.name), toCText(in), stored);
}

int scaleOf(const ColumnDef &c)
{
    // Integer kinds round to scale 0, so the value is already whole when it is converted below.
    switch (c.kind) {
    case ColKind::Numeric: return c.scale;
    case ColKind::Real: return -1; // stored as it is
    default: return 0;
    }
}

std::optional<double> numberOf(const QVariant &v)
{
    // A text goes through the program's parseNumber rather than QVariant's lenient conversion.
    if (v.metaType().id() == QMetaType::QString)
        return parseNumber(v.toString());
    bool ok = false;
    const double x = v.toDouble(&ok);
    return ok ? std::optional<double>(x) : std::nullopt;
}

bool isTextKind(ColKind k)
{
    return k == ColKind::NVarChar || k == ColKind::VarChar || k == ColKind::Char || k == ColKind::NChar || k == ColKind::Text;
}

QVariant fitNumber(const QString &table, const ColumnDef &c, const QVariant &v)
{
    const auto n = numberOf(v);
    if (!n)
        throw DbError::refusedValue(QStringLiteral("%1.%2: \"%3\" is not a number.").arg(table, QLatin1String(c.name), v.toString()));
    double x = *n;
    // NaN is stored as NULL with a warning rather than clamped.
    if (std::isnan(x)) {
        qCWarning(lcValues).noquote() << QStringLiteral("%1.%2: not a number; stored empty").arg(table, QLatin1String(c.name));
        return QVariant();
    }
    // Infinities skip rounding and are clamped just below.
    if (std::isfinite(x))
        Round_Off(x, scaleOf(c));
    if (c.kind == ColKind::Numeric || c.kind == ColKind::Real) {
        const double limit = *columnLimit(c);
        // With numeric(5,1), 1e10 is stored as 9999.9 and the log shows the original value. -inf
        // is stored as -9999.9 because the sign picks the limit.
        if (x > limit || x < -limit || !std::isfinite(x)) {
            const double clamped = x > 0 ? limit : -limit;
            logClamped(table, c, *n, toCText(clamped));
            x = clamped;
        }
        return x;
    }
    // Integers are compared in extended precision, which holds every 64-bit value exactly: the double
    // nearest the 64-bit limit is 2^63, one past it, and converts to the lowest value instead.
    const qint64 limit = integerLimit(c);
    const long double lx = x;
    qint64 whole = 0;
    // With a SmallInt column, 40000.4 rounds to 40000, exceeds 32767, and is stored as 32767.
    if (lx > static_cast<long double>(limit) || lx < -static_cast<long double>(limit) || !std::isfinite(x)) {
        whole = x > 0 ? limit : -limit;
        logClamped(table, c, *n, QString::number(whole));
    } else {
        whole = static_cast<qint64>(x);
    }
    // SmallInt is returned as int; every other integer kind is returned as qint64.
    if (c.kind == ColKind::SmallInt)
        return int(whole);
    return whole;
}

} // namespace

QVariant fitValue(const Dialect &d, const QString &table, const ColumnDef &c, const QVariant &v)
{
    // NULL stays NULL whatever the column kind, so no NULL ever reaches fitNumber.
    if (v.isNull())
        return v;
    if (isTextKind(c.kind)) {
        const QString s = v.toString();
        // Text columns have no length limit. For the other text kinds, size() counts UTF-16 units:
        // "abcdefg" is refused for varchar(6).
        if (c.kind != ColKind::Text && s.size() > c.size)
            throw DbError::refusedValue(QStringLiteral("%1.%2: the text \"%3\" is longer than %4 characters.")
                              .arg(table, QLatin1String(c.name), s)
                              .arg(c.size));
        return s;
    }
    switch (c.kind) {
    case ColKind::Bit: return Dialect::bitValue(isFlagOn(v));
    case ColKind::DateTime: {
        // A QDateTime is used as it is; any other value goes through dbDateTime, and an invalid
        // result is refused.
        const QDateTime dt = v.metaType().id() == QMetaType::QDateTime ? v.toDateTime() : dbDateTime(v);
        if (!dt.isValid())
            throw DbError::refusedValue(QStringLiteral("%1.%2: \"%3\" is not a date and time.").arg(table, QLatin1String(c.name), v.toString()));
        return d.dateTimeValue(dt);
    }
    default: return fitNumber(table, c, v);
    }
}

SqlBinds fitRow(const Dialect &d, const QString &table, const SqlBinds &values)
{
    SqlBinds out;
    out.reserve(values.size());
    for (const auto &[name, value] : values) {
        const ColumnDef *c = findColumn(table, name);
        // A name with no schema column is passed on unchanged, and the binds keep their order.
        out.append({name, c ? fitValue(d, table, *c, value) : value});
    }
    return out;
}

namespace {

bool isText(const QVariant &v)
{
    const int id = v.metaType().id();
    // QByteArray and QChar values count as text too, so they go through the program's parsing.
    return id == QMetaType::QString || id == QMetaType::QByteArray || id == QMetaType::QChar;
}

bool isFloating(const QVariant &v)
{
    const int id = v.metaType().id();
    return id == QMetaType::Double || id == QMetaType::Float;
}

[[noreturn]] void notANumber(const QString &what, const QVariant &v, const char *kind)
{
    throw DbError(QStringLiteral("%1: the stored value \"%2\" is not %3.").arg(what, v.toString(), QLatin1String(kind)));
}

} // namespace

qint64 storedInteger(const QVariant &v, const QString &what, qint64 def)
{
    if (v.isNull())
        return def;
    if (isText(v)) {
        const QString t = v.toString();
        if (const auto n = parseInteger(t))
            return *n;
        // A numeric column handed over as text ("12.00").
        const auto x = parseNumber(t);
        // "12.00" gives 12, while "12.5" fails the whole-number check. The magnitude must stay
        // below 2^63 so that the conversion to qint64 is defined.
        if (x && *x == std::trunc(*x) && std::fabs(*x) < 0x1p63)
            return static_cast<qint64>(*x);
        notANumber(what, v, "a whole number");
    }
    if (isFloating(v)) {
        const double x = v.toDouble();
        // NaN and infinities fail isfinite, and 3.5 fails the trunc comparison; both throw.
        if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 0x1p63)
            return static_cast<qint64>(x);
        notANumber(what, v, "a whole number");
    }
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok)
        notANumber(what, v, "a whole number");
    return n;
}

int storedInt(const QVariant &v, const QString &what, int def)
{
    // def goes through as well, so a NULL still returns def.
    const qint64 n = storedInteger(v, what, def);
    // A stored 3000000000 fits qint64 but not int, so it throws "not a whole number in range".
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        notANumber(what, v, "a whole number in range");
    return int(n);
}

double storedNumber(const QVariant &v, const QString &what, double def)
{
    if (v.isNull())
        return def;
    if (isText(v)) {
        // Here any number is accepted, whole or not, and only text that cannot be parsed throws.
        if (const auto x = parseNumber(v.toString()))
            return *x;
        notANumber(what, v, "a number");
    }
    bool ok = false;
    const double x = v.toDouble(&ok);
    if (!ok)
        notANumber(what, v, "a number");
    return x;
}

} // namespace kv
