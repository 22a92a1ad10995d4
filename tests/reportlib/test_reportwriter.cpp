// The workbook writers and preparation steps, called directly on a real SQLite fixture.
#include "asuser.h"
#include "datastore/rundata.h"
#include "fixturedb.h"
#include "reportlib/connection.h"
#include "reportlib/reportdata.h"
#include "reportlib/reports.h"
#include "workbook.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>

using namespace kv;
using kvtest::Workbook;

namespace {

// The system's reason in the user's language, as the messages give it.
QString systemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// The cell range the plot's first series uses for "x" or "y" values.
QString seriesRef(const QJsonObject &plot, const char *which)
{
    return plot.value(QStringLiteral("series")).toArray().at(0).toObject().value(QLatin1String(which)).toString();
}

// The i-th plot of the sheet's first chart. An index past the end gives an empty object, so later
// lookups on it yield empty values.
QJsonObject plotOf(const Workbook &wb, const QString &sheet, int i)
{
    return wb.charts(sheet).at(0).toObject().value(QStringLiteral("plots")).toArray().at(i).toObject();
}

QString axisTitle(const QJsonObject &plot, const char *axis)
{
    return plot.value(QLatin1String(axis)).toObject().value(QStringLiteral("title")).toString();
}

// Two connections to one SQLite file: "writer-fixture" seeds the data and makes direct changes,
// and "writer-report" is opened the way the report code expects and is the one passed to the
// report functions.
class ReportWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const kvtest::SqliteDatabase s =
            kvtest::createSqliteDatabase(dir_.filePath(QStringLiteral("fixture.db")), QStringLiteral("writer-fixture"));
        db_ = s.db;
        fx_ = kvtest::seedReportFixture(db_, *dialect_);
        QString error;
        ASSERT_TRUE(openReportConnection(QStringLiteral("writer-report"), s.connectionText, &error))
            << error.toStdString();
        report_ = QSqlDatabase::database(QStringLiteral("writer-report"), false);
    }
    void TearDown() override
    {
        // The handles are dropped before their connections are closed, so no copy is still open
        // when closeConnection runs, report first, then fixture.
        report_ = {};
        closeConnection(QStringLiteral("writer-report"));
        db_ = {};
        closeConnection(QStringLiteral("writer-fixture"));
    }

    // The raw-data report of the Quick Test run, prepared.
    ReportData preparedRawReport()
    {
        ReportData data;
        QString error;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void.
        EXPECT_TRUE(RawDataReport(report_, fx_.quickTestRun, state_, data, &error)) << error.toStdString();
        return data;
    }

    // The full report of the Quick Test run under the current state, read back.
    Workbook fullReport(const QString &name)
    {
        ReportData data;
        QString error;
        EXPECT_TRUE(AllDataReport(report_, fx_.quickTestRun, state_, data, &error)) << error.toStdString();
        const QString file = dir_.filePath(name);
        EXPECT_TRUE(WriteReport(report_, data, state_, file, &error)) << error.toStdString();
        return Workbook(file);
    }

    QTemporaryDir dir_;
    // Built before SetUp, which dereferences it when seeding the fixture.
    std::unique_ptr<Dialect> dialect_ = makeDialect(Backend::SQLite);
    QSqlDatabase db_, report_;
    kvtest::ReportFixture fx_;
    // Each test sets the fields it needs before calling the helpers, which read the state as it
    // stands at that moment.
    ReportModuleState state_;
};

