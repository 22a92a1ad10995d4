// The report's computed columns, labels, graph query and connection text.
#include "reportlib/calcfields.h"
#include "reportlib/chartstyle.h"
#include "core/dialogs.h"
#include "core/reginisettings.h"
#include "reportlib/connection.h"
#include "reportlib/reportdialog.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace kv;

// Each text maps to seconds or to no value. The accepted cases cover hours past 24, a comma
// decimal, two fields read as minutes and seconds, and trimmed spaces. Empty text, a negative
// field, four fields, an exponent and empty seconds are rejected. 596523:14:07 is 596523*3600 +
// 840 + 7 = 2147483647, the largest 32-bit int; half a second more, or an overlong seconds field,
// is refused.
TEST(ReportTestTime, ReadByFields)
{
    const struct {
        const char *text;
        std::optional<double> seconds;
    } cases[] = {
        {"00:00:05.5", 5.5},        {"00:01:02,5", 62.5},      {"25:00:00.0", 90000},
        {"100:00:00.5", 360000.5},  {"1:02:03", 3723},         {"05:07.5", 307.5},
        {" 00:00:07 ", 7},          {"", std::nullopt},        {"not a time", std::nullopt},
        {"00:-1:00", std::nullopt}, {"1:2:3:4", std::nullopt}, {"00:00:1e3", std::nullopt},
        {"00:00:", std::nullopt},
        {"596523:14:07", 2147483647}, // the longest run time
        {"596523:14:07.5", std::nullopt},
        {"00:00:99999999999999999999", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TestTimeSeconds(QString::fromLatin1(c.text)), c.seconds) << c.text;
}

// Rounding to whole seconds ties to the even neighbour: 5.5 gives 6, 6.5 gives 6, 7.5 gives 8 and
// 100:00:00.5 gives 100:00:00. 23:59:59.6 rounds up to 24:00:00 rather than wrapping, and
// unreadable or overflowing text gives an empty string.
TEST(ReportTestTime, TotalTimeRoundsHalvesToEven)
{
    const struct {
        const char *text;
        const char *total;
    } cases[] = {
        {"00:00:05.5", "00:00:06"},
        {"00:00:06.5", "00:00:06"},
        {"00:00:07.5", "00:00:08"},
        {"00:00:07.4", "00:00:07"},
        {"23:59:59.6", "24:00:00"},
        {"100:00:00.5", "100:00:00"},
        {"garbage", ""},
        {"00:00:99999999999999999999", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TotalTimeText(QString::fromLatin1(c.text)), QString::fromLatin1(c.total)) << c.text;
}

TEST(ReportLabels, ViscosityAtShearRate)
{
    {
        // The C guard lives only in this inner block, so it has ended before the German one is
        // created below.
        kvtest::LocaleGuard c(QStringLiteral("C"));
        EXPECT_EQ(ViscAtSRateLabel(2.5), QStringLiteral("Visc. @ SR 2.5"));
        EXPECT_EQ(ViscAtSRateLabel(0), QStringLiteral("Visc. @ SR 0"));
        EXPECT_EQ(ViscAtSRateLabel(12345.678), QStringLiteral("Visc. @ SR 12345.678"));
    }
    kvtest::LocaleGuard de(QStringLiteral("de_DE"));
    // Under de_DE the label's number takes a comma, while the "Visc." abbreviation keeps its dot.
    EXPECT_EQ(ViscAtSRateLabel(2.5), QStringLiteral("Visc. @ SR 2,5"));
    EXPECT_EQ(ViscAtSRateLabel(1000.5), QStringLiteral("Visc. @ SR 1000,5"));
}

// First-axis codes 0, 3, 5 and 7 name their own columns, while 8 and -1 fall back to viscosity. On
// the second axis, code 4 is shear rate and codes 8 and 10 give an empty column and label; only 10
// counts as the axis being off.
TEST(ReportGraph, AxisCodes)
{
    const struct {
        int code;
        const char *column, *label;
    } first[] = {{0, "Viscosity", "Viscosity"}, {3, "sstress", "Shear Stress"}, {5, "bathtemp", "Bath Temp."},
                 {7, "Pressure", "Pressure"},   {8, "Viscosity", "Viscosity"},  {-1, "Viscosity", "Viscosity"}};
    for (const auto &c : first) {
        EXPECT_EQ(FirstAxis(c.code).column, QString::fromLatin1(c.column)) << c.code;
        EXPECT_EQ(FirstAxis(c.code).label, QString::fromLatin1(c.label)) << c.code;
    }
    EXPECT_EQ(SecondAxis(4).column, QStringLiteral("SRate"));
    EXPECT_EQ(SecondAxis(4).label, QStringLiteral("Shear Rate"));
    EXPECT_TRUE(SecondAxis(8).column.isEmpty());
    EXPECT_TRUE(SecondAxis(10).label.isEmpty());
    EXPECT_TRUE(SecondAxisOff(10));
    EXPECT_FALSE(SecondAxisOff(7));
}

// A second-axis code of 10 selects the constant 0.0 instead of a column. The order column is put
// into ORDER BY as given, and the data id stays a placeholder.
TEST(ReportGraph, QueryText)
{
    EXPECT_EQ(
        SQLXYText(0, 10, QStringLiteral("seq")),
        QStringLiteral(
            "Select testtime as time,Viscosity AS Y1 , 0.0 As Y2  From qor_rawdata where DataID = ? ORDER BY seq ASC"));
    EXPECT_EQ(SQLXYText(6, 1, QStringLiteral("CreateDate")),
              QStringLiteral("Select testtime as time,Temperature AS Y1 , Speed As Y2  From qor_rawdata where DataID = "
                             "? ORDER BY CreateDate ASC"));
}

// K' 10 dyn·s^n/cm² becomes lbf·s^n/ft² by dividing by 478.8026. Viscosity in cP is K *
// rate^(n-1): at 100 1/s, 10 * 100^-0.5 = 1 P = 100 cP, and at 1 1/s, 10 P = 1000 cP. Zero and
// negative rates give 0.
TEST(ReportPowerLaw, ConvertsKPrimeAndViscosities)
{
    ReportModuleState s;
    s.SRate1 = 100;
    s.SRate2 = 0;
    s.SRate3 = -5;
    s.SRate4 = 1;
    s.units.new_kunits = K_PrimeUnits::lbspft;
    s.units.new_vunits = ViscosityUnits::cp;
    const PLCalc c = CalcPowerLawRow(0.5, 10, s);
    EXPECT_DOUBLE_EQ(c.Calc_Kprime, 10 / 478.8026);
    EXPECT_NEAR(c.u[0], 100, 1e-9); // 10 dyn*s^n/cm2 * 100^-0.5 = 1 P
    EXPECT_EQ(c.u[1], 0);
    EXPECT_EQ(c.u[2], 0);
    EXPECT_NEAR(c.u[3], 1000, 1e-9);
}

// A bare path reads as an SQLite database, and a description written by toText reads back equal to
// the original. Blank text, a PostgreSQL description with only a host, an unknown backend and an
// unclosed brace all fail, and each gives a reason.
TEST(ReportConnection, ReadsDescriptionOrPath)
{
    const auto path = parseConnectionText(QStringLiteral("/data/kelvora.db"));
    ASSERT_TRUE(path);
    EXPECT_EQ(path->backend, Backend::SQLite);
    EXPECT_EQ(path->database, QStringLiteral("/data/kelvora.db"));

    ConnectionDescription pg;
    pg.backend = Backend::PostgreSQL;
    pg.host = QStringLiteral("db1");
    pg.port = 5433;
    pg.database = QStringLiteral("kv");
    pg.user = QStringLiteral("lab");
    const auto read = parseConnectionText(pg.toText());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, pg);

    for (const char *bad :
         {"", "  ", "backend=postgresql;host=db1", "backend=nosuch;database=x", "database={unclosed"}) {
        QString why;
        EXPECT_FALSE(parseConnectionText(QString::fromLatin1(bad), &why)) << bad;
        EXPECT_FALSE(why.isEmpty()) << bad;
    }
}

// The password is the site's stored secret, and only for the site's own database.
TEST(ReportConnection, PasswordOfTheStoredConnectionOnly)
{
    kvtest::TempEnv env;
    ConnectionDescription site;
    site.backend = Backend::PostgreSQL;
    site.host = QStringLiteral("db1");
    site.database = QStringLiteral("kv");
    site.user = QStringLiteral("lab");
    LogDialogs dialogs;
    ASSERT_TRUE(RegIniSettings(dialogs).SaveConnection1({site.toText(), QStringLiteral("s3cret")}));

    // The stored password comes back only for a description equal to the saved one; a different
    // host gets none, and so does integrated authentication.
    EXPECT_EQ(reportConnectionPassword(site), QStringLiteral("s3cret"));
    ConnectionDescription other = site;
    other.host = QStringLiteral("elsewhere");
    EXPECT_TRUE(reportConnectionPassword(other).isEmpty());
    ConnectionDescription integrated = site;
    integrated.authentication = Authentication::Integrated;
    EXPECT_TRUE(reportConnectionPassword(integrated).isEmpty());
}

// Ticks at round steps, at most ten of them, from the step at or below the first time to the step at or
// above the last one.
TEST(ReportTimeAxis, RoundStepsThatEndWithTheData)
{
    // Times are in seconds, but the axis values are fractions of a day, hence the factor 86400.
    // Example: 5.5 to 62.5 s gives 10 s steps from 0 to 70. A zero span still gets a 1 s range.
    // Steps of a minute or more switch to the hh:mm format and title.
    const struct {
        double first, last;
        double min, max, step; // seconds
        const char *format;
    } cases[] = {
        {5.5, 62.5, 0, 70, 10, "[hh]:mm:ss"},
        {62.5, 62.5, 62, 63, 1, "[hh]:mm:ss"},
        {0, 0, 0, 1, 1, "[hh]:mm:ss"},
        {30, 600, 0, 600, 60, "[hh]:mm"},
        {314572.5, 314999.7, 314520, 315000, 60, "[hh]:mm"},
        {0, 8 * 3600.0, 0, 8 * 3600.0, 3600, "[hh]:mm"},
        {0, 315000, 0, 8 * 43200.0, 43200, "[hh]:mm"},
        {0, 20 * 86400.0, 0, 20 * 86400.0, 2 * 86400.0, "[hh]:mm"},
        {62.5, 5.5, 0, 70, 10, "[hh]:mm:ss"},
    };
    for (const auto &c : cases) {
        const TimeAxisScale a = TimeAxisFor(c.first, c.last);
        EXPECT_NEAR(a.min * 86400, c.min, 1e-6) << c.first << " " << c.last;
        EXPECT_NEAR(a.max * 86400, c.max, 1e-6) << c.first << " " << c.last;
        EXPECT_NEAR(a.major * 86400, c.step, 1e-6) << c.first << " " << c.last;
        EXPECT_STREQ(a.format, c.format) << c.first << " " << c.last;
        EXPECT_EQ(a.title, c.step < 60 ? QStringLiteral("Test Time (hh:mm:ss)") : QStringLiteral("Test Time (hh:mm)"));
    }
}

// The save dialog of an export starts on a file named after the run.
TEST(ReportFileName, NamedAfterTheTestNumberAndTheReport)
{
    const struct {
        const char *testNum;
        int report;
        const char *file;
    } cases[] = {
        {"QT-0412", kv::RawDataReportId, "/docs/QT-0412 Raw Data.xlsx"},
        {"QT-0412", kv::PLDataReportId, "/docs/QT-0412 Power Law Data.xlsx"},
        {" 261212210106 ", kv::FullReportId, "/docs/261212210106 Full Report.xlsx"},
        {"A/B:7*?", kv::RawDataReportId, "/docs/A_B_7__ Raw Data.xlsx"}, // no folder or drive inside a name
        {nullptr, kv::RawDataReportId, "/docs/Run 57 Raw Data.xlsx"},     // no header row: the data id
        {"   ", kv::FullReportId, "/docs/Run 57 Full Report.xlsx"},
    };
    // The name uses the trimmed test number with path and wildcard characters turned into
    // underscores. With no header, or only blanks, it falls back to "Run" and the data id 57.
    for (const auto &c : cases) {
        kv::ReportData d;
        d.reportid = c.report;
        d.dataid = 57;
        if (c.testNum) {
            kv::HeaderRow h;
            h.test_num = QString::fromLatin1(c.testNum);
            d.header = h;
        }
        EXPECT_EQ(kv::suggestedReportFile(d, QStringLiteral("/docs")), QString::fromLatin1(c.file)) << c.file;
    }
}
