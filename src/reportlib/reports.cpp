#include "reportlib/reports.h"

#include "reportlib/calcfields.h"
#include "reportlib/chartaxis.h"
#include "reportlib/xlsxbook.h"

#include "datastore/dialect.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace kv {

namespace {

constexpr double kSecondsPerDay = 86400.0;

enum class RawField {
    Viscosity,
    Speed,
    Torque,
    SStress,
    SRate,
    Temperature,
    DataInt,
    Bob,
    TqMult,
    CreateDate,
    BathTemp,
    Pressure,
    TotalTime,
    RawData,
    BobFormula,
    TqMultFormula
};
struct RawColumn {
    const char *header;
    RawField field;
};
using RawLayout = std::array<RawColumn, 14>;

constexpr RawLayout kRawWorkbookColumns{{
    {"Viscosity", RawField::Viscosity},
    {"Speed", RawField::Speed},
    {"% Torque", RawField::Torque},
    {"Shear Stress", RawField::SStress},
    {"Shear Rate", RawField::SRate},
    {"Temperature", RawField::Temperature},
    {"Data Interval", RawField::DataInt},
    {"Bob", RawField::Bob},
    {"Torque Multiplier", RawField::TqMult},
    {"Date/Time", RawField::CreateDate},
    {"Bath Temperature", RawField::BathTemp},
    {"Pressure", RawField::Pressure},
    {"Test Time", RawField::TotalTime},
    {"Raw Data", RawField::RawData},
}};

constexpr RawLayout kFullReportRawColumns{{
    {"Viscosity", RawField::Viscosity},
    {"Speed", RawField::Speed},
    {"% Torque", RawField::Torque},
    {"Shear Stress", RawField::SStress},
    {"Shear Rate", RawField::SRate},
    {"Temperature", RawField::Temperature},
    {"Data Interval", RawField::DataInt},
    {"Date/Time", RawField::CreateDate},
    {"Bath Temperature", RawField::BathTemp},
    {"Pressure", RawField::Pressure},
    {"Test Time", RawField::TotalTime},
    {"Raw Data", RawField::RawData},
    {"Bob", RawField::BobFormula},
    {"Torque Multiplier", RawField::TqMultFormula},
}};

// Graph data columns Y, Z, AA.
constexpr int kGraphY1 = 24, kGraphY2 = 25, kGraphTime = 26;

QString str(const QVariant &v) { return v.isNull() ? QString() : v.toString(); }

std::optional<double> elapsedDays(const QString &testtime, bool rounded)
{
    const auto s = rounded ? TotalTimeSeconds(testtime) : TestTimeSeconds(testtime);
    return s ? std::optional<double>(*s / kSecondsPerDay) : std::nullopt;
}

// A band of rows that continues on "<name> (2)", "<name> (3)" ... when a sheet is full. Every sheet
// gets the header row from `prepare`.
class BandSheets {
public:
    BandSheets(XlsxBook &book, const QString &name, std::function<void(lxw_worksheet *)> prepare, int maxRows)
        : book_(book), name_(name), prepare_(std::move(prepare)), maxRows_(std::max(1, maxRows))
    {
        addSheet();
    }
    // Sheet and row index of the next band row (the band starts in row 2).
    std::pair<lxw_worksheet *, int> nextRow()
    {
        if (rowsOnLast_ == maxRows_)
            addSheet();
        ++rowsOnLast_;
        if (sheets_.size() == 1)
            firstRows_ = rowsOnLast_;
        return {sheets_.last(), rowsOnLast_};
    }
    lxw_worksheet *first() const { return sheets_.value(0); }
    const QList<lxw_worksheet *> &sheets() const { return sheets_; }
    const QString &name() const { return name_; }
    int rowsOnFirst() const { return firstRows_; }

private:
    void addSheet()
    {
        const QString n = sheets_.isEmpty() ? name_ : QStringLiteral("%1 (%2)").arg(name_).arg(sheets_.size() + 1);
        lxw_worksheet *ws = book_.addSheet(n);
        sheets_.append(ws);
        rowsOnLast_ = 0;
        if (ws)
            prepare_(ws);
    }
    XlsxBook &book_;
    QString name_;
    std::function<void(lxw_worksheet *)> prepare_;
    int maxRows_;
    QList<lxw_worksheet *> sheets_;
    int rowsOnLast_ = 0;
    int firstRows_ = 0;
};

bool fail(QString *error, const QString &why)
{
    if (error && error->isEmpty())
        *error = why;
    return false;
}

// ---- raw data ----

bool writeRawRows(XlsxBook &book, QSqlDatabase db, const ReportData &data, const ReportModuleState &state,
                  const RawLayout &layout, const WriterOptions &options, QString *error)
{
    BandSheets band(
        book, QStringLiteral("Raw Data"),
        [&](lxw_worksheet *ws) {
            for (int c = 0; c < int(layout.size()); ++c)
                book.text(ws, 0, c, QString::fromLatin1(layout[std::size_t(c)].header), book.bold());
            book.column(ws, 0, 13, 14);
        },
        options.maxRowsPerSheet);
    const HeaderRow *h = data.header ? &*data.header : nullptr;
    RowReader r(db, rawRowsSql(data), data.dataid);
    while (book.ok() && r.next()) {
        const auto [ws, row] = band.nextRow();
        for (int c = 0; c < int(layout.size()); ++c) {
            switch (layout[std::size_t(c)].field) {
            case RawField::Viscosity: book.number(ws, row, c, toNum(r.value(rcViscosity))); break;
            case RawField::Speed: book.number(ws, row, c, toNum(r.value(rcSpeed))); break;
            case RawField::Torque: book.number(ws, row, c, toNum(r.value(rcTorque))); break;
            case RawField::SStress: book.number(ws, row, c, toNum(r.value(rcSstress))); break;
            case RawField::SRate: book.number(ws, row, c, toNum(r.value(rcSrate))); break;
            case RawField::Pressure: book.number(ws, row, c, toNum(r.value(rcPressure))); break;
            case RawField::Temperature:
            case RawField::BathTemp: {
                const auto t =
                    toNum(r.value(layout[std::size_t(c)].field == RawField::Temperature ? rcTemperature : rcBathtemp));
                if (t)
                    book.number(ws, row, c, ReportTemperature(*t, state.temperature_Unit));
                break;
            }
            case RawField::DataInt: book.text(ws, row, c, str(r.value(rcDataint))); break;
            case RawField::CreateDate:
                book.dateTime(ws, row, c, dbDateTime(r.value(rcCreateDate)), book.dateTimeFormat());
                break;
            case RawField::TotalTime: book.text(ws, row, c, TotalTimeText(str(r.value(rcTesttime)))); break;
            case RawField::RawData: book.text(ws, row, c, str(r.value(rcRawdata))); break;
            case RawField::Bob:
                if (h)
                    book.text(ws, row, c, h->geometry);
                break;
            case RawField::TqMult:
                if (h)
                    book.number(ws, row, c, h->tqmult);
                break;
            case RawField::BobFormula:
                if (h && !h->geometry.isEmpty())
                    book.formulaStr(ws, row, c, QStringLiteral("=Info!$G$1"), h->geometry);
                else
                    book.formulaNum(ws, row, c, QStringLiteral("=Info!$G$1"), 0);
                break;
            case RawField::TqMultFormula:
                book.formulaNum(ws, row, c, QStringLiteral("=Info!$G$2"), h && h->tqmult ? *h->tqmult : 0);
                break;
            }
        }
    }
    if (!r.ok())
        return fail(error, r.error());
    return book.ok() || fail(error, book.error());
}

// ---- power-law data ----

bool writePowerLawSheet(XlsxBook &book, QSqlDatabase db, const ReportData &data, const ReportModuleState &state,
                        const QString &nprimeHeader, bool hide, const WriterOptions &options,
                        QList<SecondaryAxisSeries> &secondary, QString *error)
{
    const QString headers[10] = {QStringLiteral("Test Time"),
                                 QStringLiteral("Date/Time"),
                                 nprimeHeader,
                                 QStringLiteral("K'"),
                                 QStringLiteral("Correlation"),
                                 QStringLiteral("Avg. Temp."),
                                 data.Visc[0],
                                 data.Visc[1],
                                 data.Visc[2],
                                 data.Visc[3]};
    BandSheets band(
        book, QStringLiteral("Power Law Data"),
        [&](lxw_worksheet *ws) {
            for (int c = 0; c < 10; ++c)
                book.text(ws, 0, c, headers[c], book.bold());
            book.column(ws, 0, 9, 14);
        },
        options.maxRowsPerSheet);
    RowReader r(db, plRowsSql(data), data.dataid);
    while (book.ok() && r.next()) {
        const auto [ws, row] = band.nextRow();
        // The test time is the chart's X value: a true time, not text.
        book.number(ws, row, 0, elapsedDays(str(r.value(pcTesttime)), true), book.elapsedFormat());
        const QDateTime created = dbDateTime(r.value(pcCreateDate));
        if (created.isValid())
            book.dateTime(ws, row, 1, created.date().startOfDay(), book.dateFormat());
        const auto nprime = toNum(r.value(pcNprime));
        const auto kprime = toNum(r.value(pcKprime));
        book.number(ws, row, 2, nprime);
        if (nprime && kprime) {
            const PLCalc calc = CalcPowerLawRow(*nprime, *kprime, state);
            book.number(ws, row, 3, calc.Calc_Kprime);
            for (int i = 0; i < 4; ++i)
                book.number(ws, row, 6 + i, calc.u[std::size_t(i)]);
        } else if (kprime) {
            book.number(ws, row, 3, ConvertKprime(*kprime, K_PrimeUnits::dspcm, state.units.new_kunits));
        }
        book.number(ws, row, 4, toNum(r.value(pcCorrelation)));
        if (const auto t = toNum(r.value(pcAvgtemp)))
            book.number(ws, row, 5, ReportTemperature(*t, state.temperature_Unit));
    }
    if (!r.ok())
        return fail(error, r.error());

    // K' against the test time on the primary axis, n' on the secondary axis.
    const int last = std::max(1, band.rowsOnFirst());
    lxw_chart *chart = book.addChart(LXW_CHART_SCATTER_STRAIGHT_WITH_MARKERS);
    if (chart) {
        const QByteArray sheet = band.name().toUtf8();
        lxw_chart_series *k = chart_add_series(chart, nullptr, nullptr);
        chart_series_set_categories(k, sheet.constData(), 1, 0, lxw_row_t(last), 0);
        chart_series_set_values(k, sheet.constData(), 1, 3, lxw_row_t(last), 3);
        chart_series_set_name_range(k, sheet.constData(), 0, 3);
        lxw_chart_series *n = chart_add_series(chart, nullptr, nullptr);
        chart_series_set_categories(n, sheet.constData(), 1, 0, lxw_row_t(last), 0);
        chart_series_set_values(n, sheet.constData(), 1, 2, lxw_row_t(last), 2);
        chart_series_set_name_range(n, sheet.constData(), 0, 2);
        chart_axis_set_name(chart->x_axis, "Test Time");
        chart_axis_set_num_format(chart->x_axis, "[hh]:mm:ss");
        chart_axis_set_name(chart->y_axis, "K'");
        chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);
        book.insertChart(band.first(), 2, 11, chart, 1.5, 1.5);
        secondary.append({band.name(), QStringLiteral("$C$2:$C$%1").arg(last + 1), QStringLiteral("n'")});
    }
    if (hide)
        for (lxw_worksheet *ws : band.sheets())
            worksheet_hide(ws);
    return book.ok() || fail(error, book.error());
}

