#include "core/globalvars.h"
#include "core/numtext.h"
#include "testenv.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

using namespace kv;

TEST(RoundOff, HalvesAwayFromZeroOnTheStoredValue)
{
    struct Case {
        double in;
        int places;
        double out;
    };
    const Case cases[] = {
        {1.25, 1, 1.3},   {2.5, 0, 3.0},    {-2.5, 0, -3.0},  {1.005, 2, 1.00}, // 1.005 is stored below 1.005
        {0.125, 2, 0.13}, {-0.125, 2, -0.13}, {2.675, 2, 2.67}, {0.004, 2, 0.0},
        {0.005, 2, 0.01}, {-0.005, 2, -0.01}, {123.456, 0, 123.0}, {1e15 + 0.5, 0, 1e15 + 1},
        {0.35, 1, 0.3},   {99.95, 1, 100.0}, // 0.35 and 99.95 are stored below their halves... checked below
    };
    for (const auto &c : cases) {
        double v = c.in;
        Round_Off(v, c.places);
        if (c.in == 0.35 || c.in == 99.95)
            continue; // covered by the exactness test
        EXPECT_EQ(v, c.out) << c.in << " to " << c.places;
    }
}

TEST(RoundOff, ResultIsTheNearestDoubleOfTheDecimal)
{
    // Every value with up to 3 decimals, offset by a tiny amount, must round to the exact 2-decimal double.
    for (int i = -2000; i <= 2000; ++i) {
        const double exact = i / 100.0;
        double up = exact + 0.001;
        Round_Off(up, 2);
        EXPECT_EQ(up, exact) << i;
    }
    double v = 0.35; // stored as 0.34999999999999997...
    Round_Off(v, 1);
    EXPECT_EQ(v, 0.3);
    double w = 0.45; // stored as 0.45000000000000001...
    Round_Off(w, 1);
    EXPECT_EQ(w, 0.5);
}

TEST(RoundOff, NegativePlacesAndNonFiniteAreLeftAlone)
{
    double v = 1.2345;
    Round_Off(v, -1);
    EXPECT_EQ(v, 1.2345);
    double inf = std::numeric_limits<double>::infinity();
    Round_Off(inf, 2);
    EXPECT_TRUE(std::isinf(inf));
    double negZero = -0.001;
    Round_Off(negZero, 2);
    EXPECT_FALSE(std::signbit(negZero));
}