// Past the rows a sheet holds, the rows go on in "Raw Data (2)" (and so on), each with its header row.
TEST_F(ReportWriterTest, RowsBeyondASheetContinueOnTheNextSheet)
{
    ReportData data;
    QString error;
    // A second axis is turned on so the continued graph sheet must carry a second plot too.
    state_.axY2 = 1;
    ASSERT_TRUE(AllDataReport(report_, fx_.quickTestRun, state_, data, &error)) << error.toStdString();
    const QString file = dir_.filePath(QStringLiteral("split.xlsx"));
    // WriterOptions{2} caps each sheet at two data rows. The fixture's three rows therefore fill
    // "Raw Data" rows 2–3, and the third row moves to row 2 of "Raw Data (2)".
    ASSERT_TRUE(WriteReport(report_, data, state_, file, &error, WriterOptions{2})) << error.toStdString();

    Workbook wb(file);
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    EXPECT_EQ(wb.sheetNames(),
              (QStringList{"Info", "Quick Test Template", "KESTUN Program", "Step Test Template", "Raw Data",
                           "Raw Data (2)", "Raw Data Graph", "Raw Data Graph (2)", "Power Law Data"}));
    EXPECT_EQ(wb.active(), QStringLiteral("Raw Data Graph"));
    EXPECT_EQ(wb.state(QStringLiteral("KESTUN Program")), QStringLiteral("hidden"));
    // 3 is the header row plus the two rows the option allows.
    EXPECT_EQ(wb.maxRow(QStringLiteral("Raw Data")), 3);
    EXPECT_EQ(wb.value(QStringLiteral("Raw Data (2)"), QStringLiteral("A1")).toString(), QStringLiteral("Viscosity"));
    EXPECT_EQ(wb.value(QStringLiteral("Raw Data (2)"), QStringLiteral("L2")).toString(), QStringLiteral("RAW3"));
    // The continued sheet repeats the formula column as well, not only the values.
    EXPECT_EQ(wb.value(QStringLiteral("Raw Data (2)"), QStringLiteral("M2")).toString(), QStringLiteral("=Info!$G$1"));
    EXPECT_EQ(wb.value(QStringLiteral("Raw Data Graph (2)"), QStringLiteral("Y1")).toString(),
              QStringLiteral("Viscosity"));
    // The graph sheet's copy of the moved row starts at row 2, under the sheet's own header.
    EXPECT_DOUBLE_EQ(wb.value(QStringLiteral("Raw Data Graph (2)"), QStringLiteral("Y2")).toDouble(), 100);
    // The chart shows the rows of its own sheet.
    const QJsonObject plot = wb.charts(QStringLiteral("Raw Data Graph"))
                                 .at(0)
                                 .toObject()
                                 .value(QStringLiteral("plots"))
                                 .toArray()
                                 .at(0)
                                 .toObject();
    EXPECT_EQ(plot.value(QStringLiteral("series")).toArray().at(0).toObject().value(QStringLiteral("y")).toString(),
              QStringLiteral("'Raw Data Graph'!$Y$2:$Y$3"));
    // So does the continued sheet's chart, with its own second axis and time scale (62.5 s: 62 to 63 s).
    const QJsonArray more =
        wb.charts(QStringLiteral("Raw Data Graph (2)")).at(0).toObject().value(QStringLiteral("plots")).toArray();
    ASSERT_EQ(more.size(), 2);
    // With one row on the sheet, each series range shrinks to a single cell.
    EXPECT_EQ(seriesRef(more.at(0).toObject(), "y"), QStringLiteral("'Raw Data Graph (2)'!$Y$2"));
    EXPECT_EQ(seriesRef(more.at(0).toObject(), "x"), QStringLiteral("'Raw Data Graph (2)'!$AA$2"));
    EXPECT_EQ(seriesRef(more.at(1).toObject(), "y"), QStringLiteral("'Raw Data Graph (2)'!$Z$2"));
    const QJsonObject time = more.at(0).toObject().value(QStringLiteral("x_axis")).toObject();
    EXPECT_NEAR(time.value(QStringLiteral("min")).toDouble() * 86400, 62, 1e-6);
    EXPECT_NEAR(time.value(QStringLiteral("max")).toDouble() * 86400, 63, 1e-6);

    ReportData raw;
    ASSERT_TRUE(RawDataReport(report_, fx_.quickTestRun, state_, raw, &error)) << error.toStdString();
    const QString rawFile = dir_.filePath(QStringLiteral("split-raw.xlsx"));
    ASSERT_TRUE(WriteReport(report_, raw, state_, rawFile, &error, WriterOptions{2})) << error.toStdString();
    Workbook rw(rawFile);
    // A raw-data report is split the same way, and it still gets no graph or other sheets.
    EXPECT_EQ(rw.sheetNames(), (QStringList{"Raw Data", "Raw Data (2)"}));
}