// ---- full report: fixed sheets ----

void writeInfoSheet(XlsxBook &book, lxw_worksheet *ws, const ReportData &data)
{
    book.column(ws, 0, 0, 22);
    book.column(ws, 1, 7, 16);
    if (!data.header)
        return;
    const HeaderRow &h = *data.header;
    lxw_format *b = book.bold();
    CellLayout l;
    l.text(0, 6, h.geometry);
    l.number(1, 6, h.tqmult);
    l.text(0, 0, QStringLiteral("Test Date:"), b);
    l.dateTime(0, 1, h.CreateDate, book.dateTimeFormat());
    l.text(0, 3, QStringLiteral("Test #:"), b);
    l.text(0, 4, h.test_num);
    l.text(1, 0, QStringLiteral("Operator:"), b);
    l.text(1, 1, h.CreatedBy);
    l.text(1, 3, QStringLiteral("VKT S/N:"), b);
    l.text(1, 4, h.ser_num);

    l.text(3, 0, QStringLiteral("Well Information"), b);
    l.text(4, 0, QStringLiteral("Client:"));
    l.text(4, 1, h.customer);
    l.text(5, 0, QStringLiteral("BHT:"));
    l.number(5, 1, h.bht);
    l.text(6, 0, QStringLiteral("Well Location:"));
    l.text(6, 1, h.location);
    l.text(7, 0, QStringLiteral("Test Location: "));
    l.text(8, 0, QStringLiteral("Submitted By:"));
    l.text(9, 0, QStringLiteral("Formation:"));
    l.text(10, 0, QStringLiteral("Well Name:"));

    l.text(12, 0, QStringLiteral("Parameters"), b);
    l.text(13, 0, QStringLiteral("Bob:"));
    l.text(13, 1, h.geometry);
    l.text(14, 0, QStringLiteral("Torque Multiplier:"));
    l.number(14, 1, h.tqmult);
    l.text(15, 0, QStringLiteral("Cup Type:"));
    l.text(15, 1, QStringLiteral("Hastelloy C"));
    l.text(16, 0, QStringLiteral("Bob Radius:"));
    l.text(17, 0, QStringLiteral("Cup Radius:"));
    l.text(18, 0, QStringLiteral("Bob Length: "));
    l.text(19, 0, QStringLiteral("Cup Length:"));

    l.text(21, 0, QStringLiteral("Testing Fluid"), b);
    l.text(22, 0, QStringLiteral("Product/System:"));
    l.text(22, 1, h.product);
    l.text(23, 0, QStringLiteral("Base Fluid:"));
    l.text(23, 1, h.fluid);
    l.text(24, 0, QStringLiteral("Base Gel pH:"));
    l.text(25, 0, QStringLiteral("Buffered pH:"));
    l.text(26, 0, QStringLiteral("Fluid Number:"));

    l.text(28, 0, QStringLiteral("Chemical Information"), b);
    l.texts(29, 0,
            {QStringLiteral("Chemical Function"),
             {},
             QStringLiteral("Chemical Name"),
             {},
             QStringLiteral("QC Release #"),
             {},
             QStringLiteral("Loading")},
            b);
    l.write(book, ws);
}

