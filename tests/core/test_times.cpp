#include "core/globalvars.h"
#include "testenv.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace kv;

TEST(TimeInterval, Forms)
{
    kvtest::LocaleGuard l(QStringLiteral("en_US"));
    struct Case {
        double secs;
        bool large, micro, hours;
        const char *text;
    };
    const Case cases[] = {
        {3725, false, false, true, "01:02:05"},
        {3725, true, false, true, "001:02:05"},
        {3725, false, false, false, "62:05"},
        {3725, true, false, false, "062:05"},
        {0, false, false, false, "00:00"},
        {-1, false, false, true, "--:--"},
        {-0.01, true, true, false, "--:--"},
        {5.96, false, true, false, "00:05.9"},
        {360123, false, false, true, "100:02:03"}, // hours grow past two digits
        {59.99, false, false, false, "00:59"},
        {9223372036854774784.0, false, false, true, "2562047788015215:13:04"}, // the last double below 2^63
        {0x1p63, false, false, true, "--:--"},                                  // no 64-bit whole seconds
        {1e19, true, false, true, "--:--"},
        {std::numeric_limits<double>::infinity(), false, false, true, "--:--"},
        {std::numeric_limits<double>::quiet_NaN(), false, false, true, "--:--"},
        {1.2, false, true, false, "00:01.2"},           // held as 1.19999...
        {0.1 * 3, false, true, true, "00:00:00.3"},
        {28799.9 + 0.1, false, true, true, "08:00:00.0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TimeInterval(c.secs, c.large, c.micro, c.hours), QString::fromLatin1(c.text)) << c.secs;
}

TEST(TimeInterval, TenthsUseTheLocaleSeparator)
{
    kvtest::LocaleGuard l(QStringLiteral("de_DE"));
    EXPECT_EQ(TimeInterval(5.96, false, true, false), QStringLiteral("00:05,9"));
}

TEST(ReverseTime, Forms)
{
    struct Case {
        const char *text;
        bool hours;
        int secs;
    };
    const Case cases[] = {
        {"01:02:03", true, 3723},
        {"1:02:03", true, 3723}, // one-digit hours read by fields
        {"100:02:03", true, 360123},
        {"02:03", false, 123},
        {"2:03", false, 123},
        {"62:05", false, 3725},
        {"00:00:05", true, 5},
        {" 1:05", false, 65},    // unfilled mask digit
        {"  :05", false, 5},
        {"ab:cd", false, 0},
        {"01:x2:03", true, 0},
        {"", true, 0},
        {"", false, 0},
        {"0203", false, 123},    // no colon: digits filled in front
        {"1:2:3:4", true, 0},
        {"01:02:03.4", true, 3723}, // stored test times carry tenths
        {"00:00:05,9", true, 5},
        {"00:05.9", false, 5},
        {"01:02:03.x", true, 0},
        {"596523:14:07", true, 2147483647}, // the longest time an int holds
        {"596523:14:08", true, 0},          // fits the stored column, but is no run time
        {"596524:00:00", true, 0},
        {"99999999:00", true, 0},
        {"99999999:00", false, 0},
        {"99999999999:00", false, 0},       // a field beyond an int
        // Separators, blanks and field limits anywhere in the text.
        {"01:02.5:03", true, 0},            // tenths only after the seconds
        {"01:02:03.4.5", true, 0},
        {"01:02:03.4,5", true, 0},
        {"01:02:03.", true, 3723},
        {"01:02:03 , 4", true, 3723},
        {"1 2:03", false, 723},             // blanks inside a field are dropped
        {":", false, 0},
        {"::", true, 0},
        {":::", true, 0},
        {"0000000000001:00", false, 60},    // leading zeros are no overflow
        {"00:00:2147483648", true, 0},
        {"00:00:01.2147483648", true, 0},   // nor are the tenths
        {"00:00:01.2147483647", true, 1},
        {"00:+1:00", true, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReverseTime(QString::fromLatin1(c.text), c.hours), c.secs) << c.text;
}

TEST(ReadTimeText, ZeroIsTold)
{
    // A time of 0 reads; a text that is no time does not.
    const struct {
        const char *text;
        std::optional<int> secs;
    } cases[] = {{"00:00", 0}, {":", 0}, {"  :  :  ", 0}, {"", std::nullopt}, {"00:+1:00", std::nullopt},
                 {"01:02.5:03", std::nullopt}, {"596523:14:08", std::nullopt}, {"0:0:0:0", std::nullopt}};
    for (const auto &c : cases)
        EXPECT_EQ(ReadTimeText(QString::fromLatin1(c.text), true), c.secs) << c.text;
}

// Times as typed in masked boxes and cells (whose text leaves unfilled places out: "5:00:" is what a
// "99:99:99" mask gives for 5 typed in the hours) or as written: read by fields, written by fields.
TEST(TimeByFields, ReadsFieldsRaisesToTheMinimumAndFitsTheWidth)
{
    struct Case {
        const char *typed;
        bool hours;
        int minimum, width;
        const char *written; // nullptr: does not read
    };
    const Case cases[] = {
        {"5:00", true, 5, 10, "00:05:00"},
        {"1:30", true, 5, 10, "00:01:30"},
        {"2:00:00", true, 5, 10, "02:00:00"},
        {"5:00:", true, 5, 10, "05:00:00"},
        {"5 :  :  ", true, 5, 10, "05:00:00"},
        {"17 :0:0", true, 5, 10, "17:00:00"},
        {"00: 1:00", true, 5, 10, "00:01:00"},
        {"00:00:300000", true, 5, 10, "83:20:00"},
        {"00:00:03", true, 5, 10, "00:00:05"},
        {"  :  :02", true, 5, 10, "00:00:05"},
        {"::", true, 5, 10, "00:00:05"},
        {"0:0:2", true, 0, 10, "00:00:02"},
        {"1:", false, 5, 10, "01:00"},
        {"1 :  ", false, 5, 5, "01:00"},
        {"0:30", false, 5, 10, "00:30"},
        {"00:02", false, 5, 10, "00:05"},
        {"99:99", false, 5, 5, nullptr},  // 100:39 is wider than its box
        {"99:99", false, 5, 10, "100:39"},
        {"99999:00:00", true, 5, 10, nullptr},
        {"00:+1:00", true, 5, 10, nullptr},
        {"+0:30", false, 5, 10, nullptr},
        {"1:xx:00", true, 5, 10, nullptr},
        {"00:00:2147483648", true, 5, 10, nullptr},
        {"5", true, 5, 10, nullptr},
        {"", false, 0, 10, nullptr},
    };
    for (const Case &c : cases) {
        const std::optional<QString> t = timeByFields(QString::fromLatin1(c.typed), c.hours, c.minimum, c.width);
        if (c.written)
            EXPECT_EQ(t.value_or(QStringLiteral("refused")), QString::fromLatin1(c.written)) << c.typed;
        else
            EXPECT_FALSE(t) << c.typed << " gave " << t->toStdString();
    }
}

TEST(ReverseTime, ReadsBackWhatTimeIntervalWrites)
{
    for (int s : {0, 1, 59, 60, 3599, 3600, 3725, 86399, 90061, 359999}) {
        EXPECT_EQ(ReverseTime(TimeInterval(s, false, false, true), true), s) << s;
        EXPECT_EQ(ReverseTime(TimeInterval(s, false, false, false), false), s) << s;
    }
}

TEST(TimeRoutines, TimeToSeconds)
{
    EXPECT_DOUBLE_EQ(TimeToSeconds(1.5), 129600.0);
}

TEST(CheckPath, ExistingFolderOrStartupPath)
{
    QTemporaryDir a, b;
    const QString saved = QDir::currentPath();
    const QString file = a.path() + QStringLiteral("/backup.bak");
    EXPECT_EQ(CheckPath(file, b.path() + QLatin1Char('/')), a.path() + QLatin1Char('/'));
    EXPECT_EQ(QDir::currentPath(), QDir(a.path()).canonicalPath());
    EXPECT_EQ(CheckPath(a.path() + QStringLiteral("/missing/x.bak"), b.path() + QLatin1Char('/')), b.path() + QLatin1Char('/'));
    QDir::setCurrent(saved);
}