TEST_F(ReportWriterTest, UnknownTestTypeShowsNoTemplate)
{
    TestHeaderRow h;
    // Test type 9 names no template the report knows. The flags are preset to false, so the check
    // below shows that AllDataReport set all three.
    h.testtype = 9;
    h.TestId = fx_.quickTestTemplate;
    h.CreateDate = QDateTime::currentDateTime();
    const int id = RunDataStore(db_, *dialect_).insertHeader(h);
    ReportData data;
    QString error;
    state_.Empty_Sheet_1 = state_.Empty_Sheet_2 = state_.Empty_Sheet_3 = false;
    ASSERT_TRUE(AllDataReport(report_, id, state_, data, &error)) << error.toStdString();
    EXPECT_TRUE(state_.Empty_Sheet_1 && state_.Empty_Sheet_2 && state_.Empty_Sheet_3);
    EXPECT_FALSE(data.quickTest || data.kestun || data.quickSteps);
    // The report keeps the full-report id even though no template part was filled in.
    EXPECT_EQ(data.reportid, FullReportId);
}

// One parameter set: the state fields to apply, the axis titles expected for Y1, Y2 and the
// power-law K', and the "Raw Data" columns to compare against. A null y2Column means the second
// axis is off.
struct UnitCase {
    const char *name;
    int temperature_Unit, axY1, axY2, K_CalcFormula;
    const char *y1Title, *y2Title, *kTitle;
    // Columns of the "Raw Data" sheet holding the same quantities as Y1 and Y2.
    const char *y1Column, *y2Column;
};
// gtest calls this to print a parameter, so failures show the case name rather than raw bytes.
void PrintTo(const UnitCase &c, std::ostream *os) { *os << c.name; }

class ReportUnitsTest : public ReportWriterTest, public ::testing::WithParamInterface<UnitCase> {};