QString yesNo(const std::optional<double> &flag)
{
    return flag && *flag != 0 ? QStringLiteral("YES") : QStringLiteral("NO");
}

void writeQuickTestSheet(XlsxBook &book, lxw_worksheet *ws, const ReportData &data)
{
    book.column(ws, 0, 0, 26);
    book.column(ws, 1, 2, 14);
    book.column(ws, 3, 3, 28);
    book.column(ws, 4, 6, 16);
    book.column(ws, 7, 7, 8, true);
    book.column(ws, 10, 12, 20, true);
    if (!data.quickTest)
        return;
    const QuickTestTemplate &t = *data.quickTest;
    lxw_format *b = book.bold();
    CellLayout l;
    l.texts(0, 0,
            {QStringLiteral("Test Name"), {}, QStringLiteral("Created By"), {}, QStringLiteral("Create Date/Time")}, b);
    l.text(1, 0, t.name);
    l.text(1, 2, t.CreatedBy);
    l.dateTime(1, 4, t.CreateDate, book.dateTimeFormat());

    // Hidden cells behind the formulas.
    l.number(0, 7, t.mixstep);
    l.number(1, 7, t.dotemp);
    l.number(2, 7, t.waitfortemp);
    l.number(3, 7, t.datamode);
    l.number(4, 7, t.powerlaw);
    const QString modes[3] = {QStringLiteral("Single Point Per Speed"), QStringLiteral("Data Interval"),
                              QStringLiteral("No Data")};
    for (int i = 0; i < 3; ++i)
        l.text(3, 10 + i, modes[i]);

    l.text(3, 0, QStringLiteral("# of Ramp Speeds:"));
    l.number(3, 1, t.numspeeds);
    l.text(4, 0, QStringLiteral("Hold Time @ Each Speed:"));
    l.text(4, 1, t.holdtime);
    l.text(5, 0, QStringLiteral("Ramp Data Interval:"));
    l.text(5, 1, t.rampdataint);
    l.text(6, 0, QStringLiteral("Ramp Data Mode:"));
    const int mode = t.datamode ? int(*t.datamode) : -1;
    l.formula(6, 1, QStringLiteral("=CHOOSE($H$4+1,$K$4,$L$4,$M$4)"),
              (mode >= 0 && mode <= 2) ? modes[mode] : QString());
    l.text(7, 0, QStringLiteral("# of Ramps:"));
    l.number(7, 1, t.numramps);
    l.text(8, 0, QStringLiteral("Calculate Power Law Data:"));
    l.formula(8, 1, QStringLiteral("=IF($H$5,\"YES\",\"NO\")"), yesNo(t.powerlaw));

    l.text(3, 3, QStringLiteral("Mix Step:"));
    l.formula(3, 4, QStringLiteral("=IF($H$1,\"YES\",\"NO\")"), yesNo(t.mixstep));
    l.text(4, 3, QStringLiteral("Mix Speed:"));
    l.number(4, 4, t.mixrpm);
    l.text(5, 3, QStringLiteral("Mix Duration:"));
    l.text(5, 4, t.mixtime);
    l.text(6, 3, QStringLiteral("Mid Data Interval:"));
    l.text(6, 4, t.mixinterval);

    l.text(9, 3, QStringLiteral("Control Temperature:"));
    l.formula(9, 4, QStringLiteral("=IF($H$2,\"YES\",\"NO\")"), yesNo(t.dotemp));
    l.text(10, 3, QStringLiteral("Temperature:"));
    l.number(10, 4, t.temperature);
    l.text(11, 3, QStringLiteral("Wait For Setpoint:"));
    l.formula(11, 4, QStringLiteral("=IF($H$3,\"YES\",\"NO\")"), yesNo(t.waitfortemp));
    l.text(12, 3, QStringLiteral("Temperature Ramp Time:"));
    l.number(12, 4, t.tempramptime);
    l.text(13, 3, QStringLiteral("Speed While Waiting:"));
    l.number(13, 4, t.temprpm);
    l.text(14, 3, QStringLiteral("Data Interval While Waiting:"));
    l.text(14, 4, t.tempinterval);

    l.text(14, 0, QStringLiteral("Ramp Speeds"), b);
    l.texts(15, 0,
            {QStringLiteral("Speed Number"), QStringLiteral("RPM"), QStringLiteral("Ramp Interval"),
             QStringLiteral("Shear Rate")},
            b);
    l.write(book, ws);
    int row = 16;
    for (const auto &s : t.speeds) {
        book.number(ws, row, 0, s.spdindex);
        book.number(ws, row, 1, s.speed);
        book.number(ws, row, 2, s.spdint);
        book.number(ws, row, 3, s.srate);
        ++row;
    }
}

