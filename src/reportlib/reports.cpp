/*
 * Writes the three Excel exports with libxlsxwriter through XlsxBook. WriteReport picks a writer
 * by reportid and reserves an empty temporary file beside the target. The writer then fills that
 * file under the C numeric locale, and the chart series collected on the way are moved to a
 * secondary axis. Last, the temporary file is renamed onto the target, or removed on any failure.
 * Row sheets stream from a RowReader into BandSheets, which opens continuation sheets at
 * maxRowsPerSheet rows and keeps each sheet's test-time range. The charts built afterwards refer
 * to those cells by sheet name and row count. The full report writes four fixed sheets first, then
 * the raw rows, graph and power-law sheets.
 */
#include "reportlib/reports.h"

#include "reportlib/calcfields.h"
#include "reportlib/chartaxis.h"
#include "reportlib/chartstyle.h"
#include "reportlib/xlsxbook.h"

#include "core/filesave.h"
#include "core/numtext.h"
#include "datastore/dialect.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace kv {

namespace {

// Spreadsheet times are fractions of a day: 5400 s is 5400 / 86400 = 0.0625, which shows as
// 01:30:00.
constexpr double kSecondsPerDay = 86400.0;

// What one raw-data column holds. Bob and TqMult write the header's values directly. BobFormula
// and TqMultFormula write formulas that read Info!G1 and Info!G2.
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

// In the full report Bob and Torque Multiplier come last, as formulas on the Info sheet's G1 and
// G2, which writeInfoSheet fills.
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

// A NULL database value becomes an empty string rather than the text of a null variant.
QString str(const QVariant &v) { return v.isNull() ? QString() : v.toString(); }

// `rounded` picks TotalTimeSeconds (power-law rows) over TestTimeSeconds (graph rows), so the two
// sheets can read the same kind of text differently.
std::optional<double> elapsedSeconds(const QString &testtime, bool rounded)
{
    return rounded ? TotalTimeSeconds(testtime) : TestTimeSeconds(testtime);
}

// A missing time stays missing; 90 s gives 90 / 86400 ≈ 0.00104 of a day.
std::optional<double> toDays(std::optional<double> seconds)
{
    return seconds ? std::optional<double>(*seconds / kSecondsPerDay) : std::nullopt;
}

// A band of rows that continues on "<name> (2)", "<name> (3)" ... when a sheet is full. Every sheet
// gets the header row from `prepare`.
class BandSheets {
public:
    // `rows` counts the band rows on the sheet. Because the header is row 0, it is also the
    // zero-based index of the last written row.
    struct Sheet {
        lxw_worksheet *ws = nullptr;
        QString name;
        int rows = 0;
        ValueRange time; // seconds of the test times on the sheet
    };
    // maxRows is clamped to at least 1, so a full sheet always makes room. The first sheet is
    // added here, so first() and sheets().last() always have a sheet to read.
    BandSheets(XlsxBook &book, const QString &name, std::function<void(lxw_worksheet *)> prepare, int maxRows)
        : book_(book), name_(name), prepare_(std::move(prepare)), maxRows_(std::max(1, maxRows))
    {
        addSheet();
    }
    // Sheet and row index of the next band row (the band starts in row 2).
    std::pair<lxw_worksheet *, int> nextRow()
    {
        // With maxRows 3, rows 1 to 3 go to "Raw Data" and the fourth row goes to row 1 of "Raw
        // Data (2)".
        if (sheets_.last().rows == maxRows_)
            addSheet();
        Sheet &s = sheets_.last();
        // The pre-increment makes the first band row index 1, just under the header.
        return {s.ws, ++s.rows};
    }
    // A test time of the row just started.
    void noteTime(std::optional<double> seconds)
    {
        // Rows without a readable time leave the sheet's time range unchanged.
        if (seconds)
            sheets_.last().time.add(*seconds);
    }
    lxw_worksheet *first() const { return sheets_.first().ws; }
    const QList<Sheet> &sheets() const { return sheets_; }

private:
    void addSheet()
    {
        Sheet s;
        // The list still has only the earlier sheets here, so the second sheet gets "(2)".
        s.name = sheets_.isEmpty() ? name_ : QStringLiteral("%1 (%2)").arg(name_).arg(sheets_.size() + 1);
        s.ws = book_.addSheet(s.name);
        sheets_.append(s);
        // A sheet that could not be added is still listed, so later names keep counting; it just
        // gets no header row.
        if (s.ws)
            prepare_(s.ws);
    }
    XlsxBook &book_;
    QString name_;
    std::function<void(lxw_worksheet *)> prepare_;
    int maxRows_;
    QList<Sheet> sheets_;
};

// Keeps the first error recorded; later failures do not overwrite it. It always returns false, so
// `ok || fail(...)` reads as success or a recorded failure.
bool fail(QString *error, const QString &why)
{
    if (error && error->isEmpty())
        *error = why;
    return false;
}

// ---- presentation shared by the sheets ----

// Page header of every sheet: the run's test number, the sheet, the run's date.
QString pageHeader(const ReportData &data)
{
    // Excel header codes: &L, &C and &R open the left, centre and right sections, and &A prints
    // the sheet name.
    QString h = QStringLiteral("&C&A");
    if (data.header) {
        // Prepended so the left section comes before the centre one in the header text.
        h.prepend(QStringLiteral("&LTest # ") + headerText(data.header->test_num));
        if (data.header->CreateDate.isValid())
            h += QStringLiteral("&RTest Date: ") +
                 data.header->CreateDate.toString(QStringLiteral("MM/dd/yyyy hh:mm"));
    }
    return h;
}

// A data sheet: its header row stays in view and is printed on every page, as wide as one page.
XlsxBook::PageSetup dataSheetSetup(const ReportData &data)
{
    XlsxBook::PageSetup p;
    p.header = pageHeader(data);
    p.repeatRows = 1;
    p.frozenRows = 1;
    return p;
}

// Width of a column that shows its (bold) header and values of up to `contentChars` characters.
double fitWidth(const QString &header, int contentChars)
{
    // A header of "Viscosity" (9 chars) with 9-char content gives max(9 × 1.15 + 1.5, 10.5) =
    // 11.85.
    return std::max(header.size() * 1.15 + 1.5, contentChars + 1.5);
}

// Places the chart over the top left of its sheet and prints just that area on one page.
constexpr int kGraphChartRows = 38, kGraphChartCols = 20;

// A series of `sheet`: column yCol against column xCol over rows 2 to last + 1, named by row 1 of yCol.
void addSeries(lxw_chart *chart, const QByteArray &sheet, int xCol, int yCol, int last)
{
    // Rows are zero-based: row 1 is the first band row and `last` is the sheet's band row count,
    // so the series covers exactly the rows written.
    lxw_chart_series *s = chart_add_series(chart, nullptr, nullptr);
    chart_series_set_categories(s, sheet.constData(), 1, lxw_col_t(xCol), lxw_row_t(last), lxw_col_t(xCol));
    chart_series_set_values(s, sheet.constData(), 1, lxw_col_t(yCol), lxw_row_t(last), lxw_col_t(yCol));
    // The series name is a reference to the header cell, so the legend shows the column's header.
    chart_series_set_name_range(s, sheet.constData(), 0, lxw_col_t(yCol));
}

void setTimeAxis(lxw_chart *chart, const ValueRange &seconds)
{
    // A sheet with no readable times keeps a fixed title and elapsed-time format, and its axis
    // range is left to the spreadsheet.
    if (!seconds.low) {
        chart_axis_set_name(chart->x_axis, "Test Time");
        chart_axis_set_num_format(chart->x_axis, "[hh]:mm:ss");
        return;
    }
    // TimeAxisFor derives the title, number format, bounds and major unit from the sheet's lowest
    // and highest seconds.
    const TimeAxisScale a = TimeAxisFor(*seconds.low, *seconds.high);
    chart_axis_set_name(chart->x_axis, a.title.toUtf8().constData());
    chart_axis_set_num_format(chart->x_axis, a.format);
    chart_axis_set_min(chart->x_axis, a.min);
    chart_axis_set_max(chart->x_axis, a.max);
    chart_axis_set_major_unit(chart->x_axis, a.major);
}

// ---- raw data ----

// Number format of a raw-data column, as the program's raw-data grid shows it (nullptr: as it is).
const char *rawFormat(RawField f)
{
    switch (f) {
    case RawField::Viscosity:
    case RawField::Speed:
    case RawField::Torque:
    case RawField::SStress:
    case RawField::Temperature:
    case RawField::BathTemp: return "0.0";
    case RawField::SRate: return "0.00";
    case RawField::Pressure: return "0";
    default: return nullptr;
    }
}

// Characters of the widest value a raw-data column usually holds.
int rawChars(RawField f)
{
    // Only CreateDate, RawData and Bob/BobFormula differ from the 9-character default.
    switch (f) {
    case RawField::CreateDate: return 16;
    case RawField::RawData: return 40;
    case RawField::Bob:
    case RawField::BobFormula: return 4;
    case RawField::DataInt:
    case RawField::TotalTime: return 9;
    default: return 9;
    }
}

bool writeRawRows(XlsxBook &book, QSqlDatabase db, const ReportData &data, const ReportModuleState &state,
                  const RawLayout &layout, const WriterOptions &options, QString *error)
{
    // Formats are created once, indexed by layout position; a field with no format keeps nullptr.
    std::array<lxw_format *, std::tuple_size_v<RawLayout>> formats{};
    for (std::size_t c = 0; c < layout.size(); ++c)
        if (const char *f = rawFormat(layout[c].field))
            formats[c] = book.numberFormat(f);
    BandSheets band(
        book, QStringLiteral("Raw Data"),
        [&](lxw_worksheet *ws) {
            for (int c = 0; c < int(layout.size()); ++c) {
                const QString header = QString::fromLatin1(layout[std::size_t(c)].header);
                // The raw record reads from the left, like its header.
                const bool left = layout[std::size_t(c)].field == RawField::RawData;
                book.text(ws, 0, c, header, left ? book.bold() : book.boldCentered());
                book.column(ws, c, c, fitWidth(header, rawChars(layout[std::size_t(c)].field)));
            }
            book.pageSetup(ws, dataSheetSetup(data));
        },
        options.maxRowsPerSheet);
    // Without a header row, Bob and TqMult cells stay blank and the formula cells cache 0.
    const HeaderRow *h = data.header ? &*data.header : nullptr;
    RowReader r(db, rawRowsSql(data), data.dataid);
    // book.ok() is tested before every row, so a write error stops the reading.
    while (book.ok() && r.next()) {
        const auto [ws, row] = band.nextRow();
        for (int c = 0; c < int(layout.size()); ++c) {
            lxw_format *fmt = formats[std::size_t(c)];
            switch (layout[std::size_t(c)].field) {
            case RawField::Viscosity: book.number(ws, row, c, toNum(r.value(rcViscosity)), fmt); break;
            case RawField::Speed: book.number(ws, row, c, toNum(r.value(rcSpeed)), fmt); break;
            case RawField::Torque: book.number(ws, row, c, toNum(r.value(rcTorque)), fmt); break;
            case RawField::SStress: book.number(ws, row, c, toNum(r.value(rcSstress)), fmt); break;
            case RawField::SRate: book.number(ws, row, c, toNum(r.value(rcSrate)), fmt); break;
            case RawField::Pressure: book.number(ws, row, c, toNum(r.value(rcPressure)), fmt); break;
            case RawField::Temperature:
            case RawField::BathTemp: {
                // Stored temperatures are converted to the report's unit; a NULL temperature
                // leaves the cell empty.
                const auto t =
                    toNum(r.value(layout[std::size_t(c)].field == RawField::Temperature ? rcTemperature : rcBathtemp));
                if (t)
                    book.number(ws, row, c, ReportTemperature(*t, state.temperature_Unit), fmt);
                break;
            }
            case RawField::DataInt: book.text(ws, row, c, str(r.value(rcDataint)), book.centered()); break;
            case RawField::CreateDate:
                book.dateTime(ws, row, c, dbDateTime(r.value(rcCreateDate)), book.dateTimeFormat());
                break;
            case RawField::TotalTime:
                book.text(ws, row, c, TotalTimeText(str(r.value(rcTesttime))), book.centered());
                break;
            case RawField::RawData: book.text(ws, row, c, str(r.value(rcRawdata))); break;
            case RawField::Bob:
                if (h)
                    book.text(ws, row, c, h->geometry, book.centered());
                break;
            case RawField::TqMult:
                if (h)
                    book.number(ws, row, c, h->tqmult);
                break;
            case RawField::BobFormula:
                // The formula always reads Info!G1. Its cached result is the geometry text when
                // known, otherwise 0, so a reader that does not recalculate still shows a value.
                if (h && !h->geometry.isEmpty())
                    book.formulaStr(ws, row, c, QStringLiteral("=Info!$G$1"), h->geometry);
                else
                    book.formulaNum(ws, row, c, QStringLiteral("=Info!$G$1"), 0);
                break;
            case RawField::TqMultFormula:
                // The cached result mirrors Info!G2: the multiplier, or 0 when the header or the
                // multiplier is missing.
                book.formulaNum(ws, row, c, QStringLiteral("=Info!$G$2"), h && h->tqmult ? *h->tqmult : 0);
                break;
            }
        }
    }
    // The reader's error is checked first, so a failed query is reported even when the workbook
    // itself is fine.
    if (!r.ok())
        return fail(error, r.error());
    return book.ok() || fail(error, book.error());
}

// ---- power-law data ----

bool writePowerLawSheet(XlsxBook &book, QSqlDatabase db, const ReportData &data, const ReportModuleState &state,
                        const QString &nprimeHeader, bool hide, const WriterOptions &options,
                        QList<SecondaryAxisSeries> &secondary, QString *error)
{
    // The last four headers are the report values Visc[0] to Visc[3], so they follow whatever
    // those hold.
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
    // n', K' and the correlation are stored with five decimals.
    lxw_format *fifth = book.numberFormat("0.00000");
    // The K' format follows the report's K' unit; viscosity likewise follows the viscosity unit.
    lxw_format *kFormat = book.numberFormat(KPrimeFormat(state.units.new_kunits));
    lxw_format *tempFormat = book.numberFormat("0.0");
    lxw_format *viscFormat = book.numberFormat(ViscosityFormat(state.units.new_vunits));
    // Expected widest content per column, passed to fitWidth together with each header.
    const int contentChars[10] = {10, 10, 8, 10, 8, 6, 9, 9, 9, 9};
    BandSheets band(
        book, QStringLiteral("Power Law Data"),
        [&](lxw_worksheet *ws) {
            for (int c = 0; c < 10; ++c) {
                book.text(ws, 0, c, headers[c], book.boldCentered());
                book.column(ws, c, c, fitWidth(headers[c], contentChars[c]));
            }
            book.pageSetup(ws, dataSheetSetup(data));
        },
        options.maxRowsPerSheet);
    RowReader r(db, plRowsSql(data), data.dataid);
    while (book.ok() && r.next()) {
        const auto [ws, row] = band.nextRow();
        // The test time is the chart's X value: a true time, not text.
        const auto seconds = elapsedSeconds(str(r.value(pcTesttime)), true);
        band.noteTime(seconds);
        book.number(ws, row, 0, toDays(seconds), book.elapsedFormat());
        const QDateTime created = dbDateTime(r.value(pcCreateDate));
        // Only the date is kept, at midnight, shown with the date-only format.
        if (created.isValid())
            book.dateTime(ws, row, 1, created.date().startOfDay(), book.dateFormat());
        const auto nprime = toNum(r.value(pcNprime));
        const auto kprime = toNum(r.value(pcKprime));
        book.number(ws, row, 2, nprime, fifth);
        // With both n' and K', K' and the four viscosities come from CalcPowerLawRow. With K'
        // alone, only K' is converted from dspcm to the report's unit. Otherwise, K' and the
        // viscosities stay blank.
        if (nprime && kprime) {
            const PLCalc calc = CalcPowerLawRow(*nprime, *kprime, state);
            book.number(ws, row, 3, calc.Calc_Kprime, kFormat);
            for (int i = 0; i < 4; ++i)
                book.number(ws, row, 6 + i, calc.u[std::size_t(i)], viscFormat);
        } else if (kprime) {
            book.number(ws, row, 3, ConvertKprime(*kprime, K_PrimeUnits::dspcm, state.units.new_kunits), kFormat);
        }
        book.number(ws, row, 4, toNum(r.value(pcCorrelation)), fifth);
        if (const auto t = toNum(r.value(pcAvgtemp)))
            book.number(ws, row, 5, ReportTemperature(*t, state.temperature_Unit), tempFormat);
    }
    if (!r.ok())
        return fail(error, r.error());

    // On each sheet, K' against the test time on the primary axis and n' on the secondary axis.
    const QString kTitle = KPrimeAxisTitle(state.units.new_kunits);
    for (const BandSheets::Sheet &s : band.sheets()) {
        // At least 1, so a sheet without rows still gives a valid range. With 250 rows, the series
        // run over spreadsheet rows 2 to 251 and the n' range is "$C$2:$C$251".
        const int last = std::max(1, s.rows);
        // When no chart can be added, the remaining sheets get none.
        lxw_chart *chart = book.addChart(LXW_CHART_SCATTER_STRAIGHT_WITH_MARKERS);
        if (!chart)
            break;
        const QByteArray sheet = s.name.toUtf8();
        // K' (column D) is added first and n' (column C) second. The n' series is listed for
        // moving to the secondary axis after the file is closed.
        addSeries(chart, sheet, 0, 3, last);
        addSeries(chart, sheet, 0, 2, last);
        setTimeAxis(chart, s.time);
        chart_axis_set_name(chart->y_axis, kTitle.toUtf8().constData());
        chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);
        // Inserted at row 2, column 11 (cell L3), to the right of the ten data columns, at 1.5
        // times the default size.
        book.insertChart(s.ws, 2, 11, chart, 1.5, 1.5);
        // moveSeriesToSecondaryAxis finds the series by sheet name and this value range, so the
        // range must match the one addSeries used.
        secondary.append({s.name, QStringLiteral("$C$2:$C$%1").arg(last + 1), QStringLiteral("n'")});
    }
    // Hiding comes after the charts, so hidden sheets still carry theirs.
    if (hide)
        for (const BandSheets::Sheet &s : band.sheets())
            worksheet_hide(s.ws);
    return book.ok() || fail(error, book.error());
}