// The graph shows the quantities in the report's units, as the "Raw Data" sheet does, and every axis
// title names its quantity and unit.
TEST_P(ReportUnitsTest, GraphFollowsTheReportsUnits)
{
    const UnitCase &c = GetParam();
    state_.temperature_Unit = c.temperature_Unit;
    state_.axY1 = c.axY1;
    state_.axY2 = c.axY2;
    state_.K_CalcFormula = c.K_CalcFormula;
    const Workbook wb = fullReport(QStringLiteral("units.xlsx"));
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();

    const QString graph = QStringLiteral("Raw Data Graph"), raw = QStringLiteral("Raw Data");
    // Rows 2 to 4 hold the fixture run's three data rows.
    for (int row = 2; row <= 4; ++row) {
        const QString r = QString::number(row);
        EXPECT_DOUBLE_EQ(wb.value(graph, "Y" + r).toDouble(), wb.value(raw, c.y1Column + r).toDouble()) << row;
        if (c.y2Column) {
            // The Z column is compared only when the case has a second axis.
            EXPECT_DOUBLE_EQ(wb.value(graph, "Z" + r).toDouble(), wb.value(raw, c.y2Column + r).toDouble()) << row;
        }
    }
    const QJsonObject y1 = plotOf(wb, graph, 0);
    EXPECT_EQ(axisTitle(y1, "y_axis"), QString::fromUtf8(c.y1Title));
    EXPECT_EQ(axisTitle(y1, "x_axis"), QStringLiteral("Test Time (hh:mm:ss)"));
    if (c.y2Column)
        EXPECT_EQ(axisTitle(plotOf(wb, graph, 1), "y_axis"), QString::fromUtf8(c.y2Title));
    else
        EXPECT_EQ(wb.charts(graph).at(0).toObject().value(QStringLiteral("plots")).toArray().size(), 1);

    const QString pl = QStringLiteral("Power Law Data");
    EXPECT_EQ(axisTitle(plotOf(wb, pl, 0), "y_axis"), QString::fromUtf8(c.kTitle));
    // The second power-law plot keeps the same title whatever the units.
    EXPECT_EQ(axisTitle(plotOf(wb, pl, 1), "y_axis"), QStringLiteral("n'"));
    // 30 s to 600 s: one-minute steps up to ten minutes.
    const QJsonObject time = plotOf(wb, pl, 0).value(QStringLiteral("x_axis")).toObject();
    EXPECT_EQ(time.value(QStringLiteral("title")).toString(), QStringLiteral("Test Time (hh:mm)"));
    // Times come in days, so each one is multiplied by 86,400 to compare in seconds.
    EXPECT_NEAR(time.value(QStringLiteral("min")).toDouble() * 86400, 0, 1e-6);
    EXPECT_NEAR(time.value(QStringLiteral("max")).toDouble() * 86400, 600, 1e-6);
    EXPECT_NEAR(time.value(QStringLiteral("major")).toDouble() * 86400, 60, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Units, ReportUnitsTest,
    ::testing::Values(UnitCase{"Celsius", 0, 6, 5, 0, "Temperature (°C)", "Bath Temp. (°C)", "K' (dyn·s^n/cm²)", "F",
                               "I"},
                      UnitCase{"Fahrenheit", 1, 5, 6, 1, "Bath Temp. (°F)", "Temperature (°F)", "K' (N·s^n/m²)", "I",
                               "F"},
                      UnitCase{"ViscosityAndPressure", 1, 0, 7, 2, "Viscosity (cP)", "Pressure (psi)",
                               "K' (lbf·s^n/ft²)", "A", "J"},
                      UnitCase{"SecondAxisOff", 1, 3, 10, 0, "Shear Stress (dyn/cm²)", "", "K' (dyn·s^n/cm²)", "D",
                               nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// Page header, repeated and frozen header rows, landscape pages, one page per graph, widths that show
// the headers, numbers with the decimals the program shows.
TEST_F(ReportWriterTest, WorkbooksAreReadyToPrint)
{
    state_.axY2 = 1;
    const Workbook wb = fullReport(QStringLiteral("print.xlsx"));
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    // Every sheet, graph sheets included, must be landscape, fit to the page and carry the run's
    // test number and date in its header.
    for (const QString &name : wb.sheetNames()) {
        const QJsonObject page = wb.sheet(name).value(QStringLiteral("page")).toObject();
        const QJsonObject header = page.value(QStringLiteral("header")).toObject();
        EXPECT_EQ(page.value(QStringLiteral("orientation")).toString(), QStringLiteral("landscape")) << name.toStdString();
        EXPECT_EQ(header.value(QStringLiteral("left")).toString(), QStringLiteral("Test # 240102030405"));
        EXPECT_EQ(header.value(QStringLiteral("right")).toString(), QStringLiteral("Test Date: 01/02/2024 03:04"));
        EXPECT_TRUE(page.value(QStringLiteral("fit_to_page")).toBool()) << name.toStdString();
    }
    for (const char *name : {"Raw Data", "Power Law Data"}) {
        const QJsonObject sheet = wb.sheet(QString::fromLatin1(name));
        const QJsonObject page = sheet.value(QStringLiteral("page")).toObject();
        EXPECT_EQ(sheet.value(QStringLiteral("freeze_panes")).toString(), QStringLiteral("A2")) << name;
        EXPECT_EQ(page.value(QStringLiteral("print_title_rows")).toString(), QStringLiteral("$1:$1")) << name;
        // One page wide, as many pages long as the rows need.
        EXPECT_EQ(page.value(QStringLiteral("fit_height")).toInt(-1), 0) << name;
        const QJsonObject widths = sheet.value(QStringLiteral("column_widths")).toObject();
        for (const char *c : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}) {
            const QString col = QString::fromLatin1(c);
            const QString header = wb.value(QString::fromLatin1(name), col + "1").toString();
            // Each column is at least one character wider than the text of its header cell.
            EXPECT_GE(widths.value(col).toDouble(), header.size() + 1) << name << " " << header.toStdString();
        }
    }
    const QJsonObject graphPage = wb.sheet(QStringLiteral("Raw Data Graph")).value(QStringLiteral("page")).toObject();
    // The graph sheet prints only A1:T38, scaled onto one page.
    EXPECT_EQ(graphPage.value(QStringLiteral("print_area")).toArray().at(0).toString(), QStringLiteral("$A$1:$T$38"));
    EXPECT_EQ(graphPage.value(QStringLiteral("fit_height")).toInt(1), 1);
    EXPECT_EQ(graphPage.value(QStringLiteral("fit_width")).toInt(1), 1);

    const QString raw = QStringLiteral("Raw Data"), pl = QStringLiteral("Power Law Data");
    // The first tuple fixes the element type as QString, const char*, const char*, and the braced
    // entries after it are built as that same type.
    for (const auto &[sheet, ref, format] :
         {std::tuple{raw, "A2", "0.0"}, {raw, "B2", "0.0"}, {raw, "C2", "0.0"}, {raw, "D2", "0.0"},
          {raw, "E2", "0.00"}, {raw, "F2", "0.0"}, {raw, "I2", "0.0"}, {raw, "J2", "0"},
          {raw, "H2", "mm/dd/yyyy hh:mm"}, {pl, "C2", "0.00000"}, {pl, "D2", "0.00000"}, {pl, "E2", "0.00000"},
          {pl, "F2", "0.0"}, {pl, "G2", "0.0"}, {pl, "A2", "[hh]:mm:ss"}})
        EXPECT_EQ(wb.format(sheet, QString::fromLatin1(ref)), QString::fromLatin1(format)) << ref;
    // The values themselves keep every digit.
    EXPECT_DOUBLE_EQ(wb.value(raw, QStringLiteral("E3")).toDouble(), 340.5);
    EXPECT_DOUBLE_EQ(wb.value(raw, QStringLiteral("I4")).toDouble(), 45.5);
}

// Run without a header: no test number to show, and the page header still names the sheet.
TEST_F(ReportWriterTest, RawDataWorkbookHasOnlyItsSheet)
{
    ReportData data;
    QString error;
    // The orphan run's rows carry no test header.
    ASSERT_TRUE(RawDataReport(report_, fx_.orphanRun, state_, data, &error)) << error.toStdString();
    const QString file = dir_.filePath(QStringLiteral("orphan-raw.xlsx"));
    ASSERT_TRUE(WriteReport(report_, data, state_, file, &error)) << error.toStdString();
    const Workbook wb(file);
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    EXPECT_EQ(wb.sheetNames(), QStringList{QStringLiteral("Raw Data")});
    const QJsonObject header =
        wb.sheet(QStringLiteral("Raw Data")).value(QStringLiteral("page")).toObject().value(QStringLiteral("header")).toObject();
    // With no header there is no test number, so the left part of the page header is empty.
    EXPECT_TRUE(header.value(QStringLiteral("left")).toString().isEmpty());
    EXPECT_EQ(wb.sheet(QStringLiteral("Raw Data")).value(QStringLiteral("freeze_panes")).toString(), QStringLiteral("A2"));
}

// The target is checked before any row is read: with the run's rows gone from the database, the
// message is still about the folder. Nothing is left behind.
TEST_F(ReportWriterTest, MissingFolderIsReportedBeforeAnyRowIsRead)
{
    ReportData data;
    QString error;
    ASSERT_TRUE(AllDataReport(report_, fx_.quickTestRun, state_, data, &error)) << error.toStdString();
    // The table is dropped through the fixture connection after preparation. Any read of rows
    // would now fail with a database error, so getting the folder message proves the target was
    // checked first.
    ASSERT_TRUE(QSqlQuery(db_).exec(QStringLiteral("DROP TABLE qor_rawdata")));
    const QString folder = dir_.filePath(QStringLiteral("no/such"));
    EXPECT_FALSE(WriteReport(report_, data, state_, folder + QStringLiteral("/r.xlsx"), &error));
    // The message names the file, then its folder, then the system's reason for a missing path.
    EXPECT_EQ(error, QStringLiteral("The report cannot be saved as \"r.xlsx\" in the folder \"%1\": %2")
                         .arg(folder, systemReason(ENOENT)));
    // WriteReport does not create missing folders along the way.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("no"))));
}

TEST_F(ReportWriterTest, UnwritableFolderIsReportedAndLeftEmpty)
{
    const ReportData data = preparedRawReport();
    const QString folder = dir_.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    kvtest::expectAsOrdinaryUser(dir_.path(), [&] {
        using kvtest::check;
        // Owner read and search only, with no write bit, so creating a file inside fails with
        // EACCES.
        if (!check(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner), "folder made read-only"))
            return false;
        QString why;
        // Each check carries a label for its failure, and the lambda returns whether all of them
        // held.
        bool ok = check(!WriteReport(report_, data, state_, folder + QStringLiteral("/r.xlsx"), &why), "refused");
        ok &= check(why == QStringLiteral("The report cannot be saved as \"r.xlsx\" in the folder \"%1\": %2")
                               .arg(folder, systemReason(EACCES)),
                    "message names the folder and the reason");
        // Hidden entries count too, so a leftover temporary file would also fail this check.
        ok &= check(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty(),
                    "nothing left behind");
        return ok;
    });
}

// A read-only report is not replaced, and a folder is not taken for the file.
TEST_F(ReportWriterTest, TargetThatCannotBeReplacedIsRefused)
{
    const ReportData data = preparedRawReport();
    QString error;
    const QString folderTarget = dir_.filePath(QStringLiteral("a-folder.xlsx"));
    ASSERT_TRUE(QDir().mkpath(folderTarget));
    // A directory at the target path is refused with EISDIR. The folder the message names is the
    // directory's parent.
    EXPECT_FALSE(WriteReport(report_, data, state_, folderTarget, &error));
    EXPECT_EQ(error, QStringLiteral("The report cannot be saved as \"a-folder.xlsx\" in the folder \"%1\": %2")
                         .arg(dir_.path(), systemReason(EISDIR)));

    const QString readOnly = dir_.filePath(QStringLiteral("signed.xlsx"));
    {
        QFile f(readOnly);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a signed report");
    }
    kvtest::expectAsOrdinaryUser(dir_.path(), [&] {
        using kvtest::check;
        if (!check(QFile::setPermissions(readOnly, QFile::ReadOwner), "file made read-only"))
            return false;
        QString why;
        bool ok = check(!WriteReport(report_, data, state_, readOnly, &why), "refused");
        // Only the end of the message is pinned here, the file name, folder and reason.
        ok &= check(why.endsWith(QStringLiteral("\"signed.xlsx\" in the folder \"%1\": %2")
                                     .arg(dir_.path(), systemReason(EACCES))),
                    "message names the file and the reason");
        return ok;
    });
    // After the refusal the read-only file keeps its old bytes, and no .tmp file is left in the
    // folder.
    QFile f(readOnly);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("a signed report"));
    EXPECT_EQ(QDir(dir_.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden).size(), 0);
}

// A database made before rows carried their write order: they are read in time order.
TEST(ReportWriterOlderSchema, RowsWithoutWriteOrderComeInTimeOrder)
{
    // The tables are made by hand with untyped columns and no write-order column. The second row
    // is inserted first, so insertion order and time order disagree.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("old.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old-maker"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(
            q.exec(QStringLiteral("CREATE TABLE qor_testhdr (ser_num, test_num, DataID, product, customer, location, "
                                  "fluid, bht, geometry, tqmult, CreatedBy, CreateDate, testtype, TestId)")));
        ASSERT_TRUE(
            q.exec(QStringLiteral("CREATE TABLE qor_rawdata (DataID, viscosity, torque, speed, temperature, pressure, "
                                  "sstress, srate, bathtemp, dataint, docalc, testtime, rawdata, CreateDate)")));
        for (const char *row : {"(5, 2, '00:00:02.0', 'second', '2024-01-01T10:00:02.000')",
                                "(5, 1, '00:00:01.0', 'first', '2024-01-01T10:00:01.000')"})
            ASSERT_TRUE(q.exec(
                QStringLiteral("INSERT INTO qor_rawdata (DataID, viscosity, testtime, rawdata, CreateDate) VALUES ") +
                QString::fromLatin1(row)));
        db.close();
    }
    // The connection is removed only after its handle has gone out of scope with the block above.
    QSqlDatabase::removeDatabase(QStringLiteral("old-maker"));

    QString error;
    ASSERT_TRUE(openReportConnection(QStringLiteral("old-report"), file, &error)) << error.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("old-report"), false);
        ReportModuleState state;
        ReportData data;
        ASSERT_TRUE(RawDataReport(db, 5, state, data, &error)) << error.toStdString();
        ASSERT_TRUE(WriteReport(db, data, state, dir.filePath(QStringLiteral("old.xlsx")), &error))
            << error.toStdString();
    }
    closeConnection(QStringLiteral("old-report"));
    Workbook wb(dir.filePath(QStringLiteral("old.xlsx")));
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    // The N column shows each row's rawdata text, so "first" before "second" proves the rows came
    // in testtime order.
    EXPECT_EQ(wb.value(QStringLiteral("Raw Data"), QStringLiteral("N2")).toString(), QStringLiteral("first"));
    EXPECT_EQ(wb.value(QStringLiteral("Raw Data"), QStringLiteral("N3")).toString(), QStringLiteral("second"));
}

} // namespace