void writeKestunSheet(XlsxBook &book, lxw_worksheet *ws, const ReportData &data)
{
    book.column(ws, 0, 3, 22);
    if (!data.kestun)
        return;
    const KestunProgram &p = *data.kestun;
    lxw_format *b = book.bold();
    CellLayout l;
    l.texts(0, 0, {QStringLiteral("Program Name"), QStringLiteral("Created By"), QStringLiteral("Create Date/Time")},
            b);
    l.text(1, 0, p.Name);
    l.text(1, 1, p.CreatedBy);
    l.dateTime(1, 2, p.CreateDate, book.dateTimeFormat());
    l.text(3, 0, QStringLiteral("KESTUN Program Commands"), b);
    l.texts(4, 0,
            {QStringLiteral("Step Number"), QStringLiteral("Command"), QStringLiteral("Parameter 1"),
             QStringLiteral("Parameter 2")},
            b);
    l.write(book, ws);
    int row = 5;
    for (const auto &s : p.steps) {
        book.number(ws, row, 0, s.stpindex);
        book.text(ws, row, 1, s.cmd);
        book.text(ws, row, 2, s.param1);
        book.text(ws, row, 3, s.param2);
        ++row;
    }
}

void writeStepTestSheet(XlsxBook &book, lxw_worksheet *ws, const ReportData &data)
{
    book.column(ws, 0, 10, 16);
    if (!data.quickSteps)
        return;
    const QuickStepsTemplate &t = *data.quickSteps;
    lxw_format *b = book.bold();
    CellLayout l;
    l.texts(0, 0,
            {QStringLiteral("Test Name"), QStringLiteral("Test ID"), QStringLiteral("Created By"),
             QStringLiteral("Create Date/Time")},
            b);
    l.text(1, 0, t.name);
    l.number(1, 1, t.TestId);
    l.text(1, 2, t.CreatedBy);
    l.dateTime(1, 3, t.CreateDate, book.dateTimeFormat());
    l.text(3, 0, QStringLiteral("Test Steps"), b);
    l.texts(4, 0,
            {QStringLiteral("Step Index"), QStringLiteral("RPM"), QStringLiteral("Shear Rate"),
             QStringLiteral("Speed Duration"), QStringLiteral("Temperature Control"),
             QStringLiteral("Wait For Temperatue"), QStringLiteral("Step Temperature"),
             QStringLiteral("Temperature Ramp Duration (sec.)"), QStringLiteral("Data Mode"),
             QStringLiteral("Data Interval"), QStringLiteral("Power law")},
            b);
    l.write(book, ws);
    int row = 5;
    for (const auto &s : t.steps) {
        book.number(ws, row, 0, s.stpindex);
        book.number(ws, row, 1, s.RPM);
        book.number(ws, row, 2, s.srate);
        book.text(ws, row, 3, s.hold_spd_duration);
        book.boolean(ws, row, 4, s.temp_control);
        book.boolean(ws, row, 5, s.waitfor_temp);
        book.number(ws, row, 6, s.temperature);
        book.number(ws, row, 7, s.temp_ramp_duration);
        book.number(ws, row, 8, s.datamode);
        book.text(ws, row, 9, s.data_intervals);
        book.boolean(ws, row, 10, s.Powerlaw);
        ++row;
    }
}

