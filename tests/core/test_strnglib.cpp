/*
 * Tests the string helpers: padding, splitting on a delimiter, replacing the first match, deleting
 * a character, picking a number's decimal separator and counting a mask's decimal places.
 * LocaleGuard sets the locale for its scope, so mask results follow the active locale.
 */
#include "core/strnglib.h"
#include "testenv.h"

#include <gtest/gtest.h>

using namespace kv;

TEST(StrngLib, PaddingNeverCuts)
{
    QString s = QStringLiteral("7");
    PrePad(QLatin1Char('0'), s, 3);
    EXPECT_EQ(s, QStringLiteral("007"));
    // A width below the length leaves the text as it is: "007" at width 2 stays "007".
    PrePad(QLatin1Char('0'), s, 2);
    EXPECT_EQ(s, QStringLiteral("007"));
    QString t = QStringLiteral("ab");
    PostPad(QLatin1Char(' '), 5, t);
    EXPECT_EQ(t, QStringLiteral("ab   "));
    PostPad(QLatin1Char(' '), 1, t);
    EXPECT_EQ(t, QStringLiteral("ab   "));
}

TEST(StrngLib, ParseDelimitedText)
{
    struct Case {
        const char *in;
        QStringList out;
    };
    // Each delimiter adds a field, so "" gives one empty field and "a::b" gives three.
    const Case cases[] = {
        {"0:1:2", {"0", "1", "2"}},
        {"", {""}},
        {"a::b", {"a", "", "b"}},
        {"a:", {"a", ""}},
        {":a", {"", "a"}},
        {"abc", {"abc"}},
    };
    for (const auto &c : cases) {
        // The stale entry checks that the list is replaced, not appended to.
        QStringList out{QStringLiteral("stale")};
        ParseDelimitedText(QString::fromLatin1(c.in), QLatin1Char(':'), out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(StrngLib, ReplaceFirstOnly)
{
    EXPECT_EQ(Replace(QStringLiteral("a-b-c"), QStringLiteral("-"), QStringLiteral("+")), QStringLiteral("a+b-c"));
    EXPECT_EQ(Replace(QStringLiteral("abc"), QStringLiteral("x"), QStringLiteral("+")), QStringLiteral("abc"));
    EXPECT_EQ(Replace(QStringLiteral("abc"), QString(), QStringLiteral("+")), QStringLiteral("abc"));
    EXPECT_EQ(DeleteCharFromStr(QLatin1Char(' '), QStringLiteral(" 1 2 ")), QStringLiteral("12"));
}

TEST(StrngLib, GetSeparatorPointWins)
{
    // With both a comma and a point the point wins, and with neither the result is empty.
    EXPECT_EQ(GetSeparator(QStringLiteral("1,000.5")), QStringLiteral("."));
    EXPECT_EQ(GetSeparator(QStringLiteral("1,5")), QStringLiteral(","));
    EXPECT_EQ(GetSeparator(QStringLiteral("15")), QString());
}

TEST(StrngLib, MaskDecPlacesFollowsLocale)
{
    const QString mask = QStringLiteral("9999.9;1; ");
    {
        kvtest::LocaleGuard l(QStringLiteral("en_US"));
        EXPECT_EQ(MaskDecPlaces(mask), 1);
        EXPECT_EQ(MaskDecPlaces(QStringLiteral("99.999")), 3);
        EXPECT_EQ(MaskDecPlaces(QStringLiteral("99:99;1;")), 0);
    }
    {
        kvtest::LocaleGuard l(QStringLiteral("de_DE"));
        // The same mask gives 0 under de_DE, where the comma, not the point, separates decimals.
        EXPECT_EQ(MaskDecPlaces(mask), 0);
        EXPECT_EQ(MaskDecPlaces(QStringLiteral("9999,99;1; ")), 2);
    }
}
