// The built libdravix.so driven through its exports against a real SQLite fixture, with a scripted
// user answering its dialogs; the workbooks are read back by python3-openpyxl.
#include "core/reportbinding.h"
#include "dravixcalls.h"
#include "datastore/connection.h"
#include "fixturedb.h"
#include "testdatabase.h"
#include "recordingdialogs.h"
#include "scripteduser.h"
#include "testenv.h"
#include "workbook.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using kvtest::ExportArgs;
using kvtest::Workbook;

namespace {

// The question asked after a successful export; the scripted user's openReport answer decides
// whether the file is opened.
constexpr const char *kOpenQuestion = "Do you want to open the generated report file?";

// Shares one seeded SQLite database across the whole suite, with a fresh output folder for each
// test. The writer connection stays open for the whole suite while the library opens its own.
class DravixTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Allocated on the heap so the folder outlives every test and is removed only in
        // TearDownTestSuite.
        dir_ = new QTemporaryDir;
        dbFile_ = dir_->filePath(QStringLiteral("fixture.db"));
        // The program keeps its own connection open while it exports.
        const kvtest::SqliteDatabase s = kvtest::createSqliteDatabase(dbFile_, QStringLiteral("fixture-writer"));
        fx_ = kvtest::seedReportFixture(s.db, *kv::makeDialect(kv::Backend::SQLite));
        conn_ = s.connectionText;
    }
    static void TearDownTestSuite()
    {
        // The connection closes before the folder holding its file is deleted.
        kv::closeConnection(QStringLiteral("fixture-writer"));
        delete dir_;
        dir_ = nullptr;
    }
    // Every test stops here with the loader's message if the library or one of its exports could
    // not be found.
    void SetUp() override { ASSERT_TRUE(kvtest::dravixLoaded()) << kvtest::loadError().toStdString(); }
    // KV_KEEP_REPORTS=<folder> keeps the workbooks written, to look at them.
    void TearDown() override
    {
        const QString keep = qEnvironmentVariable("KV_KEEP_REPORTS");
        if (keep.isEmpty())
            return;
        QDir().mkpath(keep);
        // Copies this test's workbooks out before outDir_ and its files are removed with the
        // fixture.
        for (const QFileInfo &f : QDir(outDir_.path()).entryInfoList({QStringLiteral("*.xlsx")}, QDir::Files))
            QFile::copy(f.filePath(), QDir(keep).filePath(f.fileName()));
    }

    QString out(const QString &name) const { return outDir_.filePath(name); }
    // dravix-harness started on the built library with args (offscreen; under the locale when one is given,
    // as a program started in it), exporting a run of the fixture database.
    void startHarness(QProcess &p, const QStringList &args, const QString &locale = {}) const
    {
        // The child inherits the environment and runs without a display; LC_ALL in its environment
        // makes it start in that locale.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!locale.isEmpty())
            env.insert(QStringLiteral("LC_ALL"), locale);
        p.setProcessEnvironment(env);
        // The library path always comes first, followed by the test's own arguments.
        p.start(QStringLiteral(DRAVIX_HARNESS), QStringList{QStringLiteral("--lib"), QStringLiteral(DRAVIX_LIBRARY)} + args);
    }
    // The connection text the program passes.
    static QString conn() { return conn_; }

    // The library's own connections still registered (all of them close with the dialog).
    static QStringList libraryConnections()
    {
        QStringList out;
        // Names beginning with "dravix" count as the library's; tests expect none left after an
        // export returns.
        for (const QString &n : QSqlDatabase::connectionNames())
            if (n.startsWith(QStringLiteral("dravix")))
                out << n;
        return out;
    }

    static QTemporaryDir *dir_;
    static QString dbFile_;
    static QString conn_;
    static kvtest::ReportFixture fx_;
    // A member, so each test starts with an empty folder, which the cancel tests check stays
    // empty.
    QTemporaryDir outDir_;
};

QTemporaryDir *DravixTest::dir_ = nullptr;
QString DravixTest::dbFile_;
QString DravixTest::conn_;
kvtest::ReportFixture DravixTest::fx_;

// Sets only the save-as file and the answer to the open question; every other script field keeps
// its default.
kv::ReportUserScript saveTo(const QString &file, bool open = false)
{
    kv::ReportUserScript s;
    s.saveAs = file;
    s.openReport = open;
    return s;
}

// temp_unit 1 shows the stored Celsius values in Fahrenheit: 25 becomes 77, 40 becomes 104 and -10
// becomes 14, and baths 30, 0 and 45.5 become 86, 32 and 113.9. Because the user answers yes, the
// open question and one opened file are recorded.
TEST_F(DravixTest, RawDataWorkbookInDegreesF)
{
    const QString file = out(QStringLiteral("raw.xlsx"));
    kv::ScriptedReportUser user(saveTo(file, true));
    ExportArgs a;
    a.testid = fx_.quickTestRun;
    a.temp_unit = 1;
    kvtest::callRawDataToExcel(conn(), a);

    EXPECT_EQ(user.reportDialogs, QStringList{QStringLiteral("Kelvora Raw Data Report")});
    EXPECT_EQ(user.saveDialogs, QStringList{QStringLiteral("xlsx")});
    EXPECT_EQ(user.boxTexts(), QStringList{QString::fromLatin1(kOpenQuestion)});
    ASSERT_EQ(user.opened.size(), 1);
    EXPECT_EQ(user.opened.first().toLocalFile(), file);
    EXPECT_TRUE(libraryConnections().isEmpty());

    Workbook wb(file);
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    EXPECT_EQ(wb.sheetNames(), QStringList{QStringLiteral("Raw Data")});
    EXPECT_EQ(wb.rowTexts(QStringLiteral("Raw Data"), 1, QStringLiteral("N")),
              (QStringList{"Viscosity", "Speed", "% Torque", "Shear Stress", "Shear Rate", "Temperature",
                           "Data Interval", "Bob", "Torque Multiplier", "Date/Time", "Bath Temperature", "Pressure",
                           "Test Time", "Raw Data"}));
    // Rows in the order they were written (the third row's clock went back); temperatures in degrees F;
    // test times rounded to whole seconds, halves to the even neighbour.
    EXPECT_EQ(wb.rowTexts(QStringLiteral("Raw Data"), 2, QStringLiteral("N")),
              (QStringList{"120.5", "100", "12.3", "50.2", "170.2", "77", "00:05", "B1", "1.5", "2024-01-02T03:04:11",
                           "86", "300", "00:00:06", "RAW1"}));
    EXPECT_EQ(wb.rowTexts(QStringLiteral("Raw Data"), 3, QStringLiteral("N")),
              (QStringList{"110", "200", "20", "80", "340.5", "104", "00:05", "B1", "1.5", "2024-01-02T03:04:12", "32",
                           "310", "00:00:06", "RAW2"}));
    EXPECT_EQ(wb.rowTexts(QStringLiteral("Raw Data"), 4, QStringLiteral("N")),
              (QStringList{"100", "300", "30", "99.9", "510.7", "14", "00:05", "B1", "1.5", "2024-01-02T03:04:10",
                           "113.9", "0", "00:01:02", "RAW3"}));
    // The header row and three data rows, nothing more.
    EXPECT_EQ(wb.maxRow(QStringLiteral("Raw Data")), 4);
    // Date/time cells show no seconds, though their values keep them.
    EXPECT_EQ(wb.format(QStringLiteral("Raw Data"), QStringLiteral("J2")), QStringLiteral("mm/dd/yyyy hh:mm"));
}