// ---- full report: graph sheet ----

bool writeGraphSheet(XlsxBook &book, QSqlDatabase db, const ReportData &data, const ReportModuleState &state,
                     const WriterOptions &options, QList<SecondaryAxisSeries> &secondary, lxw_worksheet *&graphSheet,
                     QString *error)
{
    BandSheets graph(
        book, QStringLiteral("Raw Data Graph"),
        [&](lxw_worksheet *ws) {
            book.text(ws, 0, kGraphY1, data.Y1Axis, book.bold());
            book.text(ws, 0, kGraphY2, data.Y2Axis, book.bold());
            book.text(ws, 0, kGraphTime, QStringLiteral("TIME"), book.bold());
            book.column(ws, kGraphY1, kGraphTime, 12);
        },
        options.maxRowsPerSheet);
    graphSheet = graph.first();
    // Graph values are the stored ones (degrees C, base units).
    RowReader r(db, data.SQLXY, data.dataid);
    while (book.ok() && r.next()) {
        const auto [ws, row] = graph.nextRow();
        book.number(ws, row, kGraphY1, toNum(r.value(1)));
        book.number(ws, row, kGraphY2, toNum(r.value(2)));
        book.number(ws, row, kGraphTime, elapsedDays(str(r.value(0)), false), book.elapsedFormat());
    }
    if (!r.ok())
        return fail(error, r.error());

    const bool withY2 = !SecondAxisOff(state.axY2);
    const int last = std::max(1, graph.rowsOnFirst());
    lxw_chart *chart = book.addChart(LXW_CHART_SCATTER_STRAIGHT);
    if (chart) {
        const QByteArray sheet = graph.name().toUtf8();
        lxw_chart_series *s1 = chart_add_series(chart, nullptr, nullptr);
        chart_series_set_categories(s1, sheet.constData(), 1, kGraphTime, lxw_row_t(last), kGraphTime);
        chart_series_set_values(s1, sheet.constData(), 1, kGraphY1, lxw_row_t(last), kGraphY1);
        chart_series_set_name_range(s1, sheet.constData(), 0, kGraphY1);
        if (withY2) {
            lxw_chart_series *s2 = chart_add_series(chart, nullptr, nullptr);
            chart_series_set_categories(s2, sheet.constData(), 1, kGraphTime, lxw_row_t(last), kGraphTime);
            chart_series_set_values(s2, sheet.constData(), 1, kGraphY2, lxw_row_t(last), kGraphY2);
            chart_series_set_name_range(s2, sheet.constData(), 0, kGraphY2);
            const QString col = columnName(kGraphY2);
            secondary.append({graph.name(), QStringLiteral("$%1$2:$%1$%2").arg(col).arg(last + 1), data.Y2Axis});
        }
        chart_axis_set_name(chart->x_axis, "Time");
        chart_axis_set_num_format(chart->x_axis, "[hh]:mm:ss");
        const QByteArray y1 = data.Y1Axis.toUtf8();
        chart_axis_set_name(chart->y_axis, y1.constData());
        chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);
        book.insertChart(graph.first(), 0, 0, chart, 2.5, 2.0);
    }
    if (!withY2)
        for (lxw_worksheet *ws : graph.sheets())
            worksheet_hide_zero(ws);
    return book.ok() || fail(error, book.error());
}

