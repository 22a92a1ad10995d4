// The workbook writers and preparation steps, called directly on a real SQLite fixture.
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

using namespace kv;
using kvtest::Workbook;

namespace {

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
        report_ = {};
        closeConnection(QStringLiteral("writer-report"));
        db_ = {};
        closeConnection(QStringLiteral("writer-fixture"));
    }

    QTemporaryDir dir_;
    std::unique_ptr<Dialect> dialect_ = makeDialect(Backend::SQLite);
    QSqlDatabase db_, report_;
    kvtest::ReportFixture fx_;
    ReportModuleState state_;
};

// Past the rows a sheet holds, the rows go on in "Raw Data (2)" (and so on), each with its header row.
TEST_F(ReportWriterTest, RowsBeyondASheetContinueOnTheNextSheet)
{
    ReportData data;
    QString error;
    state_.axY2 = 1;
    ASSERT_TRUE(AllDataReport(report_, fx_.quickTestRun, state_, data, &error)) << error.toStdString();
    const QString file = dir_.filePath(QStringLiteral("split.xlsx"));
    ASSERT_TRUE(WriteReport(report_, data, state_, file, &error, WriterOptions{2})) << error.toStdString();

    Workbook wb(file);
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    EXPECT_EQ(wb.sheetNames(),
              (QStringList{"Info", "Quick Test Template", "KESTUN Program", "Step Test Template", "Raw Data",
                           "Raw Data (2)", "Raw Data Graph", "Raw Data Graph (2)", "Power Law Data"}));
    EXPECT_EQ(wb.active(), QStringLiteral("Raw Data Graph"));
    EXPECT_EQ(wb.state(QStringLiteral("KESTUN Program")), QStringLiteral("hidden"));
    EXPECT_EQ(wb.maxRow(QStringLiteral("Raw Data")), 3);
    EXPECT_EQ(wb.value(QStringLiteral("Raw Data (2)"), QStringLiteral("A1")).toString(), QStringLiteral("Viscosity"));
    EXPECT_EQ(wb.value(QStringLiteral("Raw Data (2)"), QStringLiteral("L2")).toString(), QStringLiteral("RAW3"));
    EXPECT_EQ(wb.value(QStringLiteral("Raw Data (2)"), QStringLiteral("M2")).toString(), QStringLiteral("=Info!$G$1"));
    EXPECT_EQ(wb.value(QStringLiteral("Raw Data Graph (2)"), QStringLiteral("Y1")).toString(),
              QStringLiteral("Viscosity"));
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

    ReportData raw;
    ASSERT_TRUE(RawDataReport(report_, fx_.quickTestRun, state_, raw, &error)) << error.toStdString();
    const QString rawFile = dir_.filePath(QStringLiteral("split-raw.xlsx"));
    ASSERT_TRUE(WriteReport(report_, raw, state_, rawFile, &error, WriterOptions{2})) << error.toStdString();
    Workbook rw(rawFile);
    EXPECT_EQ(rw.sheetNames(), (QStringList{"Raw Data", "Raw Data (2)", "Sheet1", "Sheet2"}));
}

TEST_F(ReportWriterTest, UnknownTestTypeShowsNoTemplate)
{
    TestHeaderRow h;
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
    EXPECT_EQ(data.reportid, FullReportId);
}

TEST_F(ReportWriterTest, UnwritableFolderIsReported)
{
    ReportData data;
    QString error;
    ASSERT_TRUE(RawDataReport(report_, fx_.quickTestRun, state_, data, &error)) << error.toStdString();
    EXPECT_FALSE(WriteReport(report_, data, state_, dir_.filePath(QStringLiteral("no/such/folder/r.xlsx")), &error));
    EXPECT_FALSE(error.isEmpty());
}

// A database made before rows carried their write order: they are read in time order.
TEST(ReportWriterOlderSchema, RowsWithoutWriteOrderComeInTimeOrder)
{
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
    EXPECT_EQ(wb.value(QStringLiteral("Raw Data"), QStringLiteral("N2")).toString(), QStringLiteral("first"));
    EXPECT_EQ(wb.value(QStringLiteral("Raw Data"), QStringLiteral("N3")).toString(), QStringLiteral("second"));
}

} // namespace
