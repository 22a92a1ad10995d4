/*
 * Builds the field tables that the data module's grids use for headers, display formats, ranges
 * and flags, and computes the display values derived from stored ones. Each table is built once
 * into a function-local static and returned by reference, so every caller shares the same list.
 * The Field helper chains setters on one FieldInfo and converts to it, so a table is a braced list
 * of Field expressions. The computed-field functions take the stored row together with the display
 * units and time divisor the caller passes.
 */
#include "datastore/fields.h"

namespace kv {

namespace {

// The one shown format for every field marked with date().
const QString kDateShown = QStringLiteral("MM/dd/yyyy HH:mm:ss");

// Builds one field description: Field("speed", "RPM", 1).range(std::nullopt, 2000.0).
struct Field {
    FieldInfo i;
    // The name is read as Latin-1 and the label as UTF-8; decimals -1 means the value is shown as
    // it is.
    Field(const char *name, const char *label, int decimals = -1)
    {
        i.name = QString::fromLatin1(name);
        i.label = QString::fromUtf8(label);
        i.decimals = decimals;
    }
    Field &range(std::optional<double> min, std::optional<double> max)
    {
        i.min = min;
        i.max = max;
        return *this;
    }
    Field &hidden()
    {
        i.hidden = true;
        return *this;
    }
    Field &readOnly()
    {
        i.readOnly = true;
        return *this;
    }
    Field &computed()
    {
        // A computed field is also read-only, so computed() alone keeps grids from editing it.
        i.computed = true;
        return readOnly();
    }
    Field &date()
    {
        i.dateFormat = kDateShown;
        return *this;
    }
    operator FieldInfo() const { return i; }
};

QList<FieldInfo> buildRawFields(RawDataset which)
{
    // Only the stored-run dataset labels TotalTime "Time " and only the running table bounds it;
    // total is not const because range() changes it in place.
    Field total = Field("TotalTime", which == RawDataset::Query_RawData ? "Time " : "", 2).computed();
    if (which == RawDataset::RawDataTable)
        total.range(std::nullopt, 99999999999.0);
    // Field order is column order: RawDataModel::valueAt returns columns 0 to 16 in exactly these
    // positions, so moving or inserting a field shifts every later column there.
    return {
        Field("DataID", "").hidden(),
        Field("viscosity", "Viscosity", 1).range(std::nullopt, 999999999.0),
        Field("speed", "RPM", 1).range(std::nullopt, 2000.0),
        Field("torque", "% Torque", 1).range(-50.0, 150.0),
        Field("sstress", "Shear Stress", 1).range(std::nullopt, 9999999.0),
        Field("srate", "Shear Rate", 2).range(std::nullopt, 99999.0),
        Field("calc_bathtemp", "Bath Temp", 1).computed(),
        Field("calc_temperature", "Temperature", 1).computed(),
        Field("pressure", "Pressure", 0).range(-400.0, 2000.0),
        Field("dataint", "Data Interval"),
        total,
        Field("testtime", "Test Time"),
        Field("CreateDate", "Date/Time").date(),
        Field("rawdata", "Raw Data"),
        Field("docalc", "Do Calc").range(std::nullopt, 1.0),
        Field("bathtemp", "Bath Temp", 1),
        Field("temperature", "Temperature", 1),
    };
}

} // namespace

const QList<FieldInfo> &rawDataFields(RawDataset which)
{
    // Both lists are built on the first call of either dataset, and C++ initialises function-local
    // statics once even across threads.
    static const QList<FieldInfo> table = buildRawFields(RawDataset::RawDataTable);
    static const QList<FieldInfo> query = buildRawFields(RawDataset::Query_RawData);
    return which == RawDataset::RawDataTable ? table : query;
}

const QList<FieldInfo> &plDataFields()
{
    // Positions match PLDataModel::valueAt; columns 1, 3 and 5 to 9 come from computePL, the
    // others straight from the row.
    static const QList<FieldInfo> fields = {
        Field("DataID", "").hidden(),
        Field("totaltime", "Test Time", 2).computed(),
        Field("nprime", "N'", 4),
        Field("calc_Kprime", "K'").computed(),
        Field("correlation", "Correlation", 5),
        Field("calc_avgtemp", "Calc. Avg. Temp.", 1).computed(),
        Field("u1", "Visc 1").computed(),
        Field("u2", "Visc 2").computed(),
        Field("u3", "Visc 3").computed(),
        Field("u4", "Visc 4").computed(),
        Field("CreateDate", "Date/Time").date(),
        Field("testtime", "").hidden(),
        Field("disp_units", "").hidden(),
        Field("avgtemp", "Avg. Temp.", 1),
        Field("kprime", "K'"),
    };
    return fields;
}

const QList<FieldInfo> &searchFields()
{
    // SearchResultModel reads columns 0 to 10 from the query by name and derives 11; it also
    // relies on testtype at 8 and DataID at 10, so those positions must stay.
    static const QList<FieldInfo> fields = {
        // Labels are the search grid's column headers.
        Field("ser_num", "VKT SN#").readOnly(),
        Field("test_num", "Test #").readOnly(),
        Field("product", "Product"),
        Field("customer", "Customer"),
        Field("location", "Location"),
        Field("fluid", "Fuild"),
        Field("CreatedBy", "Created By").readOnly(),
        Field("CreateDate", "Create Date").date().readOnly(),
        Field("testtype", "").hidden().readOnly(),
        Field("TestId", "Template ID").readOnly(),
        Field("DataID", "Data ID").readOnly(),
        Field("calc_testtype", "Test type").computed(),
    };
    return fields;
}

int fieldIndex(const QList<FieldInfo> &fields, const QString &name)
{
    // The first match wins; for example "dataid" finds index 0 in any of these tables.
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

double TotalTime(const QString &testtime, int time_divisor)
{
    const double secs = ReverseTime(testtime, true);
    // Whole seconds need no rounding (a stored run's graph reads every row's time).
    if (time_divisor <= 1)
        return secs;
    // For example 90 s over 60 gives 1.5 and 100 s over 3600 gives 0.03; a divisor of 0 or below
    // takes the whole-seconds path above, so nothing divides by zero.
    return RoundedOff(secs / time_divisor, 2);
}

double calcTemperature(double storedC, QChar tmpt_units)
{
    // Any unit but 'F', a null QChar too, leaves the value in degrees C.
    return tmpt_units == QLatin1Char('F') ? CtoF(storedC) : storedC;
}

PLComputed computePL(const PLDataRow &r, const UnitSelections &units, const TShearRates &rates, int time_divisor)
{
    PLComputed c;
    // K' is converted from its stored dspcm unit to the chosen K' unit before the viscosities use
    // it.
    const double kd = ConvertKprime(r.kprime, K_PrimeUnits::dspcm, units.new_kunits);
    for (int i = 1; i <= 4; ++i)
        c.u[i - 1] = CalcViscAtSRate(r.nprime, kd, rates[i], units);
    c.calc_Kprime = kd;
    c.totaltime = TotalTime(r.testtime, time_divisor);
    // A row without a fit result (n' or K' 0) keeps its average temperature as stored.
    const bool fitted = r.nprime != 0 && r.kprime != 0;
    // For example a stored 25 shown in F gives 77 for a fitted row and 25 for an unfitted one.
    c.calc_avgtemp = fitted && units.new_tunits == TemperatureUnits::F ? CtoF(r.avgtemp) : r.avgtemp;
    return c;
}

QString calc_testtype(int testtype)
{
    // TestTypes is read only at 1, 2 and 3; 0, negatives or 4 give an empty text.
    return testtype >= 1 && testtype <= 3 ? QString::fromLatin1(TestTypes[testtype]) : QString();
}

} // namespace kv