// ---- the three workbooks ----

bool writeRawDataWorkbook(const QString &path, QSqlDatabase db, const ReportData &data, const ReportModuleState &state,
                          const WriterOptions &options, QList<SecondaryAxisSeries> &, QString *error)
{
    XlsxBook book(path);
    if (!book.ok())
        return fail(error, book.error());
    if (!writeRawRows(book, db, data, state, kRawWorkbookColumns, options, error))
        return false;
    book.addSheet(QStringLiteral("Sheet1"));
    book.addSheet(QStringLiteral("Sheet2"));
    return book.close() || fail(error, book.error());
}

bool writePLDataWorkbook(const QString &path, QSqlDatabase db, const ReportData &data, const ReportModuleState &state,
                         const WriterOptions &options, QList<SecondaryAxisSeries> &secondary, QString *error)
{
    XlsxBook book(path);
    if (!book.ok())
        return fail(error, book.error());
    if (!writePowerLawSheet(book, db, data, state, QStringLiteral("N'(Base Units)"), false, options, secondary, error))
        return false;
    return book.close() || fail(error, book.error());
}

bool writeFullReportWorkbook(const QString &path, QSqlDatabase db, const ReportData &data,
                             const ReportModuleState &state, const WriterOptions &options,
                             QList<SecondaryAxisSeries> &secondary, QString *error)
{
    XlsxBook book(path);
    if (!book.ok())
        return fail(error, book.error());
    lxw_worksheet *info = book.addSheet(QStringLiteral("Info"));
    lxw_worksheet *quick = book.addSheet(QStringLiteral("Quick Test Template"));
    lxw_worksheet *kestun = book.addSheet(QStringLiteral("KESTUN Program"));
    lxw_worksheet *steps = book.addSheet(QStringLiteral("Step Test Template"));
    if (!book.ok())
        return fail(error, book.error());
    writeInfoSheet(book, info, data);
    writeQuickTestSheet(book, quick, data);
    writeKestunSheet(book, kestun, data);
    writeStepTestSheet(book, steps, data);
    if (!writeRawRows(book, db, data, state, kFullReportRawColumns, options, error))
        return false;
    lxw_worksheet *graph = nullptr;
    if (!writeGraphSheet(book, db, data, state, options, secondary, graph, error))
        return false;
    if (!writePowerLawSheet(book, db, data, state, QStringLiteral("N'    (Base units)"), state.Empty_Sheet_4, options,
                            secondary, error))
        return false;
    if (state.Empty_Sheet_1)
        worksheet_hide(quick);
    if (state.Empty_Sheet_2)
        worksheet_hide(kestun);
    if (state.Empty_Sheet_3)
        worksheet_hide(steps);
    worksheet_activate(graph);
    return book.close() || fail(error, book.error());
}