// ---- full report: fixed sheets ----

void writeInfoSheet(XlsxBook &book, lxw_worksheet *ws, const ReportData &data)
{
    // Widths are set before the header check, so an Info sheet without data still has its layout.
    book.column(ws, 0, 0, 22);
    book.column(ws, 1, 7, 16);
    if (!data.header)
        return;
    const HeaderRow &h = *data.header;
    lxw_format *b = book.bold();
    CellLayout l;
    // G1 and G2 hold the bob geometry and torque multiplier that the full report's raw-data
    // formulas read.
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
    // The cells collected in `l` are written only here, after every cell has been placed.
    l.write(book, ws);
}

QString yesNo(const std::optional<double> &flag)
{
    // A missing flag and 0 both give "NO"; any other number gives "YES".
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
    // K4 to M4 hold the mode names CHOOSE picks from.
    for (int i = 0; i < 3; ++i)
        l.text(3, 10 + i, modes[i]);

    l.text(3, 0, QStringLiteral("# of Ramp Speeds:"));
    l.number(3, 1, t.numspeeds);
    l.text(4, 0, QStringLiteral("Hold Time @ Each Speed:"));
    l.text(4, 1, t.holdtime);
    l.text(5, 0, QStringLiteral("Ramp Data Interval:"));
    l.text(5, 1, t.rampdataint);
    l.text(6, 0, QStringLiteral("Ramp Data Mode:"));
    // CHOOSE($H$4+1,…) gives K4 for mode 0, L4 for 1 and M4 for 2. The cached text mirrors that,
    // so datamode 1 caches "Data Interval". A missing or out-of-range mode caches empty text.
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
    // The layout is written before the speed rows, which start at row 16 under the headers on row
    // 15.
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
    // Program steps start at row 5, under the command headers on row 4.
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
    const QStringList stepHeaders{QStringLiteral("Step Index"),
                                  QStringLiteral("RPM"),
                                  QStringLiteral("Shear Rate"),
                                  QStringLiteral("Speed Duration"),
                                  QStringLiteral("Temperature Control"),
                                  QStringLiteral("Wait For Temperatue"),
                                  QStringLiteral("Step Temperature"),
                                  QStringLiteral("Temperature Ramp Duration (sec.)"),
                                  QStringLiteral("Data Mode"),
                                  QStringLiteral("Data Interval"),
                                  QStringLiteral("Power law")};
    // Wide enough for the step headers and for the template's name and date above them.
    for (int c = 0; c < stepHeaders.size(); ++c)
        book.column(ws, c, c, fitWidth(stepHeaders.at(c), c == 0 || c == 3 ? 16 : 9));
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
    l.texts(4, 0, stepHeaders, b);
    l.write(book, ws);
    int row = 5;
    for (const auto &s : t.steps) {
        book.number(ws, row, 0, s.stpindex);
        book.number(ws, row, 1, s.RPM);
        book.number(ws, row, 2, s.srate);
        book.text(ws, row, 3, s.hold_spd_duration);
        // The two temperature flags and the power-law flag are written as booleans, not as
        // numbers.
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
    // When the second axis is off, no Y2 series, format or secondary-axis entry is made.
    const bool withY2 = !SecondAxisOff(state.axY2);
    BandSheets graph(
        book, QStringLiteral("Raw Data Graph"),
        [&](lxw_worksheet *ws) {
            // The data sits in columns Y, Z and AA, beside the chart area of rows 0 to 37 and
            // columns 0 to 19 that the page prints.
            book.text(ws, 0, kGraphY1, data.Y1Axis, book.bold());
            book.text(ws, 0, kGraphY2, data.Y2Axis, book.bold());
            book.text(ws, 0, kGraphTime, QStringLiteral("TIME"), book.bold());
            book.column(ws, kGraphY1, kGraphY2, std::max(fitWidth(data.Y1Axis, 9), fitWidth(data.Y2Axis, 9)));
            book.column(ws, kGraphTime, kGraphTime, 11);
            XlsxBook::PageSetup p;
            p.header = pageHeader(data);
            // Only the chart area is printed, fitted to one page tall.
            p.printArea = std::pair{kGraphChartRows, kGraphChartCols};
            p.fitTall = 1;
            book.pageSetup(ws, p);
        },
        options.maxRowsPerSheet);
    // The first graph sheet is handed back, so the full report can open on it.
    graphSheet = graph.first();
    // Values as stored (base units), temperatures in the report's unit.
    const bool y1Temp = IsTemperatureAxis(state.axY1);
    const bool y2Temp = withY2 && IsTemperatureAxis(state.axY2);
    lxw_format *y1Format = book.numberFormat(GraphValueFormat(state.axY1));
    lxw_format *y2Format = withY2 ? book.numberFormat(GraphValueFormat(state.axY2)) : nullptr;
    RowReader r(db, data.SQLXY, data.dataid);
    while (book.ok() && r.next()) {
        const auto [ws, row] = graph.nextRow();
        // The graph query's columns are time, Y1 and Y2, in that order.
        auto y1 = toNum(r.value(1));
        auto y2 = toNum(r.value(2));
        if (y1 && y1Temp)
            y1 = ReportTemperature(*y1, state.temperature_Unit);
        if (y2 && y2Temp)
            y2 = ReportTemperature(*y2, state.temperature_Unit);
        book.number(ws, row, kGraphY1, y1, y1Format);
        // The Y2 column is filled whatever the axis setting; with the second axis off, no series
        // uses it.
        book.number(ws, row, kGraphY2, y2, y2Format);
        // `false` selects TestTimeSeconds, unlike the power-law sheet.
        const auto seconds = elapsedSeconds(str(r.value(0)), false);
        graph.noteTime(seconds);
        book.number(ws, row, kGraphTime, toDays(seconds), book.elapsedFormat());
    }
    if (!r.ok())
        return fail(error, r.error());

    // Each sheet's chart shows the rows of that sheet.
    const QByteArray y1Title = GraphAxisTitle(state.axY1, state.temperature_Unit).toUtf8();
    const QString y2Title = withY2 ? GraphAxisTitle(state.axY2, state.temperature_Unit) : QString();
    for (const BandSheets::Sheet &s : graph.sheets()) {
        // Same range rule as the power-law charts: rows 1 to `last`, at least row 1.
        const int last = std::max(1, s.rows);
        lxw_chart *chart = book.addChart(LXW_CHART_SCATTER_STRAIGHT);
        if (!chart)
            break;
        const QByteArray sheet = s.name.toUtf8();
        addSeries(chart, sheet, kGraphTime, kGraphY1, last);
        if (withY2) {
            addSeries(chart, sheet, kGraphTime, kGraphY2, last);
            // The range uses the Y2 column's letter, so moveSeriesToSecondaryAxis can match the
            // series added just above.
            const QString col = columnName(kGraphY2);
            secondary.append({s.name, QStringLiteral("$%1$2:$%1$%2").arg(col).arg(last + 1), y2Title});
        }
        setTimeAxis(chart, s.time);
        chart_axis_set_name(chart->y_axis, y1Title.constData());
        chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);
        book.insertChart(s.ws, 0, 0, chart, 2.5, 2.6);
        // Hides zero values in that sheet's view when the second axis is off.
        if (!withY2)
            worksheet_hide_zero(s.ws);
    }
    return book.ok() || fail(error, book.error());
}

