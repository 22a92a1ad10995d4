// The built libdravix.so driven through its exports against a real SQLite fixture, with a scripted
// user answering its dialogs; the workbooks are read back by python3-openpyxl.
#include "dravixcalls.h"
#include "fixturedb.h"
#include "scripteduser.h"
#include "testenv.h"
#include "workbook.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using kvtest::ExportArgs;
using kvtest::Workbook;

namespace {

constexpr const char *kOpenQuestion = "Do you want to open the generated report file?";

class DravixTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        dbFile_ = dir_->filePath(QStringLiteral("fixture.db"));
        // The program keeps its own connection open while it exports.
        QSqlDatabase db = kvtest::createSqliteFixture(dbFile_, QStringLiteral("fixture-writer"));
        fx_ = kvtest::seedReportFixture(db);
    }
    static void TearDownTestSuite()
    {
        QSqlDatabase::database(QStringLiteral("fixture-writer"), false).close();
        QSqlDatabase::removeDatabase(QStringLiteral("fixture-writer"));
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(kvtest::dravixLoaded()) << kvtest::loadError().toStdString(); }

    QString out(const QString &name) const { return outDir_.filePath(name); }
    static QString conn() { return dbFile_; }

    // The library's own connections still registered (all of them close with the dialog).
    static QStringList libraryConnections()
    {
        QStringList out;
        for (const QString &n : QSqlDatabase::connectionNames())
            if (n.startsWith(QStringLiteral("dravix")))
                out << n;
        return out;
    }

    static QTemporaryDir *dir_;
    static QString dbFile_;
    static kvtest::ReportFixture fx_;
    QTemporaryDir outDir_;
};

QTemporaryDir *DravixTest::dir_ = nullptr;
QString DravixTest::dbFile_;
kvtest::ReportFixture DravixTest::fx_;

kv::ReportUserScript saveTo(const QString &file, bool open = false)
{
    kv::ReportUserScript s;
    s.saveAs = file;
    s.openReport = open;
    return s;
}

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
    EXPECT_EQ(wb.sheetNames(), (QStringList{QStringLiteral("Raw Data"), QStringLiteral("Sheet1"), QStringLiteral("Sheet2")}));
    EXPECT_EQ(wb.rowTexts(QStringLiteral("Raw Data"), 1, QStringLiteral("N")),
              (QStringList{"Viscosity", "Speed", "% Torque", "Shear Stress", "Shear Rate", "Temperature", "Data Interval", "Bob",
                           "Torque Multiplier", "Date/Time", "Bath Temperature", "Pressure", "Test Time", "Raw Data"}));
    // Rows in the order they were written (the third row's clock went back); temperatures in degrees F;
    // test times rounded to whole seconds, halves to the even neighbour.
    EXPECT_EQ(wb.rowTexts(QStringLiteral("Raw Data"), 2, QStringLiteral("N")),
              (QStringList{"120.5", "100", "12.3", "50.2", "170.2", "77", "00:05", "B1", "1.5", "2024-01-02T03:04:11", "86", "300",
                           "00:00:06", "RAW1"}));
    EXPECT_EQ(wb.rowTexts(QStringLiteral("Raw Data"), 3, QStringLiteral("N")),
              (QStringList{"110", "200", "20", "80", "340.5", "104", "00:05", "B1", "1.5", "2024-01-02T03:04:12", "32", "310",
                           "00:00:06", "RAW2"}));
    EXPECT_EQ(wb.rowTexts(QStringLiteral("Raw Data"), 4, QStringLiteral("N")),
              (QStringList{"100", "300", "30", "99.9", "510.7", "14", "00:05", "B1", "1.5", "2024-01-02T03:04:10", "113.9", "0",
                           "00:01:02", "RAW3"}));
    EXPECT_EQ(wb.maxRow(QStringLiteral("Raw Data")), 4);
    EXPECT_EQ(wb.format(QStringLiteral("Raw Data"), QStringLiteral("J2")), QStringLiteral("mm/dd/yyyy hh:mm"));
}

} // namespace