// A name beside the target that no other file has.
QString temporaryNameBeside(const QString &target)
{
    const QFileInfo fi(target);
    const QString base =
        QStringLiteral("%1/.%2.%3").arg(fi.absolutePath(), fi.fileName()).arg(QCoreApplication::applicationPid());
    for (int i = 0;; ++i) {
        const QString name = QStringLiteral("%1-%2.tmp").arg(base).arg(i);
        if (!QFileInfo::exists(name))
            return name;
    }
}

} // namespace

bool WriteReport(QSqlDatabase db, const ReportData &data, const ReportModuleState &state, const QString &target,
                 QString *error, const WriterOptions &options)
{
    using Writer = bool (*)(const QString &, QSqlDatabase, const ReportData &, const ReportModuleState &,
                            const WriterOptions &, QList<SecondaryAxisSeries> &, QString *);
    Writer writer = nullptr;
    switch (data.reportid) {
    case RawDataReportId: writer = writeRawDataWorkbook; break;
    case PLDataReportId: writer = writePLDataWorkbook; break;
    case FullReportId: writer = writeFullReportWorkbook; break;
    default: return fail(error, QStringLiteral("No report has been prepared."));
    }
    const QString tmp = temporaryNameBeside(target);
    QList<SecondaryAxisSeries> secondary;
    bool ok = writer(tmp, db, data, state, options, secondary, error);
    for (const SecondaryAxisSeries &s : secondary) {
        if (!ok)
            break;
        ok = moveSeriesToSecondaryAxis(tmp, s, error);
    }
    if (ok && std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(target).constData()) != 0) {
        ok = fail(error, QStringLiteral("The report could not be saved as \"%1\": %2")
                             .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (!ok)
        QFile::remove(tmp);
    return ok;
}

} // namespace kv