// ---- the three workbooks ----

bool writeRawDataWorkbook(const QString &path, QSqlDatabase db, const ReportData &data, const ReportModuleState &state,
                          const WriterOptions &options, QList<SecondaryAxisSeries> &, QString *error)
{
    XlsxBook book(path);
    if (!book.ok())
        return fail(error, book.error());
    // The raw-data workbook has no chart, so it adds nothing to the secondary-axis list.
    if (!writeRawRows(book, db, data, state, kRawWorkbookColumns, options, error))
        return false;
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
    // Sheets are added in tab order, so these four come before the row sheets written later.
    lxw_worksheet *info = book.addSheet(QStringLiteral("Info"));
    lxw_worksheet *quick = book.addSheet(QStringLiteral("Quick Test Template"));
    lxw_worksheet *kestun = book.addSheet(QStringLiteral("KESTUN Program"));
    lxw_worksheet *steps = book.addSheet(QStringLiteral("Step Test Template"));
    // One check after all four, since a failed add leaves an error on the book.
    if (!book.ok())
        return fail(error, book.error());
    writeInfoSheet(book, info, data);
    writeQuickTestSheet(book, quick, data);
    writeKestunSheet(book, kestun, data);
    writeStepTestSheet(book, steps, data);
    XlsxBook::PageSetup fixed;
    fixed.header = pageHeader(data);
    // The fixed sheets get only the page header, with no frozen or repeated rows.
    for (lxw_worksheet *ws : {info, quick, kestun, steps})
        book.pageSetup(ws, fixed);
    if (!writeRawRows(book, db, data, state, kFullReportRawColumns, options, error))
        return false;
    lxw_worksheet *graph = nullptr;
    if (!writeGraphSheet(book, db, data, state, options, secondary, graph, error))
        return false;
    // The power-law sheets of the full report are hidden when Empty_Sheet_4 is set.
    if (!writePowerLawSheet(book, db, data, state, QStringLiteral("N'    (Base units)"), state.Empty_Sheet_4, options,
                            secondary, error))
        return false;
    // Hidden only after being written, so a hidden sheet still holds its template.
    if (state.Empty_Sheet_1)
        worksheet_hide(quick);
    if (state.Empty_Sheet_2)
        worksheet_hide(kestun);
    if (state.Empty_Sheet_3)
        worksheet_hide(steps);
    // The workbook opens on the first graph sheet.
    worksheet_activate(graph);
    return book.close() || fail(error, book.error());
}