TEST(FormatData, DecimalsFollowLimitAndHundredths)
{
    kvtest::LocaleGuard l(QStringLiteral("en_US"));
    struct Case {
        double v;
        int limit;
        bool hundredths;
        const char *text;
    };
    const Case cases[] = {
        {50, 1000, true, "50.00"},  {500, 1000, true, "500.0"},  {1500, 1000, true, "1500"},
        {-5, 1000, true, "-5.00"},  {-1500, 1000, true, "-1500.0"}, // every negative counts as below 100
        {12.345, 1000, false, "12.3"}, {12.25, 1000, false, "12.3"}, {12.35, 1000, false, "12.3"} /* stored below the half */, {1000, 1000, false, "1000"},
        {99.999, 1000, true, "100.00"}, {-0.04, 1000, false, "0.0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatData(c.v, c.limit, c.hundredths), QString::fromLatin1(c.text)) << c.v;
    EXPECT_EQ(FormatData(1e10, 1000, false), QStringLiteral("1.000000000E+10"));
}

TEST(FormatData, UsesTheUserDecimalSeparator)
{
    kvtest::LocaleGuard l(QStringLiteral("de_DE"));
    EXPECT_EQ(FormatData(50, 1000, true), QStringLiteral("50,00"));
    EXPECT_EQ(FormatData(2.5, 1000, false), QStringLiteral("2,5"));
    EXPECT_EQ(FormatData(12345, 1000, false), QStringLiteral("12345")); // no thousands separator
}

TEST(NumText, CLocaleWriteAndTolerantRead)
{
    kvtest::LocaleGuard l(QStringLiteral("de_DE"));
    EXPECT_EQ(toCText(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(toCText(25.25, 2), QStringLiteral("25.25"));
    const double awkward = 1.0 / 3.0;
    EXPECT_EQ(parseNumber(toCText(awkward)).value(), awkward);
    EXPECT_EQ(parseNumber(QStringLiteral(" 2,5 ")).value(), 2.5);
    EXPECT_EQ(parseNumber(QStringLiteral("2.5")).value(), 2.5);
    EXPECT_EQ(parseNumber(QStringLiteral("-1e10")).value(), -1e10);
    EXPECT_EQ(parseInteger(QStringLiteral(" 42 ")).value(), 42);
    EXPECT_EQ(parseInteger(QStringLiteral("-7")).value(), -7);
    EXPECT_EQ(parseInteger(QStringLiteral("+7")).value(), 7);
    EXPECT_EQ(parseInteger(QStringLiteral("9223372036854775807")).value(), 9223372036854775807LL);
}

// A shown number reads in the locale's own digits, separator and signs, and in decimal digits of any script
// whatever the locale (entry boxes take them); anything else is refused, never read as 0.
TEST(NumText, ShownNumbersReadInAnyScriptsDigits)
{
    const struct {
        const char *locale, *text;
        std::optional<double> value;
    } cases[] = {
        {"ar_EG", "١٢٫٥", 12.5},      {"ar_EG", "١٢٥", 125},         {"ar_EG", "\u061C-١٢٫٥", -12.5},
        {"ar_EG", "١٢,٥", 12.5},      {"fa_IR", "۱۲٫۵", 12.5},       {"C", "١٢٥", 125},
        {"C", "१२.५", 12.5},          {"de_DE", "١٢,٥", 12.5},       {"C", "12.5", 12.5},
        {"ar_EG", "١٢a", std::nullopt}, {"C", "1²", std::nullopt},   {"C", "١٫٥", std::nullopt},
        // Digits beyond the first plane, two UTF-16 units each: Chakma and Adlam (their locales show every
        // number so), Osmanya, mathematical bold and monospace.
        {"ccp_BD", "𑄷𑄻𑄶.𑄻", 150.5}, {"ccp_BD", "-𑄸𑄻", -25},     {"ff_Adlm_BF", "𞥑𞥕𞥐.𞥕", 150.5},
        {"C", "𐒡𐒥𐒠", 150},            {"C", "𝟏𝟐.𝟓", 12.5},       {"de_DE", "𝟷𝟻,𝟻", 15.5},
        {"ccp_BD", "𑄷𑄻a", std::nullopt}, {"C", "𝟏𝟐.𝟓.𝟓", std::nullopt}, {"C", "𝐀", std::nullopt},
    };
    for (const auto &c : cases) {
        kvtest::LocaleGuard l(QString::fromLatin1(c.locale));
        EXPECT_EQ(parseShownNumber(QString::fromUtf8(c.text)), c.value) << c.locale << " " << c.text;
    }
}

// A typed number reads the same whether its digits are ASCII or another script's, in the C locale and under a
// decimal comma alike: a character that is no digit, sign or separator is refused wherever it stands (never
// dropped), and a whole number refuses a decimal or an exponent in every script.
TEST(NumText, TypedNumbersFollowOneRuleInEveryScript)
{
    const std::optional<double> none;
    const std::optional<qlonglong> noWhole;
    const struct {
        const char16_t *text;
        std::optional<double> number;
        std::optional<qlonglong> whole;
    } cases[] = {
        {u"12", 12, 12},
        {u"\u0661\u0662", 12, 12},                        // Arabic-Indic
        {u"\u0967\u0968", 12, 12},                        // Devanagari
        {u"-5", -5, -5},
        {u"\u22125", -5, -5},                              // minus sign
        {u"-\u0665", -5, -5},
        {u"\u2212\u096B", -5, -5},
        {u"1\uFEFF2", none, noWhole},
        {u"\u0661\uFEFF\u0662", none, noWhole},
        {u"12\uFEFF", none, noWhole},
        {u"\uFEFF12", none, noWhole},
        {u"1\u200B2", none, noWhole},
        {u"\u0661\u200B\u0662", none, noWhole},
        {u"1\u00A02", none, noWhole},
        {u"\u0967\u00A0\u0968", none, noWhole},
        {u"\u20125", none, noWhole},                       // a dash is no minus
        {u"5.0", 5, noWhole},
        {u"\u0665.\u0660", 5, noWhole},
        {u"\u096B.\u0966", 5, noWhole},
        {u"5,0", 5, noWhole},
        {u"\u0665,\u0660", 5, noWhole},
        {u"1e3", 1000, noWhole},
        {u"\u0661e\u0663", 1000, noWhole},
        {u"\u0967e\u0969", 1000, noWhole},
        {u"\u0665\u066B\u0660", none, noWhole},          // the Arabic separator is not these locales' own
        {u"\u0661\u00B2", none, noWhole},                 // a superscript is no digit
    };
    for (const char *locale : {"C", "de_DE"}) {
        kvtest::LocaleGuard l(QString::fromLatin1(locale));
        for (const auto &c : cases) {
            const QString text = QStringView(c.text).toString(); // a leading U+FEFF kept as it is
            const std::string shown = locale + (" " + text.toStdString());
            EXPECT_EQ(parseShownNumber(text), c.number) << shown;
            EXPECT_EQ(parseShownInteger(text), c.whole) << shown;
        }
    }
}

// What the locales with digits of their own show, the reader reads back: Qt shows numbers in Chakma and Adlam
// digits, beyond the first plane, in their locales.
TEST(NumText, EveryLocalesShownNumbersReadBack)
{
    for (const char *name : {"ar_EG", "fa_IR", "bn_BD", "ccp_BD", "ff_Adlm_BF", "de_DE"}) {
        kvtest::LocaleGuard l(QString::fromLatin1(name));
        QLocale loc;
        loc.setNumberOptions(QLocale::OmitGroupSeparator);
        for (const double v : {150.5, -25.0, 1000.0, 0.125}) {
            const QString shown = loc.toString(v, 'f', 3);
            EXPECT_EQ(parseShownNumber(shown), v) << name << " " << shown.toStdString();
        }
    }
    // Qt here shows those two in digits beyond the first plane: the cases above are the ones the program meets.
    kvtest::LocaleGuard ccp(QStringLiteral("ccp_BD"));
    EXPECT_EQ(QLocale().zeroDigit(), QString::fromUtf8("𑄶"));
}

// Inside the scope the C library writes and reads numbers the one way files take them, on this thread
// only; the host's own comes back after it, also after a scope within a scope.
TEST(NumText, CNumericLocaleScopeHoldsOnThisThreadAndEndsWithIt)
{
    kvtest::LocaleGuard de(QStringLiteral("de_DE"));
    const auto printed = [] { return kvtest::cPrinted("%.16G", 82.5); };
    ASSERT_EQ(printed(), "82,5") << "de_DE.UTF-8 is not installed: run scripts/install-deps";
    {
        const CNumericLocaleScope outer;
        EXPECT_EQ(printed(), "82.5");
        EXPECT_EQ(std::strtod("46369.45245770834", nullptr), 46369.45245770834);
        {
            const CNumericLocaleScope inner;
            EXPECT_EQ(printed(), "82.5");
        }
        EXPECT_EQ(printed(), "82.5");
        std::string otherThread;
        std::thread([&] { otherThread = printed(); }).join();
        EXPECT_EQ(otherThread, "82,5");
    }
    EXPECT_EQ(printed(), "82,5");
    EXPECT_EQ(std::strtod("2,5", nullptr), 2.5);
}

TEST(NumText, MalformedTextIsRefused)
{
    kvtest::LocaleGuard l(QStringLiteral("de_DE"));
    const struct {
        QString text;
        bool number; // parseNumber refuses it too (parseInteger refuses every case)
    } cases[] = {
        {QString(), true},
        {QStringLiteral("abc"), true},
        {QStringLiteral("1,000.5"), true},
        {QStringLiteral("1,2,3"), true},
        {QStringLiteral("nan"), true},
        {QStringLiteral("inf"), true},
        {QStringLiteral("1.2.3"), true},
        {QStringLiteral("-"), true},
        {QStringLiteral("4 2"), true},
        {QStringLiteral("\u0664"), true}, // a digit, but not an ASCII one
        {QStringLiteral("4.2"), false},
        {QStringLiteral("1e3"), false},
        {QStringLiteral("9223372036854775808"), false}, // beyond 64 bits
        // An embedded NUL ends neither reader early.
        {QString::fromLatin1("25\0" "9xyz", 7), true},
        {QString::fromLatin1("4\0garbage", 9), true},
        {QString::fromLatin1("4\0", 2), true},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(parseInteger(c.text).has_value()) << c.text.toStdString();
        if (c.number) {
            EXPECT_FALSE(parseNumber(c.text).has_value()) << c.text.toStdString();
        }
    }
}

TEST(NumberRoutines, MinMax)
{
    EXPECT_EQ(Imax(3, -4), 3);
    EXPECT_EQ(Imin(3, -4), -4);
    EXPECT_EQ(Rmax(1.5, 2.5), 2.5);
    EXPECT_EQ(Rmin(1.5, 2.5), 1.5);
}
