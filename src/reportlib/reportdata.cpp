/*
 * Loads what each report needs from the run's tables into ReportData and the shared
 * ReportModuleState. The report entry points check their row queries with empty selects and pick
 * an order column, then load the header. The rows themselves are read later through RowReader,
 * using the SQL from rawRowsSql and plRowsSql. AllDataReport chains the raw and power-law steps,
 * checks the graph's query, then loads the test template whose type the header names. Loaders
 * return false only for a database error and put its text in error; a missing row is not an error.
 */
#include "reportlib/reportdata.h"

#include "reportlib/calcfields.h"

#include "core/numtext.h"
#include "datastore/dialect.h"
#include "datastore/values.h"

#include <QSqlError>
#include <QSqlRecord>

namespace kv {

namespace {

// These column lists are shared by validate and the row SQL, so the check runs against exactly the
// columns that are read later.
const QString kRawCols = QStringLiteral("viscosity, speed, torque, sstress, srate, temperature, dataint, CreateDate, "
                                        "bathtemp, pressure, testtime, rawdata");
const QString kPLCols = QStringLiteral("testtime, CreateDate, nprime, kprime, correlation, avgtemp");

QString dbError(const QSqlQuery &q) { return q.lastError().text(); }

bool fail(const QSqlQuery &q, QString *error)
{
    if (error)
        *error = dbError(q);
    return false;
}

// Runs a statement with one bound id; false with the database error.
bool run(QSqlQuery &q, const QString &sql, const QVariant &id, QString *error)
{
    // Rows are read once and in order, and numbers come back as double values.
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    bool ok = q.prepare(sql);
    if (ok) {
        // An invalid QVariant means the statement has no parameter, as in validate and the graph
        // check, which pass {}.
        if (id.isValid())
            q.addBindValue(id);
        ok = q.exec();
    }
    if (!ok && error)
        *error = dbError(q);
    return ok;
}

// Checks that a row query's table and columns exist, without reading any row.
bool validate(QSqlDatabase db, const QString &cols, const QString &table, QString *error)
{
    QSqlQuery q(db);
    // WHERE 1 = 0 makes the database prepare and run the statement, so an unknown table or column
    // fails here while no rows come back.
    return run(q, QStringLiteral("SELECT %1 FROM %2 WHERE 1 = 0").arg(cols, table), {}, error);
}

// The column that gives the order rows were written in: the trailing identity where the schema has it.
QString orderColumn(QSqlDatabase db, const QString &table)
{
    // Uses a seq column when the table's record lists one; otherwise rows are ordered by
    // CreateDate.
    return db.record(table).indexOf(QStringLiteral("seq")) >= 0 ? QStringLiteral("seq") : QStringLiteral("CreateDate");
}

// A null becomes an empty string instead of the text form of a null value.
QString text(const QVariant &v) { return v.isNull() ? QString() : v.toString(); }

void setViscLabels(const ReportModuleState &state, ReportData &data)
{
    // Labels for shear rates 1..4 come from the state's four stored rates.
    for (int i = 0; i < 4; ++i)
        data.Visc[i] = ViscAtSRateLabel(state.SRate(i + 1));
}

bool loadQuickTest(QSqlDatabase db, int id, ReportData &data, QString *error)
{
    QSqlQuery q(db);
    if (!run(q,
             QStringLiteral("SELECT name, CreatedBy, CreateDate, numspeeds, holdtime, rampdataint, datamode, numramps, "
                            "powerlaw, mixstep, mixrpm, mixtime, mixinterval, dotemp, temperature, waitfortemp, "
                            "tempramptime, temprpm, tempinterval FROM qor_tsttmplparams WHERE testid = ?"),
             id, error))
        return false;
    // No template row is not an error: the function returns true with the template left unset,
    // unless next() stopped because of a database error.
    if (!q.next())
        return !q.lastError().isValid() || fail(q, error);
    QuickTestTemplate t;
    t.name = text(q.value(0));
    t.CreatedBy = text(q.value(1));
    t.CreateDate = dbDateTime(q.value(2));
    t.numspeeds = toNum(q.value(3));
    t.holdtime = text(q.value(4));
    t.rampdataint = text(q.value(5));
    t.datamode = toNum(q.value(6));
    t.numramps = toNum(q.value(7));
    t.powerlaw = toNum(q.value(8));
    t.mixstep = toNum(q.value(9));
    t.mixrpm = toNum(q.value(10));
    t.mixtime = text(q.value(11));
    t.mixinterval = text(q.value(12));
    t.dotemp = toNum(q.value(13));
    t.temperature = toNum(q.value(14));
    t.waitfortemp = toNum(q.value(15));
    t.tempramptime = toNum(q.value(16));
    t.temprpm = toNum(q.value(17));
    t.tempinterval = text(q.value(18));
    QSqlQuery s(db);
    if (!run(s,
             QStringLiteral(
                 "SELECT spdindex, speed, spdint, srate FROM qor_tsttmplspds WHERE testid = ? ORDER BY spdindex ASC"),
             id, error))
        return false;
    // Speed rows come in spdindex order. An error after some rows fails the whole load, and
    // nothing is stored.
    while (s.next())
        t.speeds.append({toNum(s.value(0)), toNum(s.value(1)), toNum(s.value(2)), toNum(s.value(3))});
    if (s.lastError().isValid())
        return fail(s, error);
    // The template is stored only after both queries succeed, so a failed load leaves it reset as
    // TestDataReport left it.
    data.quickTest = std::move(t);
    return true;
}

bool loadKestun(QSqlDatabase db, int id, ReportData &data, QString *error)
{
    QSqlQuery q(db);
    if (!run(q, QStringLiteral("SELECT Name, CreatedBy, CreateDate FROM QOR_KESTUN_PRog_list WHERE testid = ?"), id,
             error))
        return false;
    if (!q.next())
        return !q.lastError().isValid() || fail(q, error);
    KestunProgram p;
    p.Name = text(q.value(0));
    p.CreatedBy = text(q.value(1));
    p.CreateDate = dbDateTime(q.value(2));
    QSqlQuery s(db);
    if (!run(s,
             QStringLiteral(
                 "SELECT stpindex, cmd, param1, param2 FROM qor_kestunprogs WHERE testid = ? ORDER BY stpindex ASC"),
             id, error))
        return false;
    while (s.next())
        p.steps.append({toNum(s.value(0)), text(s.value(1)), text(s.value(2)), text(s.value(3))});
    if (s.lastError().isValid())
        return fail(s, error);
    data.kestun = std::move(p);
    return true;
}

bool loadQuickSteps(QSqlDatabase db, int id, ReportData &data, QString *error)
{
    QSqlQuery q(db);
    // When several templates share the id, only the first one by name is used.
    if (!run(q,
             QStringLiteral("SELECT name, TestId, CreatedBy, CreateDate FROM qor_QuickStepTemplate_list WHERE TestId = "
                            "? ORDER BY name ASC"),
             id, error))
        return false;
    if (!q.next())
        return !q.lastError().isValid() || fail(q, error);
    QuickStepsTemplate t;
    t.name = text(q.value(0));
    t.TestId = toNum(q.value(1));
    t.CreatedBy = text(q.value(2));
    t.CreateDate = dbDateTime(q.value(3));
    QSqlQuery s(db);
    if (!run(s,
             QStringLiteral("SELECT stpindex, RPM, srate, hold_spd_duration, temp_control, waitfor_temp, temperature, "
                            "temp_ramp_duration, datamode, data_intervals, Powerlaw FROM qor_QstSteps WHERE testid = ? "
                            "ORDER BY stpindex ASC"),
             id, error))
        return false;
    while (s.next()) {
        QuickStepsTemplate::Step st;
        st.stpindex = toNum(s.value(0));
        st.RPM = toNum(s.value(1));
        st.srate = toNum(s.value(2));
        st.hold_spd_duration = text(s.value(3));
        st.temp_control = toNum(s.value(4));
        st.waitfor_temp = toNum(s.value(5));
        st.temperature = toNum(s.value(6));
        st.temp_ramp_duration = toNum(s.value(7));
        st.datamode = toNum(s.value(8));
        st.data_intervals = text(s.value(9));
        st.Powerlaw = toNum(s.value(10));
        t.steps.append(st);
    }
    if (s.lastError().isValid())
        return fail(s, error);
    data.quickSteps = std::move(t);
    return true;
}

} // namespace

NumOpt toNum(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    // A stored text is read by the program's checked parsing; one that is no number gives an empty cell.
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray)
        return parseNumber(v.toString());
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (ok)
        return d;
    // Booleans of bit columns arrive as true/false on some drivers.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

// Runs the query during construction and keeps any failure in error_. An inactive query that left
// no text still gets the driver's error text.
RowReader::RowReader(QSqlDatabase db, const QString &sql, int dataid) : q_(db)
{
    run(q_, sql, dataid, &error_);
    if (!q_.isActive() && error_.isEmpty())
        error_ = dbError(q_);
}

// Once error_ is set, the reader yields no more rows. A read error at the end is recorded so
// callers can tell it apart from the normal end of the rows.
bool RowReader::next()
{
    if (!error_.isEmpty())
        return false;
    if (q_.next())
        return true;
    if (q_.lastError().isValid())
        error_ = dbError(q_);
    return false;
}

QString rawRowsSql(const ReportData &data)
{
    // Needs data.rawOrder, which RawDataReport fills; plRowsSql needs plOrder from PLDataReport in
    // the same way.
    return QStringLiteral("SELECT %1 FROM qor_rawdata WHERE DataID = ? ORDER BY %2 ASC").arg(kRawCols, data.rawOrder);
}

QString plRowsSql(const ReportData &data)
{
    return QStringLiteral("SELECT %1 FROM qor_powerlawdata WHERE DataID = ? ORDER BY %2 ASC")
        .arg(kPLCols, data.plOrder);
}

// The run's header, when it has one.
bool loadHeader(QSqlDatabase db, int testid, ReportData &data, QString *error)
{
    // Clears the header and both ids first, so a run without a header row keeps nothing from a
    // previous call.
    data.header.reset();
    data.testnum = 0;
    data.testtyp = 0;
    QSqlQuery q(db);
    if (!run(q,
             QStringLiteral("SELECT ser_num, test_num, product, customer, location, fluid, bht, geometry, tqmult, "
                            "CreatedBy, CreateDate, testtype, TestId FROM qor_testhdr WHERE DataID = ?"),
             testid, error))
        return false;
    if (q.next()) {
        HeaderRow h;
        h.ser_num = text(q.value(0));
        h.test_num = text(q.value(1));
        h.product = text(q.value(2));
        h.customer = text(q.value(3));
        h.location = text(q.value(4));
        h.fluid = text(q.value(5));
        h.bht = toNum(q.value(6));
        h.geometry = text(q.value(7));
        h.tqmult = toNum(q.value(8));
        h.CreatedBy = text(q.value(9));
        h.CreateDate = dbDateTime(q.value(10));
        // Ids that do not read are no known type and no template.
        const auto whole = [](const QVariant &v) {
            try {
                // storedInt reports a value it cannot read as an integer by throwing DbError. 0 is
                // then used, which TestDataReport treats as no known type.
                return storedInt(v, QStringLiteral("qor_testhdr"));
            } catch (const DbError &) {
                return 0;
            }
        };
        h.testtype = whole(q.value(11));
        h.TestId = whole(q.value(12));
        // The header's TestId is the id the template loaders look up by, and testtype picks the
        // loader.
        data.testnum = h.TestId;
        data.testtyp = h.testtype;
        data.header = h;
    } else if (q.lastError().isValid()) {
        return fail(q, error);
    }
    return true;
}

bool RawDataReport(QSqlDatabase db, int testid, ReportModuleState &, ReportData &data, QString *error)
{
    // AllDataReport calls this function and later replaces reportid with FullReportId.
    data.reportid = RawDataReportId;
    data.dataid = testid;
    if (!validate(db, kRawCols, QStringLiteral("qor_rawdata"), error))
        return false;
    data.rawOrder = orderColumn(db, QStringLiteral("qor_rawdata"));
    return loadHeader(db, testid, data, error);
}

bool PLDataReport(QSqlDatabase db, int testid, ReportModuleState &state, ReportData &data, QString *error)
{
    data.reportid = PLDataReportId;
    data.dataid = testid;
    if (!validate(db, kPLCols, QStringLiteral("qor_powerlawdata"), error))
        return false;
    // The header is read only when none is loaded yet, so within AllDataReport the one loaded by
    // RawDataReport is kept.
    data.plOrder = orderColumn(db, QStringLiteral("qor_powerlawdata"));
    // The run's test number and date head the printed pages.
    if (!data.header && !loadHeader(db, testid, data, error))
        return false;
    QSqlQuery q(db);
    if (!run(q, QStringLiteral("SELECT COUNT(*) FROM qor_powerlawdata WHERE DataID = ?"), testid, error))
        return false;
    // COUNT(*) yields one row, so getting no row means the read failed. A null count counts as 0
    // and hides the sheet.
    if (!q.next())
        return fail(q, error);
    // A single fit makes no curve: the full report hides the power-law sheet then.
    state.Empty_Sheet_4 = toNum(q.value(0)).value_or(0) < 2;
    // The caller's unit codes become enum values directly, and the old and new units are set
    // equal.
    state.units.new_vunits = static_cast<ViscosityUnits>(state.Viscosity_unit);
    state.units.new_tunits = static_cast<TemperatureUnits>(state.temperature_Unit);
    state.units.new_kunits = static_cast<K_PrimeUnits>(state.K_CalcFormula);
    state.units.old_vunits = state.units.new_vunits;
    state.units.old_tunits = state.units.new_tunits;
    state.units.old_kunits = state.units.new_kunits;
    setViscLabels(state, data);
    return true;
}

bool TestDataReport(QSqlDatabase db, ReportModuleState &state, ReportData &data, QString *error)
{
    setViscLabels(state, data);
    data.quickTest.reset();
    data.kestun.reset();
    data.quickSteps.reset();
    // Without a header of a known test type no template is shown (nothing is kept from an earlier call).
    const int typ = data.header ? data.testtyp : 0;
    // Types 1..3 each show exactly one of the three template sheets. Any other type, or a run with
    // no header, hides all three.
    state.Empty_Sheet_1 = typ != 1;
    state.Empty_Sheet_2 = typ != 2;
    state.Empty_Sheet_3 = typ != 3;
    switch (typ) {
    // Templates are looked up by the header's TestId, not by the run's DataID.
    case 1: return loadQuickTest(db, data.testnum, data, error);
    case 2: return loadKestun(db, data.testnum, data, error);
    case 3: return loadQuickSteps(db, data.testnum, data, error);
    default: return true;
    }
}

bool AllDataReport(QSqlDatabase db, int testid, ReportModuleState &state, ReportData &data, QString *error)
{
    // Raw data first, then power-law: both steps write into the same data and state, and
    // PLDataReport reuses the header that RawDataReport loaded.
    if (!RawDataReport(db, testid, state, data, error) || !PLDataReport(db, testid, state, data, error))
        return false;
    data.Y1Axis = FirstAxis(state.axY1).label;
    data.Y2Axis = SecondAxis(state.axY2).label;
    // rawOrder is already set by RawDataReport above, so the graph query orders its rows the same
    // way as the raw sheet.
    data.SQLXY = SQLXYText(state.axY1, state.axY2, data.rawOrder);
    {
        QSqlQuery q(db);
        // Runs the graph's select with no rows, so a bad axis column fails before any template is
        // loaded.
        if (!run(q, SQLXYSelect(state.axY1, state.axY2) + QStringLiteral(" WHERE 1 = 0"), {}, error))
            return false;
    }
    if (!TestDataReport(db, state, data, error))
        return false;
    // Set last, so a failure anywhere above leaves reportid as set by RawDataReport or
    // PLDataReport.
    data.reportid = FullReportId;
    return true;
}

} // namespace kv