// Makes sure the report can be saved as `target` before any row is read: creates the empty file the
// workbook is written to, beside the target under a name no other file has. The failure names the
// file, its folder and the system's reason.
bool createFileBeside(const QString &target, QString &tmp, QString *error)
{
    const QFileInfo fi(target);
    const QString folder = fi.absolutePath();
    auto refuse = [&](const QString &why) {
        return fail(error, QStringLiteral("The report cannot be saved as \"%1\" in the folder \"%2\": %3")
                               .arg(fi.fileName(), QDir::toNativeSeparators(folder), why));
    };
    // A folder as the target is refused with the system's text for EISDIR.
    if (fi.isDir())
        return refuse(systemReason(EISDIR));
    const QByteArray targetName = QFile::encodeName(fi.absoluteFilePath());
    // An existing target that cannot be written is refused before any row is read.
    if (fi.exists() && ::access(targetName.constData(), W_OK) != 0)
        return refuse(systemReason(errno));
    // A hidden name in the same folder keeps the final rename within one file system. For target
    // "/data/R7.xlsx" with pid 4120, the first try is "/data/.R7.xlsx.4120-0.tmp".
    const QString base =
        QStringLiteral("%1/.%2.%3").arg(folder, fi.fileName()).arg(QCoreApplication::applicationPid());
    for (int i = 0;; ++i) {
        const QString name = QStringLiteral("%1-%2.tmp").arg(base).arg(i);
        // O_EXCL fails with EEXIST when the name is taken, so the loop moves on to -1, -2 …; any
        // other error ends the loop with the system's reason.
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            tmp = name;
            return true;
        }
        if (errno != EEXIST)
            return refuse(systemReason(errno));
    }
}

} // namespace