// Number in a cell; a time of day or duration as seconds.
double num(const Workbook &wb, const QString &sheet, const QString &ref)
{
    const QJsonValue v = wb.value(sheet, ref);
    // Durations come back from the reader as objects with a seconds field. Any other non-number
    // gives NaN, so a comparison against it fails.
    if (v.isObject() && v.toObject().contains(QStringLiteral("seconds")))
        return v.toObject().value(QStringLiteral("seconds")).toDouble();
    return v.toDouble(std::nan(""));
}

QJsonObject plot(const Workbook &wb, const QString &sheet, int i)
{
    const QJsonArray charts = wb.charts(sheet);
    // Only the sheet's first chart is used; with no chart, an empty object makes every later
    // lookup return empty text.
    return charts.isEmpty() ? QJsonObject{}
                            : charts.at(0).toObject().value(QStringLiteral("plots")).toArray().at(i).toObject();
}

QString seriesRef(const QJsonObject &plot, const char *which, int i = 0)
{
    // Formula reference of series i's "y", "x" or "name" entry, or empty text when it is absent.
    return plot.value(QStringLiteral("series")).toArray().at(i).toObject().value(QLatin1String(which)).toString();
}

QString axisField(const QJsonObject &plot, const char *axis, const char *field)
{
    const QJsonValue v = plot.value(QLatin1String(axis)).toObject().value(QLatin1String(field));
    // Booleans become "true" or "false" and numbers are written as integers, matching the
    // positions, ids and flags compared here.
    return v.isBool()     ? (v.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
           : v.isDouble() ? QString::number(v.toInt())
                          : v.toString();
}

// A second plot whose series sits on its own value axis on the right, crossing its hidden X axis at the top.
void expectSecondaryAxis(const QJsonObject &primary, const QJsonObject &secondary, const QString &title)
{
    EXPECT_EQ(axisField(primary, "y_axis", "pos"), QStringLiteral("l"));
    EXPECT_EQ(axisField(secondary, "y_axis", "pos"), QStringLiteral("r"));
    EXPECT_EQ(axisField(secondary, "y_axis", "crosses"), QStringLiteral("max"));
    EXPECT_EQ(axisField(secondary, "y_axis", "title"), title);
    EXPECT_EQ(axisField(secondary, "x_axis", "delete"), QStringLiteral("true"));
    EXPECT_EQ(axisField(primary, "x_axis", "delete"), QStringLiteral("false"));
    EXPECT_NE(axisField(primary, "y_axis", "id"), axisField(secondary, "y_axis", "id"));
    // The secondary value axis crosses at the id of its own hidden X axis, which keeps the two
    // plots' axes paired.
    EXPECT_EQ(axisField(secondary, "y_axis", "cross"), axisField(secondary, "x_axis", "id"));
}

// One K' unit choice, the K' values expected for the two stored rows in that unit, and the primary
// axis title.
struct KUnitCase {
    int k_calc;
    double k1, k2; // K' of the two power-law rows (stored 10 and 2 dyn*s^n/cm2)
    const char *kTitle;
};
// Names each parameter in test output by its k_calc.
void PrintTo(const KUnitCase &c, std::ostream *os) { *os << "k_calc " << c.k_calc; }

class DravixPowerLawTest : public DravixTest, public ::testing::WithParamInterface<KUnitCase> {};

TEST_P(DravixPowerLawTest, PowerLawWorkbookInChosenUnits)
{
    // The column titles show the shear rates with the locale's decimal separator.
    kvtest::LocaleGuard c(QStringLiteral("C"));
    const QString file = out(QStringLiteral("pl.xlsx"));
    kv::ScriptedReportUser user(saveTo(file));
    ExportArgs a;
    a.testid = fx_.quickTestRun;
    a.temp_unit = 1;
    a.k_calc = GetParam().k_calc;
    a.v_unit = 3; // Pa*s
    a.rates = {100, 0, 2.5, 1000};
    kvtest::callPLDataToExcel(conn(), a);
    EXPECT_EQ(user.reportDialogs, QStringList{QStringLiteral("Kelvora Power Law Data Report")});
    EXPECT_EQ(user.errorCount(), 0) << user.boxTexts().join('\n').toStdString();

    Workbook wb(file);
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    const QString s = QStringLiteral("Power Law Data");
    EXPECT_EQ(wb.sheetNames(), QStringList{s});
    EXPECT_EQ(wb.rowTexts(s, 1, QStringLiteral("J")),
              (QStringList{"Test Time", "Date/Time", "N'(Base Units)", "K'", "Correlation", "Avg. Temp.",
                           "Visc. @ SR 100", "Visc. @ SR 0", "Visc. @ SR 2.5", "Visc. @ SR 1000"}));
    // Row 1: n' 0.5, K' 10 -> 1 P at 100 1/s; row 2: n' 1, K' 2 -> 2 P at every rate. In Pa*s: / 10.
    EXPECT_DOUBLE_EQ(num(wb, s, QStringLiteral("A2")), 30);
    // The 30 s test time is a duration formatted as [hh]:mm:ss.
    EXPECT_EQ(wb.format(s, QStringLiteral("A2")), QStringLiteral("[hh]:mm:ss"));
    EXPECT_EQ(kvtest::cellText(wb.value(s, QStringLiteral("B2"))), QStringLiteral("2024-01-02T00:00:00"));
    EXPECT_DOUBLE_EQ(num(wb, s, QStringLiteral("C2")), 0.5);
    EXPECT_NEAR(num(wb, s, QStringLiteral("D2")), GetParam().k1, 1e-9);
    EXPECT_DOUBLE_EQ(num(wb, s, QStringLiteral("E2")), 0.99);
    // Average temperatures of 25 and 50 °C appear in Fahrenheit as 77 and 122.
    EXPECT_DOUBLE_EQ(num(wb, s, QStringLiteral("F2")), 77);
    EXPECT_NEAR(num(wb, s, QStringLiteral("G2")), 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(num(wb, s, QStringLiteral("H2")), 0);
    // K * rate^(n-1): at 2.5 1/s, 10 * 2.5^-0.5 = 6.32 P = 0.632 Pa·s; at 1000 1/s, 0.316 P =
    // 0.0316 Pa·s; at rate 0, 0.
    EXPECT_NEAR(num(wb, s, QStringLiteral("I2")), 0.1 * std::sqrt(40.0), 1e-12);
    EXPECT_NEAR(num(wb, s, QStringLiteral("J2")), 0.1 / std::sqrt(10.0), 1e-12);
    // The stored 00:10:00.4 reads back as 600 s.
    EXPECT_DOUBLE_EQ(num(wb, s, QStringLiteral("A3")), 600);
    EXPECT_NEAR(num(wb, s, QStringLiteral("D3")), GetParam().k2, 1e-9);
    EXPECT_DOUBLE_EQ(num(wb, s, QStringLiteral("F3")), 122);
    for (const char *c : {"G3", "I3", "J3"})
        EXPECT_NEAR(num(wb, s, QString::fromLatin1(c)), 0.2, 1e-12) << c;
    EXPECT_EQ(wb.maxRow(s), 3);

    // K' against the test time on the primary axis, n' on the secondary axis.
    const QJsonObject k = plot(wb, s, 0), n = plot(wb, s, 1);
    // Each series spans the data rows 2 to 3 and takes its name from the header row.
    EXPECT_EQ(seriesRef(k, "y"), QStringLiteral("'Power Law Data'!$D$2:$D$3"));
    EXPECT_EQ(seriesRef(k, "x"), QStringLiteral("'Power Law Data'!$A$2:$A$3"));
    EXPECT_EQ(seriesRef(k, "name"), QStringLiteral("'Power Law Data'!$D$1"));
    EXPECT_EQ(seriesRef(n, "y"), QStringLiteral("'Power Law Data'!$C$2:$C$3"));
    EXPECT_EQ(seriesRef(n, "x"), QStringLiteral("'Power Law Data'!$A$2:$A$3"));
    expectSecondaryAxis(k, n, QStringLiteral("n'"));
    EXPECT_EQ(axisField(k, "y_axis", "title"), QString::fromUtf8(GetParam().kTitle));
    // The printed pages carry the run's test number, as the other workbooks' do.
    const QJsonObject header =
        wb.sheet(s).value(QStringLiteral("page")).toObject().value(QStringLiteral("header")).toObject();
    EXPECT_EQ(header.value(QStringLiteral("left")).toString(), QStringLiteral("Test # 240102030405"));
}

// The stored K' values 10 and 2 are divided by 10 for N·s^n/m² and by 478.8026 for lbf·s^n/ft².
INSTANTIATE_TEST_SUITE_P(KPrimeUnits, DravixPowerLawTest,
                         ::testing::Values(KUnitCase{0, 10, 2, "K' (dyn·s^n/cm²)"},
                                           KUnitCase{1, 1, 0.2, "K' (N·s^n/m²)"},
                                           KUnitCase{2, 10 / 478.8026, 2 / 478.8026, "K' (lbf·s^n/ft²)"}),
                         [](const auto &info) { return "k_calc" + std::to_string(info.param.k_calc); });

// A Quick Test run shows its own template sheet and hides the KESTUN and step sheets. The graph
// sheet is the one left active.
TEST_F(DravixTest, FullReportOfQuickTestRun)
{
    const QString file = out(QStringLiteral("full.xlsx"));
    kv::ScriptedReportUser user(saveTo(file));
    ExportArgs a;
    a.testid = fx_.quickTestRun;
    a.temp_unit = 1;
    a.axisY1 = 6; // temperature
    a.axisY2 = 1; // speed
    kvtest::callAllDataToExcel(conn(), a);
    EXPECT_EQ(user.reportDialogs, QStringList{QStringLiteral("Kelvora Full Test/Data Report")});
    EXPECT_EQ(user.errorCount(), 0) << user.boxTexts().join('\n').toStdString();

    Workbook wb(file);
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    EXPECT_EQ(wb.sheetNames(), (QStringList{"Info", "Quick Test Template", "KESTUN Program", "Step Test Template",
                                            "Raw Data", "Raw Data Graph", "Power Law Data"}));
    EXPECT_EQ(wb.states(), (QStringList{"visible", "visible", "hidden", "hidden", "visible", "visible", "visible"}));
    EXPECT_EQ(wb.active(), QStringLiteral("Raw Data Graph"));

    const QString info = QStringLiteral("Info");
    // Info's G1 and G2 hold the bob and torque multiplier, which the Raw Data sheet's last two
    // columns refer to by formula.
    EXPECT_EQ(wb.value(info, QStringLiteral("G1")).toString(), QStringLiteral("B1"));
    EXPECT_DOUBLE_EQ(num(wb, info, QStringLiteral("G2")), 1.5);
    EXPECT_TRUE(
        kvtest::cellText(wb.value(info, QStringLiteral("B1"))).startsWith(QStringLiteral("2024-01-02T03:04:05")));
    for (const auto &[label, value] : {std::pair{"A1", "Test Date:"},
                                       {"D1", "Test #:"},
                                       {"E1", "240102030405"},
                                       {"A2", "Operator:"},
                                       {"B2", "lab1"},
                                       {"E2", "VKT1234567"},
                                       {"B5", "Acme Drilling"},
                                       {"B7", "Pad 7"},
                                       {"A14", "Bob:"},
                                       {"B14", "B1"},
                                       {"B16", "Hastelloy C"},
                                       {"B23", "Gel A"},
                                       {"B24", "Water"}})
        EXPECT_EQ(kvtest::cellText(wb.value(info, QString::fromLatin1(label))), QString::fromLatin1(value)) << label;
    EXPECT_DOUBLE_EQ(num(wb, info, QStringLiteral("B6")), 150.5);

    const QString qt = QStringLiteral("Quick Test Template");
    // The hidden cells H, K, L and M feed the CHOOSE and IF formulas; cached results are checked,
    // not only the formula text.
    EXPECT_EQ(wb.hiddenColumns(qt), (QStringList{"H", "K", "L", "M"}));
    EXPECT_EQ(wb.rowTexts(qt, 2, QStringLiteral("C")), (QStringList{"QT Ramp", "", "lab1"}));
    EXPECT_EQ(wb.value(qt, QStringLiteral("B7")).toString(), QStringLiteral("=CHOOSE($H$4+1,$K$4,$L$4,$M$4)"));
    EXPECT_EQ(wb.cached(qt, QStringLiteral("B7")).toString(), QStringLiteral("Data Interval"));
    EXPECT_EQ(wb.value(qt, QStringLiteral("B9")).toString(), QStringLiteral("=IF($H$5,\"YES\",\"NO\")"));
    // Power law, mix step and temperature control on; wait for set point off.
    for (const auto &[ref, yes] : {std::pair{"B9", "YES"}, {"E4", "YES"}, {"E10", "YES"}, {"E12", "NO"}})
        EXPECT_EQ(wb.cached(qt, QString::fromLatin1(ref)).toString(), QString::fromLatin1(yes)) << ref;
    // The template temperature of 50 is shown as stored, not converted like the run's
    // temperatures.
    EXPECT_DOUBLE_EQ(num(wb, qt, QStringLiteral("E11")), 50);
    EXPECT_EQ(wb.rowTexts(qt, 16, QStringLiteral("D")),
              (QStringList{"Speed Number", "RPM", "Ramp Interval", "Shear Rate"}));
    // Speeds come out sorted by index, though they were stored 2, 1, 3.
    EXPECT_EQ(wb.rowTexts(qt, 17, QStringLiteral("D")), (QStringList{"1", "100", "5", "170.2"}));
    EXPECT_EQ(wb.rowTexts(qt, 19, QStringLiteral("D")), (QStringList{"3", "300", "5", "510.7"}));

    const QString raw = QStringLiteral("Raw Data");
    EXPECT_EQ(wb.rowTexts(raw, 1, QStringLiteral("N")),
              (QStringList{"Viscosity", "Speed", "% Torque", "Shear Stress", "Shear Rate", "Temperature",
                           "Data Interval", "Date/Time", "Bath Temperature", "Pressure", "Test Time", "Raw Data", "Bob",
                           "Torque Multiplier"}));
    // Unlike the raw export, bob and multiplier move to the end as formulas to Info; row 4's
    // cached values show the formulas resolve.
    EXPECT_EQ(wb.rowTexts(raw, 2, QStringLiteral("N")),
              (QStringList{"120.5", "100", "12.3", "50.2", "170.2", "77", "00:05", "2024-01-02T03:04:11", "86", "300",
                           "00:00:06", "RAW1", "=Info!$G$1", "=Info!$G$2"}));
    EXPECT_EQ(wb.cached(raw, QStringLiteral("M4")).toString(), QStringLiteral("B1"));
    EXPECT_DOUBLE_EQ(wb.cached(raw, QStringLiteral("N4")).toDouble(), 1.5);

    // The graph's temperatures are in degrees F like the "Raw Data" sheet's.
    const QString graph = QStringLiteral("Raw Data Graph");
    // Y, Z and AA hold the chart's data: the first series, the second series and the time.
    EXPECT_EQ(wb.rowTexts(graph, 1, QStringLiteral("AA")).mid(24), (QStringList{"Temperature", "Speed", "TIME"}));
    for (int row = 2; row <= 4; ++row)
        EXPECT_DOUBLE_EQ(num(wb, graph, QStringLiteral("Y%1").arg(row)), num(wb, raw, QStringLiteral("F%1").arg(row)));
    EXPECT_DOUBLE_EQ(num(wb, graph, QStringLiteral("Y2")), 77);
    EXPECT_DOUBLE_EQ(num(wb, graph, QStringLiteral("Y4")), 14);
    EXPECT_DOUBLE_EQ(num(wb, graph, QStringLiteral("Z3")), 200);
    // Graph times are seconds, 5.5 and 62.5, not the Raw Data sheet's rounded text.
    EXPECT_DOUBLE_EQ(num(wb, graph, QStringLiteral("AA2")), 5.5);
    EXPECT_DOUBLE_EQ(num(wb, graph, QStringLiteral("AA4")), 62.5);
    EXPECT_EQ(wb.format(graph, QStringLiteral("AA2")), QStringLiteral("[hh]:mm:ss"));
    // show_zeros is on here, with a second series, and off in the KESTUN report, whose second axis
    // is off.
    EXPECT_TRUE(wb.sheet(graph).value(QStringLiteral("show_zeros")).toBool());
    const QJsonObject y1 = plot(wb, graph, 0), y2 = plot(wb, graph, 1);
    EXPECT_EQ(seriesRef(y1, "name"), QStringLiteral("'Raw Data Graph'!$Y$1"));
    EXPECT_EQ(seriesRef(y1, "y"), QStringLiteral("'Raw Data Graph'!$Y$2:$Y$4"));
    EXPECT_EQ(seriesRef(y1, "x"), QStringLiteral("'Raw Data Graph'!$AA$2:$AA$4"));
    EXPECT_EQ(seriesRef(y2, "name"), QStringLiteral("'Raw Data Graph'!$Z$1"));
    EXPECT_EQ(seriesRef(y2, "y"), QStringLiteral("'Raw Data Graph'!$Z$2:$Z$4"));
    expectSecondaryAxis(y1, y2, QStringLiteral("Speed (rpm)"));
    EXPECT_EQ(axisField(y1, "y_axis", "title"), QStringLiteral("Temperature (°F)"));
    // Test times 5.5 s to 62.5 s: ticks every 10 s from 0 to 70 s, on both plots.
    for (const QJsonObject &p : {y1, y2}) {
        const QJsonObject x = p.value(QStringLiteral("x_axis")).toObject();
        EXPECT_NEAR(x.value(QStringLiteral("min")).toDouble() * 86400, 0, 1e-6);
        EXPECT_NEAR(x.value(QStringLiteral("max")).toDouble() * 86400, 70, 1e-6);
        EXPECT_NEAR(x.value(QStringLiteral("major")).toDouble() * 86400, 10, 1e-6);
    }
    EXPECT_EQ(axisField(y1, "x_axis", "title"), QStringLiteral("Test Time (hh:mm:ss)"));
    EXPECT_EQ(axisField(y1, "x_axis", "format"), QStringLiteral("[hh]:mm:ss"));

    const QString pl = QStringLiteral("Power Law Data");
    // The full report writes the n' title with different spacing and case from the power-law
    // export's.
    EXPECT_EQ(wb.rowTexts(pl, 1, QStringLiteral("G")),
              (QStringList{"Test Time", "Date/Time", "N'    (Base units)", "K'", "Correlation", "Avg. Temp.",
                           "Visc. @ SR 100"}));
    EXPECT_DOUBLE_EQ(num(wb, pl, QStringLiteral("F2")), 77);
}

// axisY2 10 turns the second series off; temp_unit and axisY1 keep their defaults.
TEST_F(DravixTest, FullReportOfKestunRunWithSecondAxisOff)
{
    const QString file = out(QStringLiteral("kestun.xlsx"));
    kv::ScriptedReportUser user(saveTo(file));
    ExportArgs a;
    a.testid = fx_.kestunRun;
    a.axisY2 = 10;
    kvtest::callAllDataToExcel(conn(), a);

    Workbook wb(file);
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    // One power-law row hides the power-law sheet.
    EXPECT_EQ(wb.states(), (QStringList{"visible", "hidden", "visible", "hidden", "visible", "visible", "hidden"}));
    const QString k = QStringLiteral("KESTUN Program");
    EXPECT_EQ(wb.rowTexts(k, 2, QStringLiteral("B")), (QStringList{"KZ Heat", "lab2"}));
    EXPECT_EQ(wb.rowTexts(k, 5, QStringLiteral("D")),
              (QStringList{"Step Number", "Command", "Parameter 1", "Parameter 2"}));
    // Steps come out sorted by index, and step 3's empty parameter stays an empty cell.
    EXPECT_EQ(wb.rowTexts(k, 6, QStringLiteral("C")), (QStringList{"1", "WTI", "00:01:00"}));
    EXPECT_EQ(wb.rowTexts(k, 7, QStringLiteral("C")), (QStringList{"2", "SSI", "100"}));
    EXPECT_EQ(wb.rowTexts(k, 8, QStringLiteral("C")), (QStringList{"3", "NUL", ""}));
    // Bob B2 from this run's header, not the Quick Test run's B1.
    EXPECT_EQ(wb.value(QStringLiteral("Info"), QStringLiteral("G1")).toString(), QStringLiteral("B2"));

    // One series, no second label, zeros not shown.
    const QString graph = QStringLiteral("Raw Data Graph");
    EXPECT_EQ(wb.rowTexts(graph, 1, QStringLiteral("AA")).mid(24), (QStringList{"Viscosity", "", "TIME"}));
    EXPECT_DOUBLE_EQ(num(wb, graph, QStringLiteral("Y2")), 50);
    // With no second series, its column still holds 0 for each row.
    EXPECT_DOUBLE_EQ(num(wb, graph, QStringLiteral("Z2")), 0);
    EXPECT_FALSE(wb.sheet(graph).value(QStringLiteral("show_zeros")).toBool());
    const QJsonArray plots = wb.charts(graph).at(0).toObject().value(QStringLiteral("plots")).toArray();
    ASSERT_EQ(plots.size(), 1);
    EXPECT_EQ(plots.at(0).toObject().value(QStringLiteral("series")).toArray().size(), 1);
    EXPECT_EQ(seriesRef(plots.at(0).toObject(), "y"), QStringLiteral("'Raw Data Graph'!$Y$2:$Y$3"));
}

// A Quick Steps run shows only the step template sheet. Its flag columns show TRUE and FALSE, and
// durations show as hh:mm:ss.
TEST_F(DravixTest, FullReportOfQuickStepsRun)
{
    const QString file = out(QStringLiteral("steps.xlsx"));
    kv::ScriptedReportUser user(saveTo(file));
    ExportArgs a;
    a.testid = fx_.quickStepsRun;
    kvtest::callAllDataToExcel(conn(), a);

    Workbook wb(file);
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    EXPECT_EQ(wb.states(), (QStringList{"visible", "hidden", "hidden", "visible", "visible", "visible", "hidden"}));
    const QString s = QStringLiteral("Step Test Template");
    EXPECT_EQ(wb.rowTexts(s, 2, QStringLiteral("C")),
              (QStringList{"QS Steps", QString::number(fx_.quickStepsTemplate), "lab3"}));
    EXPECT_EQ(wb.rowTexts(s, 5, QStringLiteral("K")),
              (QStringList{"Step Index", "RPM", "Shear Rate", "Speed Duration", "Temperature Control",
                           "Wait For Temperatue", "Step Temperature", "Temperature Ramp Duration (sec.)", "Data Mode",
                           "Data Interval", "Power law"}));
    EXPECT_EQ(wb.rowTexts(s, 6, QStringLiteral("K")),
              (QStringList{"1", "100", "170.2", "00:01:00", "FALSE", "FALSE", "25", "0", "0", "00:05", "FALSE"}));
    EXPECT_EQ(wb.rowTexts(s, 7, QStringLiteral("K")),
              (QStringList{"2", "300", "510.7", "00:10:00", "TRUE", "FALSE", "80", "120", "1", "00:30", "TRUE"}));
    // The power-law sheet of a run without power-law rows: headers only (and hidden).
    EXPECT_EQ(wb.maxRow(QStringLiteral("Power Law Data")), 1);
}

TEST_F(DravixTest, FullReportWithoutHeaderShowsNoTemplate)
{
    // A Quick Test report first: nothing of it may carry over into the next call.
    kv::ScriptedReportUser user(saveTo(out(QStringLiteral("first.xlsx"))));
    ExportArgs a;
    a.testid = fx_.quickTestRun;
    kvtest::callAllDataToExcel(conn(), a);

    const QString file = out(QStringLiteral("orphan.xlsx"));
    // setScript gives the same scripted user a new script for the second call.
    user.setScript(saveTo(file));
    a.testid = fx_.orphanRun;
    kvtest::callAllDataToExcel(conn(), a);
    EXPECT_EQ(user.errorCount(), 0) << user.boxTexts().join('\n').toStdString();

    Workbook wb(file);
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    // No header means the Info and template sheets stay empty, the templates are hidden, and the
    // multiplier's formula caches 0.
    EXPECT_EQ(wb.states(), (QStringList{"visible", "hidden", "hidden", "hidden", "visible", "visible", "hidden"}));
    for (const char *sheet : {"Info", "Quick Test Template", "KESTUN Program", "Step Test Template"})
        EXPECT_TRUE(wb.sheet(QString::fromLatin1(sheet)).value(QStringLiteral("cells")).toObject().isEmpty()) << sheet;
    EXPECT_EQ(wb.rowTexts(QStringLiteral("Raw Data"), 2, QStringLiteral("B")), (QStringList{"10", "50"}));
    EXPECT_DOUBLE_EQ(wb.cached(QStringLiteral("Raw Data"), QStringLiteral("N2")).toDouble(), 0);
}

TEST_F(DravixTest, TestTimesOfMoreThanADay)
{
    const QString rawFile = out(QStringLiteral("long-raw.xlsx"));
    const QString plFile = out(QStringLiteral("long-pl.xlsx"));
    // One scripted user serves both the raw and the power-law export of the long run.
    kv::ScriptedReportUser user(saveTo(rawFile));
    ExportArgs a;
    a.testid = fx_.longRun;
    kvtest::callRawDataToExcel(conn(), a);
    user.setScript(saveTo(plFile));
    kvtest::callPLDataToExcel(conn(), a);
    EXPECT_EQ(user.errorCount(), 0) << user.boxTexts().join('\n').toStdString();

    Workbook raw(rawFile);
    ASSERT_TRUE(raw.error().isEmpty()) << raw.error().toStdString();
    // An unreadable test time leaves the cell empty; the row is still there.
    EXPECT_EQ(raw.value(QStringLiteral("Raw Data"), QStringLiteral("M2")).toString(), QStringLiteral("24:00:00"));
    EXPECT_EQ(raw.value(QStringLiteral("Raw Data"), QStringLiteral("M3")).toString(), QStringLiteral("100:00:00"));
    EXPECT_TRUE(raw.value(QStringLiteral("Raw Data"), QStringLiteral("M4")).isUndefined());
    EXPECT_EQ(raw.value(QStringLiteral("Raw Data"), QStringLiteral("N4")).toString(), QStringLiteral("L3"));

    Workbook pl(plFile);
    ASSERT_TRUE(pl.error().isEmpty()) << pl.error().toStdString();
    EXPECT_DOUBLE_EQ(num(pl, QStringLiteral("Power Law Data"), QStringLiteral("A2")), 25 * 3600);
}

TEST_F(DravixTest, FailedWriteLeavesTheExistingFileUntouched)
{
    // A database of its own, whose raw-data table goes away while the dialog is open.
    const QString dbFile = out(QStringLiteral("failing.db"));
    {
        const kvtest::SqliteDatabase s = kvtest::createSqliteDatabase(dbFile, QStringLiteral("failing-writer"));
        QSqlDatabase db = s.db;
        const kvtest::ReportFixture f = kvtest::seedReportFixture(db, *kv::makeDialect(kv::Backend::SQLite));
        const QString target = out(QStringLiteral("report.xlsx"));
        {
            // An earlier file at the target makes the save dialog ask before replacing it and lets
            // the test check that the file survives.
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("the earlier report");
        }
        kv::ReportUserScript script = saveTo(target, true);
        // Dropping the table while the dialog is open lets the work before the dialog succeed, so
        // the read after it fails.
        script.onReportDialog = [db] { QSqlQuery(db).exec(QStringLiteral("DROP TABLE qor_rawdata")); };
        kv::ScriptedReportUser user(script);
        ExportArgs a;
        a.testid = f.quickTestRun;
        kvtest::callAllDataToExcel(s.connectionText, a);

        // The save dialog's replace question, then the database error; no offer to open anything.
        ASSERT_EQ(user.boxes.size(), 2) << user.boxTexts().join('\n').toStdString();
        EXPECT_TRUE(user.boxes.at(0).text.contains(QStringLiteral("already exists")));
        EXPECT_TRUE(user.boxes.at(1).error);
        EXPECT_TRUE(user.boxes.at(1).text.contains(QStringLiteral("qor_rawdata")))
            << user.boxes.at(1).text.toStdString();
        EXPECT_TRUE(user.opened.isEmpty());
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("the earlier report"));
        // No half-written file is left beside it.
        const QStringList left = QDir(outDir_.path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : left)
            EXPECT_FALSE(name.endsWith(QStringLiteral(".tmp"))) << name.toStdString();
        EXPECT_TRUE(libraryConnections().isEmpty());
    }
    // Closed only after the inner block, once its copies of the database handle are gone.
    kv::closeConnection(QStringLiteral("failing-writer"));
}

// The first export creates the file, and the second asks once before replacing it. The file then
// holds the Quick Test run's first row.
TEST_F(DravixTest, ReplacingAnExistingReport)
{
    const QString target = out(QStringLiteral("again.xlsx"));
    kv::ScriptedReportUser user(saveTo(target));
    ExportArgs a;
    a.testid = fx_.kestunRun;
    kvtest::callRawDataToExcel(conn(), a);
    a.testid = fx_.quickTestRun;
    kvtest::callRawDataToExcel(conn(), a);
    // The save dialog asked before replacing the first report.
    EXPECT_EQ(user.boxTexts().filter(QStringLiteral("already exists")).size(), 1)
        << user.boxTexts().join('\n').toStdString();
    Workbook wb(target);
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    EXPECT_EQ(wb.value(QStringLiteral("Raw Data"), QStringLiteral("N2")).toString(), QStringLiteral("RAW1"));
}

// The .xlsx suffix is added to the given name, and the file opened is the one with the suffix.
TEST_F(DravixTest, NameWithoutExtensionGetsXlsx)
{
    kv::ScriptedReportUser user(saveTo(out(QStringLiteral("report")), true));
    ExportArgs a;
    a.testid = fx_.kestunRun;
    kvtest::callRawDataToExcel(conn(), a);
    const QString file = out(QStringLiteral("report.xlsx"));
    EXPECT_TRUE(QFileInfo::exists(file));
    ASSERT_EQ(user.opened.size(), 1);
    EXPECT_EQ(user.opened.first().toLocalFile(), file);
}

// pressRun false cancels at the report dialog; giveFileName false cancels the save dialog.
struct CancelCase {
    const char *name;
    bool pressRun;
    bool giveFileName;
};
void PrintTo(const CancelCase &c, std::ostream *os) { *os << c.name; }

class DravixCancelTest : public DravixTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(DravixCancelTest, NothingIsWritten)
{
    const QString file = out(QStringLiteral("never.xlsx"));
    kv::ReportUserScript script;
    script.runReport = GetParam().pressRun;
    script.saveAs = GetParam().giveFileName ? file : QString();
    kv::ScriptedReportUser user(script);
    ExportArgs a;
    a.testid = fx_.quickTestRun;
    kvtest::callAllDataToExcel(conn(), a);
    // Cancelling the report dialog shows no save dialog. Neither case shows a message box or
    // leaves any file.
    EXPECT_EQ(user.reportDialogs.size(), 1);
    EXPECT_EQ(user.saveDialogs.size(), GetParam().pressRun ? 1 : 0);
    EXPECT_TRUE(user.boxes.isEmpty());
    EXPECT_TRUE(QDir(outDir_.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(libraryConnections().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cancel, DravixCancelTest,
                         ::testing::Values(CancelCase{"CancelButton", false, true},
                                           CancelCase{"CancelledSaveDialog", true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// connection builds the text from the test's output folder; errorPart must appear in the single
// error box.
struct BadConnectionCase {
    const char *name;
    QString (*connection)(const QString &dir);
    const char *errorPart;
};
void PrintTo(const BadConnectionCase &c, std::ostream *os) { *os << c.name; }

class DravixConnectionTest : public DravixTest, public ::testing::WithParamInterface<BadConnectionCase> {};

TEST_P(DravixConnectionTest, ErrorBoxAndNoDialog)
{
    kv::ScriptedReportUser user(saveTo(out(QStringLiteral("never.xlsx"))));
    ExportArgs a;
    a.testid = fx_.quickTestRun;
    kvtest::callAllDataToExcel(GetParam().connection(outDir_.path()), a);
    EXPECT_TRUE(user.reportDialogs.isEmpty());
    ASSERT_EQ(user.boxes.size(), 1);
    EXPECT_TRUE(user.boxes.first().error);
    EXPECT_TRUE(user.boxes.first().text.contains(QString::fromLatin1(GetParam().errorPart)))
        << user.boxes.first().text.toStdString();
    EXPECT_TRUE(libraryConnections().isEmpty());
    // A missing SQLite file must not be created by the failed attempt to open it.
    EXPECT_FALSE(QFileInfo::exists(outDir_.filePath(QStringLiteral("missing.db"))));
}

INSTANTIATE_TEST_SUITE_P(
    Connection, DravixConnectionTest,
    ::testing::Values(BadConnectionCase{"MissingFile",
                                        [](const QString &d) { return d + QStringLiteral("/missing.db"); },
                                        "does not exist"},
                      BadConnectionCase{"UnknownBackend",
                                        [](const QString &d) {
                                            return QStringLiteral("backend=nosuch;database=") + d +
                                                   QStringLiteral("/x.db");
                                        },
                                        "nosuch"},
                      // A database without the report tables: the preparation's database error, no dialog.
                      BadConnectionCase{"NoTables",
                                        [](const QString &d) {
                                            const QString f = d + QStringLiteral("/empty.db");
                                            {
                                                // An SQLite file holding one unrelated table; its
                                                // connection is closed and removed, so only the file
                                                // remains.
                                                QSqlDatabase db = QSqlDatabase::addDatabase(
                                                    QStringLiteral("QSQLITE"), QStringLiteral("empty-maker"));
                                                db.setDatabaseName(f);
                                                db.open();
                                                QSqlQuery(db).exec(QStringLiteral("CREATE TABLE other (x int)"));
                                                db.close();
                                            }
                                            QSqlDatabase::removeDatabase(QStringLiteral("empty-maker"));
                                            kv::ConnectionDescription desc;
                                            // Only the database field is set; the other
                                            // description fields keep their defaults.
                                            desc.database = f;
                                            return desc.toText();
                                        },
                                        "qor_rawdata"}),
    [](const auto &info) { return std::string(info.param.name); });

// Two exports of different kinds must reuse one top-level dialog object, counted by its object
// name.
TEST_F(DravixTest, OneDialogServesEveryCall)
{
    kv::ScriptedReportUser user(saveTo(out(QStringLiteral("a.xlsx"))));
    ExportArgs a;
    a.testid = fx_.quickStepsRun;
    kvtest::callRawDataToExcel(conn(), a);
    user.setScript(saveTo(out(QStringLiteral("b.xlsx"))));
    kvtest::callPLDataToExcel(conn(), a);
    EXPECT_EQ(user.reportDialogs, (QStringList{"Kelvora Raw Data Report", "Kelvora Power Law Data Report"}));
    int dialogs = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        dialogs += w->objectName() == QLatin1String("Frm_VKTFlexCell") ? 1 : 0;
    EXPECT_EQ(dialogs, 1);
}

// The test function shows one single-line, non-error message and no report dialog.
TEST_F(DravixTest, TestFunctionShowsOneLine)
{
    kv::ScriptedReportUser user;
    kvtest::callQZTTestFunction();
    ASSERT_EQ(user.boxes.size(), 1);
    EXPECT_FALSE(user.boxes.first().error);
    EXPECT_FALSE(user.boxes.first().text.contains(QLatin1Char('\n')));
    EXPECT_TRUE(user.reportDialogs.isEmpty());
}

TEST(DravixLibrary, ExportsExactlyTheFourFunctions)
{
    QProcess nm;
    // nm -D --defined-only lists the dynamic symbols. Lines with three fields carry the name
    // third, so the sorted list must equal exactly the four exports.
    nm.start(QStringLiteral("nm"),
             {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(DRAVIX_LIBRARY)});
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    QStringList names;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 3)
            names << QString::fromLatin1(f.at(2));
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"AllDataToExcel", "PLDataToExcel", "QZTTestFunction", "RawDataToExcel"}));
}

// The harness prints one line per dialog, message and opened file. Here --axis-y2 2 makes Torque
// the second series' title.
TEST_F(DravixTest, HarnessRunsAReportThroughTheExports)
{
    const QString file = out(QStringLiteral("harness.xlsx"));
    QProcess p;
    startHarness(p, {QStringLiteral("--export"), QStringLiteral("all"), QStringLiteral("--db"), dbFile_, QStringLiteral("--testid"),
                     QString::number(fx_.quickTestRun), QStringLiteral("--axis-y2"), QStringLiteral("2"),
                     QStringLiteral("--save-as"), file, QStringLiteral("--open"), QStringLiteral("yes")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString output = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << output.toStdString() << p.readAllStandardError().toStdString();
    EXPECT_EQ(output.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{"dialog: Kelvora Full Test/Data Report",
                           "message: Do you want to open the generated report file?", "opened: " + file}));
    Workbook wb(file);
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    EXPECT_EQ(wb.value(QStringLiteral("Raw Data Graph"), QStringLiteral("Z1")).toString(), QStringLiteral("Torque"));
}

// Differences between two sheets as openpyxl reads them: cells by reference, then the sheet's other parts.
QStringList sheetDifferences(const QJsonObject &expected, const QJsonObject &actual)
{
    QStringList out;
    const QJsonObject ec = expected.value(QStringLiteral("cells")).toObject();
    const QJsonObject ac = actual.value(QStringLiteral("cells")).toObject();
    // References from both sides are merged, so a cell present on only one side also counts as a
    // difference.
    QStringList refs = ec.keys() + ac.keys();
    refs.removeDuplicates();
    for (const QString &ref : refs)
        if (ec.value(ref) != ac.value(ref))
            out << ref + QStringLiteral(": ") + QString::fromUtf8(QJsonDocument(ec.value(ref).toObject()).toJson(QJsonDocument::Compact))
                     + QStringLiteral(" / ") + QString::fromUtf8(QJsonDocument(ac.value(ref).toObject()).toJson(QJsonDocument::Compact));
    // Other keys are compared only as listed in expected; a key present only in actual goes
    // unnoticed.
    for (const QString &key : expected.keys())
        if (key != QLatin1String("cells") && expected.value(key) != actual.value(key))
            out << key + QStringLiteral(" differs");
    return out;
}

// What a workbook holds for other programs does not change with the locale the host runs under: the
// reports written under German and French hold every number, cached formula result, column width and
// chart axis of the ones written under C. Only the texts for people show the locale's separator.
TEST_F(DravixTest, WorkbooksHoldTheSameNumbersUnderEveryLocale)
{
    const QStringList locales = {QStringLiteral("C"), QStringLiteral("de_DE.UTF-8"), QStringLiteral("fr_FR.UTF-8")};
    const QStringList kinds = {QStringLiteral("all"), QStringLiteral("pl")};
    // Each report under each locale, written by its own process as a program started in that locale.
    std::vector<std::unique_ptr<QProcess>> runs;
    // All six processes start before any is waited for; each writes its own file, named after kind
    // and locale.
    for (const QString &kind : kinds)
        for (const QString &locale : locales) {
            auto p = std::make_unique<QProcess>();
            startHarness(*p,
                         {QStringLiteral("--export"), kind, QStringLiteral("--db"), dbFile_, QStringLiteral("--testid"),
                          QString::number(fx_.quickTestRun), QStringLiteral("--temp-unit"), QStringLiteral("1"),
                          QStringLiteral("--v-unit"), QStringLiteral("3"), QStringLiteral("--rates"),
                          QStringLiteral("10,2.5,170,511.5"), QStringLiteral("--axis-y2"), QStringLiteral("2"),
                          QStringLiteral("--save-as"), out(kind + QLatin1Char('-') + locale + QStringLiteral(".xlsx"))},
                         locale);
            runs.push_back(std::move(p));
        }
    for (auto &p : runs) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->arguments().join(' ').toStdString() << "\n"
                                    << p->readAllStandardError().toStdString();
    }
    for (const QString &kind : kinds) {
        const Workbook c(out(kind + QStringLiteral("-C.xlsx")));
        ASSERT_TRUE(c.error().isEmpty()) << c.error().toStdString();
        // The C workbook is the reference, and each other locale is compared with it sheet by
        // sheet.
        for (const QString &locale : locales.mid(1)) {
            SCOPED_TRACE((kind + QLatin1Char(' ') + locale).toStdString());
            const Workbook wb(out(kind + QLatin1Char('-') + locale + QStringLiteral(".xlsx")));
            ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
            ASSERT_EQ(wb.sheetNames(), c.sheetNames());
            EXPECT_EQ(wb.active(), c.active());
            for (const QString &name : c.sheetNames()) {
                // The shear rates in the power-law columns' titles are written as people read them.
                QJsonObject expected = c.sheet(name);
                QJsonObject cells = expected.value(QStringLiteral("cells")).toObject();
                for (const QString &ref : cells.keys()) {
                    QJsonObject cell = cells.value(ref).toObject();
                    const QString v = cell.value(QStringLiteral("v")).toString();
                    if (!v.startsWith(QLatin1String("Visc. @ SR ")))
                        continue;
                    // Every dot becomes a comma, then "Visc." gets its dot back; for example,
                    // "Visc. @ SR 2.5" becomes "Visc. @ SR 2,5". Both the value and the cached
                    // text take it.
                    const QString shown = QString(v).replace(QLatin1Char('.'), QLatin1Char(','))
                                              .replace(QStringLiteral("Visc, @ SR"), QStringLiteral("Visc. @ SR"));
                    cell.insert(QStringLiteral("v"), shown);
                    cell.insert(QStringLiteral("cached"), shown);
                    cells.insert(ref, cell);
                }
                expected.insert(QStringLiteral("cells"), cells);
                const QStringList diff = sheetDifferences(expected, wb.sheet(name));
                EXPECT_TRUE(diff.isEmpty()) << name.toStdString() << ":\n" << diff.join('\n').toStdString();
            }
        }
    }
    // The run's numbers are there: a fraction of a degree, the test time and the date as serial numbers.
    const Workbook full(out(QStringLiteral("all-de_DE.UTF-8.xlsx")));
    EXPECT_DOUBLE_EQ(num(full, QStringLiteral("Raw Data"), QStringLiteral("A2")), 120.5);
    EXPECT_EQ(full.value(QStringLiteral("Power Law Data"), QStringLiteral("H1")).toString(), QStringLiteral("Visc. @ SR 2,5"));
}

// A host whose numbers are German gets a workbook that reads, and its own numbers back after the export.
TEST_F(DravixTest, AnExportLeavesTheHostsNumericLocaleAsItFoundIt)
{
    kvtest::LocaleGuard de(QStringLiteral("de_DE"));
    const auto printed = [] { return kvtest::cPrinted("%.1f", 2.5); };
    // Stops early when the German locale is not installed, since nothing below would show anything
    // without it.
    ASSERT_EQ(printed(), "2,5") << "de_DE.UTF-8 is not installed: run scripts/install-deps";
    const QString file = out(QStringLiteral("host.xlsx"));
    kv::ScriptedReportUser user(saveTo(file));
    ExportArgs a;
    a.testid = fx_.quickTestRun;
    a.axisY2 = 2;
    kvtest::callAllDataToExcel(conn(), a);
    EXPECT_EQ(user.errorCount(), 0) << user.boxTexts().join('\n').toStdString();
    // Both checks fail if the export left a different numeric locale in place for the host.
    EXPECT_EQ(printed(), "2,5");
    EXPECT_EQ(std::strtod("2,5", nullptr), 2.5);
    const Workbook wb(file);
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    EXPECT_DOUBLE_EQ(num(wb, QStringLiteral("Raw Data"), QStringLiteral("A2")), 120.5);
}

// The same full report from a PostgreSQL database (lower-case names, numeric columns, timestamps).
TEST_F(DravixTest, FullReportFromPostgreSQL)
{
    // With no PostgreSQL server the test returns at once and counts as passed.
    if (!kvtest::backendAvailable(kv::Backend::PostgreSQL))
        return;
    kvtest::TestDatabase pg(kv::Backend::PostgreSQL);
    const kvtest::ReportFixture f = kvtest::seedReportFixture(pg.db(), pg.dialect());

    const QString file = out(QStringLiteral("pg.xlsx"));
    kv::ScriptedReportUser scripted(saveTo(file));
    ExportArgs a;
    a.testid = f.quickTestRun;
    a.temp_unit = 1;
    // axisY2 3 puts shear stress in Z, so Z2 holds the first row's 50.2.
    a.axisY2 = 3;
    kvtest::callAllDataToExcel(pg.description().toText(), a);
    EXPECT_EQ(scripted.errorCount(), 0) << scripted.boxTexts().join('\n').toStdString();

    Workbook wb(file);
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    EXPECT_EQ(wb.rowTexts(QStringLiteral("Raw Data"), 4, QStringLiteral("L")),
              (QStringList{"100", "300", "30", "99.9", "510.7", "14", "00:05", "2024-01-02T03:04:10", "113.9", "0",
                           "00:01:02", "RAW3"}));
    EXPECT_EQ(wb.rowTexts(QStringLiteral("Quick Test Template"), 17, QStringLiteral("D")),
              (QStringList{"1", "100", "5", "170.2"}));
    EXPECT_EQ(wb.cached(QStringLiteral("Quick Test Template"), QStringLiteral("B7")).toString(),
              QStringLiteral("Data Interval"));
    EXPECT_DOUBLE_EQ(num(wb, QStringLiteral("Raw Data Graph"), QStringLiteral("Z2")), 50.2);
    // With v_unit and k_calc left at 0, the first row's 1 P at 100 1/s shows as 100.
    EXPECT_NEAR(num(wb, QStringLiteral("Power Law Data"), QStringLiteral("G2")), 100, 1e-9);
    // Two power-law rows keep the power-law sheet visible.
    EXPECT_EQ(wb.state(QStringLiteral("Power Law Data")), QStringLiteral("visible"));
}

// The program's own binding finds the built library beside the program and runs every export.
TEST_F(DravixTest, ProgramBindingRunsEachExport)
{
    kvtest::RecordingDialogs dialogs;
    // The binding looks for the library in the folder holding the built one. None of its own error
    // dialogs may appear.
    kv::ReportLibrary lib(dialogs, QFileInfo(QStringLiteral(DRAVIX_LIBRARY)).absolutePath());
    kv::ScriptedReportUser user(saveTo(out(QStringLiteral("binding-raw.xlsx"))));
    EXPECT_TRUE(lib.RawDataToExcel(fx_.quickTestRun, 1, conn()));
    user.setScript(saveTo(out(QStringLiteral("binding-pl.xlsx"))));
    EXPECT_TRUE(lib.PLDataToExcel(fx_.quickTestRun, 1, conn(), 10, 100, 170, 511, 1, 0));
    user.setScript(saveTo(out(QStringLiteral("binding-all.xlsx"))));
    EXPECT_TRUE(lib.AllDataToExcel(fx_.quickTestRun, 1, conn(), 10, 100, 170, 511, 1, 0, 0, 10));
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(user.reportDialogs, (QStringList{"Kelvora Raw Data Report", "Kelvora Power Law Data Report",
                                               "Kelvora Full Test/Data Report"}));
    EXPECT_EQ(user.errorCount(), 0);
    for (const char *f : {"binding-raw.xlsx", "binding-pl.xlsx", "binding-all.xlsx"})
        EXPECT_TRUE(QFileInfo::exists(out(QString::fromLatin1(f)))) << f;
}

} // namespace
