// A run longer than one sheet holds, written with the real sheet size: the rows go on in
// "Raw Data (2)" and "Raw Data Graph (2)", and each graph sheet's chart covers its own rows.
#include "fixturedb.h"
#include "reportlib/connection.h"
#include "reportlib/reportdata.h"
#include "reportlib/reports.h"
#include "workbook.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// The run is 1,425 rows longer than the first sheet holds: 1,050,000 − 1,048,575. The 1,048,575 is
// a full sheet's rows below its header row.
constexpr int kRows = 1050000;
constexpr int kFirstSheetRows = 1048575;

// Plots of the first chart on the sheet; each plot is one value axis with its series.
QJsonArray plots(const kvtest::Workbook &wb, const QString &sheet)
{
    return wb.charts(sheet).at(0).toObject().value(QStringLiteral("plots")).toArray();
}

// The cell range the plot's first series uses for its "x" or "y" values.
QString series(const QJsonObject &plot, const char *which)
{
    return plot.value(QStringLiteral("series")).toArray().at(0).toObject().value(QLatin1String(which)).toString();
}

double axisSeconds(const QJsonObject &plot, const char *field)
{
    return plot.value(QStringLiteral("x_axis")).toObject().value(QLatin1String(field)).toDouble() * 86400;
}

TEST(ReportLongRun, EachGraphSheetChartsItsOwnRows)
{
    QTemporaryDir dir;
    int id = 0;
    {
        // The writer's handle lives only in this block, so no copy of it remains when its
        // connection is closed below.
        const kvtest::SqliteDatabase s =
            kvtest::createSqliteDatabase(dir.filePath(QStringLiteral("long.db")), QStringLiteral("long-writer"));
        id = kvtest::addBulkRun(s.db, *makeDialect(Backend::SQLite), kRows);
    }
    closeConnection(QStringLiteral("long-writer"));

    const QString file = dir.filePath(QStringLiteral("long.xlsx"));
    QString error;
    ASSERT_TRUE(openReportConnection(QStringLiteral("long-report"), dir.filePath(QStringLiteral("long.db")), &error))
        << error.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("long-report"), false);
        ReportModuleState state;
        state.temperature_Unit = 1;
        state.axY1 = 6;
        // With axY2 set to 0 the graph still gets a second plot, which the size check below relies
        // on.
        state.axY2 = 0;
        ReportData data;
        ASSERT_TRUE(AllDataReport(db, id, state, data, &error)) << error.toStdString();
        ASSERT_TRUE(WriteReport(db, data, state, file, &error)) << error.toStdString();
    }
    closeConnection(QStringLiteral("long-report"));

    const kvtest::Workbook wb(file, 0); // sheets and charts, no cells
    ASSERT_TRUE(wb.error().isEmpty()) << wb.error().toStdString();
    EXPECT_EQ(wb.sheetNames(), (QStringList{"Info", "Quick Test Template", "KESTUN Program", "Step Test Template",
                                            "Raw Data", "Raw Data (2)", "Raw Data Graph", "Raw Data Graph (2)",
                                            "Power Law Data"}));
    // Data rows per graph sheet are 1,048,575 on the first and 1,425 on the second. maxRow also
    // counts the header row, which gives 1,048,576 and 1,426.
    const int lastRows[2] = {kFirstSheetRows, kRows - kFirstSheetRows};
    const QString graphs[2] = {QStringLiteral("Raw Data Graph"), QStringLiteral("Raw Data Graph (2)")};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(wb.maxRow(graphs[i]), lastRows[i] + 1);
        const QJsonArray p = plots(wb, graphs[i]);
        ASSERT_EQ(p.size(), 2) << graphs[i].toStdString();
        const QString end = QString::number(lastRows[i] + 1);
        const QString quoted = QStringLiteral("'%1'!").arg(graphs[i]);
        // Each range starts at row 2, under the header, and ends at the sheet's own last row, so
        // no chart reaches into the other sheet's rows.
        EXPECT_EQ(series(p.at(0).toObject(), "y"), quoted + QStringLiteral("$Y$2:$Y$") + end);
        EXPECT_EQ(series(p.at(0).toObject(), "x"), quoted + QStringLiteral("$AA$2:$AA$") + end);
        EXPECT_EQ(series(p.at(1).toObject(), "y"), quoted + QStringLiteral("$Z$2:$Z$") + end);
        // The second plot is drawn against the right-hand value axis.
        EXPECT_EQ(p.at(1).toObject().value(QStringLiteral("y_axis")).toObject().value(QStringLiteral("pos")).toString(),
                  QStringLiteral("r"));
    }
    // The time axes cover each sheet's times: 0 to 314,572.2 s, then 314,572.5 s to 314,999.7 s.
    const QJsonObject first = plots(wb, graphs[0]).at(0).toObject();
    // The figures match rows 0.3 s apart from 0 s: row 1,048,575 ends the first sheet at 314,572.2
    // s, row 1,048,576 opens the second at 314,572.5 s, and row 1,050,000 ends it at 314,999.7 s.
    const QJsonObject second = plots(wb, graphs[1]).at(0).toObject();
    EXPECT_NEAR(axisSeconds(first, "min"), 0, 1e-3);
    EXPECT_GE(axisSeconds(first, "max"), 314572.2);
    // An axis end may be rounded outward to a tick, but by no more than one major step beyond the
    // sheet's first or last time.
    EXPECT_LE(axisSeconds(first, "max") - 314572.2, axisSeconds(first, "major"));
    EXPECT_LE(axisSeconds(second, "min"), 314572.5);
    EXPECT_GT(axisSeconds(second, "min"), 314572.5 - axisSeconds(second, "major"));
    EXPECT_GE(axisSeconds(second, "max"), 314999.7);
    EXPECT_LE(axisSeconds(second, "max") - 314999.7, axisSeconds(second, "major"));
}

} // namespace
