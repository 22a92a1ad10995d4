#include "datastore/fields.h"

namespace kv {

namespace {

const QString kDateShown = QStringLiteral("MM/dd/yyyy HH:mm:ss");

FieldInfo f(const char *name, const char *label, int decimals = -1)
{
    FieldInfo i;
    i.name = QString::fromLatin1(name);
    i.label = QString::fromUtf8(label);
    i.decimals = decimals;
    return i;
}

FieldInfo range(FieldInfo i, std::optional<double> min, std::optional<double> max)
{
    i.min = min;
    i.max = max;
    return i;
}

FieldInfo hidden(FieldInfo i)
{
    i.hidden = true;
    return i;
}

FieldInfo computed(FieldInfo i)
{
    i.computed = true;
    i.readOnly = true;
    return i;
}

FieldInfo readOnly(FieldInfo i)
{
    i.readOnly = true;
    return i;
}

FieldInfo date(FieldInfo i)
{
    i.dateFormat = kDateShown;
    return i;
}

QList<FieldInfo> buildRawFields(RawDataset which)
{
    FieldInfo total = computed(f("TotalTime", which == RawDataset::Query_RawData ? "Time " : ""));
    if (which == RawDataset::RawDataTable)
        total.max = 99999999999.0;
    return {
        hidden(f("DataID", "")),
        range(f("viscosity", "Viscosity", 1), std::nullopt, 999999999.0),
        range(f("speed", "RPM", 1), std::nullopt, 2000.0),
        range(f("torque", "% Torque", 1), -50.0, 150.0),
        range(f("sstress", "Shear Stress", 1), std::nullopt, 9999999.0),
        range(f("srate", "Shear Rate", 2), std::nullopt, 99999.0),
        computed(f("calc_bathtemp", "Bath Temp")),
        computed(f("calc_temperature", "Temperature")),
        range(f("pressure", "Pressure", 0), -400.0, 2000.0),
        f("dataint", "Data Interval"),
        total,
        f("testtime", "Test Time"),
        date(f("CreateDate", "Date/Time")),
        f("rawdata", "Raw Data"),
        range(f("docalc", "Do Calc"), std::nullopt, 1.0),
        f("bathtemp", "Bath Temp", 1),
        f("temperature", "Temperature", 1),
    };
}

} // namespace

const QList<FieldInfo> &rawDataFields(RawDataset which)
{
    static const QList<FieldInfo> table = buildRawFields(RawDataset::RawDataTable);
    static const QList<FieldInfo> query = buildRawFields(RawDataset::Query_RawData);
    return which == RawDataset::RawDataTable ? table : query;
}

const QList<FieldInfo> &plDataFields()
{
    static const QList<FieldInfo> fields = {
        hidden(f("DataID", "")),
        computed(f("totaltime", "Test Time", 2)),
        f("nprime", "N'"),
        computed(f("calc_Kprime", "K'")),
        f("correlation", "Correlation"),
        computed(f("calc_avgtemp", "Calc. Avg. Temp.")),
        computed(f("u1", "Visc 1")),
        computed(f("u2", "Visc 2")),
        computed(f("u3", "Visc 3")),
        computed(f("u4", "Visc 4")),
        date(f("CreateDate", "Date/Time")),
        hidden(f("testtime", "")),
        hidden(f("disp_units", "")),
        f("avgtemp", "Avg. Temp."),
        f("kprime", "K'"),
    };
    return fields;
}

const QList<FieldInfo> &searchFields()
{
    static const QList<FieldInfo> fields = {
        // Labels are the search grid's column headers.
        readOnly(f("ser_num", "VKT SN#")),
        readOnly(f("test_num", "Test #")),
        f("product", "Product"),
        f("customer", "Customer"),
        f("location", "Location"),
        f("fluid", "Fuild"),
        readOnly(f("CreatedBy", "Created By")),
        readOnly(date(f("CreateDate", "Create Date"))),
        readOnly(hidden(f("testtype", ""))),
        readOnly(f("TestId", "Template ID")),
        readOnly(f("DataID", "Data ID")),
        computed(f("calc_testtype", "Test type")),
    };
    return fields;
}

int fieldIndex(const QList<FieldInfo> &fields, const QString &name)
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

double TotalTime(const QString &testtime, int time_divisor)
{
    const double secs = ReverseTime(testtime, true);
    return RoundedOff(secs / (time_divisor > 0 ? time_divisor : 1), 2);
}

double calcTemperature(double storedC, QChar tmpt_units)
{
    return tmpt_units == QLatin1Char('F') ? CtoF(storedC) : storedC;
}

PLComputed computePL(const PLDataRow &r, const UnitSelections &units, const TShearRates &rates, int time_divisor)
{
    PLComputed c;
    const double kd = ConvertKprime(r.kprime, K_PrimeUnits::dspcm, units.new_kunits);
    for (int i = 1; i <= 4; ++i)
        c.u[i - 1] = CalcViscAtSRate(r.nprime, kd, rates[i], units);
    c.calc_Kprime = kd;
    c.totaltime = TotalTime(r.testtime, time_divisor);
    c.calc_avgtemp = units.new_tunits == TemperatureUnits::F ? CtoF(r.avgtemp) : r.avgtemp;
    return c;
}

QString calc_testtype(int testtype)
{
    return testtype >= 1 && testtype <= 3 ? QString::fromLatin1(TestTypes[testtype]) : QString();
}

} // namespace kv