bool WriteReport(QSqlDatabase db, const ReportData &data, const ReportModuleState &state, const QString &target,
                 QString *error, const WriterOptions &options)
{
    using Writer = bool (*)(const QString &, QSqlDatabase, const ReportData &, const ReportModuleState &,
                            const WriterOptions &, QList<SecondaryAxisSeries> &, QString *);
    Writer writer = nullptr;
    // Anything but the three report ids means no preparation step succeeded.
    switch (data.reportid) {
    case RawDataReportId: writer = writeRawDataWorkbook; break;
    case PLDataReportId: writer = writePLDataWorkbook; break;
    case FullReportId: writer = writeFullReportWorkbook; break;
    default: return fail(error, QStringLiteral("No report has been prepared."));
    }
    QString tmp;
    // Runs before the locale scope and any query, so a target that cannot be written fails at
    // once.
    if (!createFileBeside(target, tmp, error))
        return false;
    // The workbook writer and the chart pass print and read their numbers with the C library: a host
    // running under a decimal-comma locale would get "82,5" in cells no spreadsheet reads.
    const CNumericLocaleScope cNumbers;
    QList<SecondaryAxisSeries> secondary;
    // The secondary-axis pass runs only after the writer has closed the workbook successfully.
    bool ok = writer(tmp, db, data, state, options, secondary, error) &&
              moveSeriesToSecondaryAxis(tmp, secondary, error);
    // The file the technician chose is the one to name, not the temporary one beside it.
    if (!ok && error)
        error->replace(tmp, target);
    // On POSIX, rename replaces an existing target in one step, so a failed write never leaves a
    // partial file under the chosen name.
    if (ok && std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(target).constData()) != 0)
        ok = fail(error, QStringLiteral("The report could not be saved as \"%1\": %2").arg(target, systemReason(errno)));
    // Removes the temporary file after any failure, including a failed rename.
    if (!ok)
        QFile::remove(tmp);
    return ok;
}

} // namespace kv
