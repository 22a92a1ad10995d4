/*
 * Tests ReportLibrary, which loads the report library from a folder (beside the program by
 * default) and shows errors through a dialogs object. Each test copies a built fake into a
 * temporary folder and counts the messages RecordingDialogs records. It then asks the fake what
 * call it last got and reads the memory map to see when the file is loaded.
 */
#include "core/reportbinding.h"

#include "recordingdialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// The library's own record of its last call, through a second handle on the same file.
QString lastCall(const QString &path)
{
    // A second handle shares the instance already loaded from this path, so the text is that
    // instance's state; a file that will not load or lacks the export gives the marker text.
    QLibrary lib(path);
    auto f = reinterpret_cast<const char *(*)()>(lib.resolve("kvfake_last_call"));
    return f ? QString::fromUtf8(f()) : QStringLiteral("<not loaded>");
}

// Reads the process memory map, so it checks loading without loading anything itself.
bool mapped(const QString &path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(path));
}

class ReportBindingTest : public ::testing::Test {
protected:
    // A failed assertion here returns only from this helper, and QFile::copy also fails if the
    // file already exists.
    void place(const char *builtLibrary)
    {
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(builtLibrary), path));
    }

    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("libdravix.so"));
    kvtest::RecordingDialogs dialogs;
};

} // namespace

TEST_F(ReportBindingTest, LooksBesideTheProgramByDefault)
{
    ReportLibrary lib(dialogs);
    EXPECT_EQ(lib.libraryPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/libdravix.so"));
}

TEST_F(ReportBindingTest, AMissingLibraryIsReportedAndLoadedOnceItIsThere)
{
    ReportLibrary lib(dialogs, folder.path());
    EXPECT_FALSE(lib.RawDataToExcel(7, 1, QStringLiteral("db")));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Error);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QStringLiteral("The report library cannot be loaded: ")));
    EXPECT_TRUE(dialogs.shown[0].text.contains(path)) << dialogs.shown[0].text.toStdString();

    // A failed load is not remembered: once the file is there, the next call loads it and shows no
    // new message.
    place(KV_FAKE_FULL);
    EXPECT_FALSE(mapped(path));
    EXPECT_TRUE(lib.RawDataToExcel(7, 1, QStringLiteral("db")));
    EXPECT_EQ(dialogs.shown.size(), 1) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(lastCall(path), QStringLiteral("RawDataToExcel 7 1 [db]"));
}

TEST_F(ReportBindingTest, NothingIsLoadedBeforeTheFirstCallAndNothingUnloaded)
{
    place(KV_FAKE_FULL);
    {
        ReportLibrary lib(dialogs, folder.path());
        EXPECT_FALSE(mapped(path));
        // The sum 0.1 + 0.2 shows that doubles reach the library at full precision, recorded as
        // 0.30000000000000004.
        EXPECT_TRUE(lib.AllDataToExcel(42, 0, QStringLiteral("backend=postgres;host=läb"), 511.0, 170.0, 0.1 + 0.2,
                                       40.0, 3, 2, 5, 10));
    }
    EXPECT_TRUE(mapped(path));
    EXPECT_EQ(lastCall(path),
              QStringLiteral("AllDataToExcel 42 0 [backend=postgres;host=läb] 511 170 0.30000000000000004 40 3 2 5 10"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(ReportBindingTest, AMissingExportIsReportedPerCallAndFoundOnceProvided)
{
    place(KV_FAKE_LATE);
    ReportLibrary lib(dialogs, folder.path());
    EXPECT_FALSE(lib.PLDataToExcel(9, 1, QStringLiteral("db"), 511, 170, 100, 40, 1, 2));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QStringLiteral("The report library has no function PLDataToExcel: ")))
        << dialogs.shown[0].text.toStdString();

    // The library itself stays usable.
    EXPECT_TRUE(lib.RawDataToExcel(9, 0, QStringLiteral("db")));
    EXPECT_EQ(lastCall(path), QStringLiteral("RawDataToExcel 9 0 [db]"));
    EXPECT_EQ(dialogs.shown.size(), 1);

    QLibrary handle(path);
    *reinterpret_cast<int *>(handle.resolve("kvfake_provide_pl")) = 1;
    // A failed export lookup is not remembered either: once the flag provides it, the next call
    // finds it.
    EXPECT_TRUE(lib.PLDataToExcel(9, 1, QStringLiteral("db"), 511, 170, 100, 40, 1, 2));
    EXPECT_EQ(lastCall(path), QStringLiteral("PLDataToExcel 9 1 [db] 511 170 100 40 1 2"));
    EXPECT_EQ(dialogs.shown.size(), 1);
}
