// The shared number, time and line controls, offscreen.
#include "core/numtext.h"
#include "core/reginisettings.h"
#include "widgets/editmask.h"
#include "widgets/line.h"
#include "widgets/numedit.h"
#include "widgets/timeedit.h"

#include <keytyping.h>
#include <recordingdialogs.h>
#include <testenv.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kv;
using namespace kvtest;

namespace {

TEST(EditMask, MasksTranslateToQtWithZeroAndNineSwapped)
{
    const struct {
        const char *original;
        const char *qt;
    } cases[] = {
        {"9999999;1; ", "0000000; "}, // default number mask: seven optional digits
        {"9999.9;1; ", "0000.0; "},
        {"999.9;1; ", "000.0; "},
        {"!0.0;1; ", "9.9; "},        // required digits; "!" is alignment, not Qt's case switch
        {"!90:00;1; ", "09:99; "},
        {"99:99;1; ", "00:00; "},
        {"99:99;1;", "00:00;_"},      // no blank given: the default place holder
        {"99:99:99;1;0", "00:00:00;0"},
        {"#999;1; ", "#000; "},
        {"99,9", "00,0;_"},
        {"99a9", "00\\a0;_"},         // a Qt mask letter written as a literal is escaped
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(toQtInputMask(QString::fromUtf8(c.original)), QString::fromUtf8(c.qt)) << c.original;
}

struct Typed {
    QString typed;
    QString shown; // after leaving the box
    bool warned;
};

class NumEditRange : public ::testing::Test {
protected:
    NumEditRange()
    {
        TNumEdit::setDefaultDialogs(&dialogs);
        window.resize(300, 100);
        edit = new TNumEdit(&window);
        other = new QLineEdit(&window);
        other->move(0, 40);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    ~NumEditRange() override { TNumEdit::setDefaultDialogs(nullptr); }

    // Types into the box and moves the focus away.
    void typeAndLeave(const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        edit->setCursorPosition(0);
        edit->clear();
        QTest::keyClicks(edit, text);
        other->setFocus();
        QApplication::processEvents();
    }

    LocaleGuard locale{QStringLiteral("C")};
    RecordingDialogs dialogs;
    QWidget window;
    TNumEdit *edit;
    QLineEdit *other;
};

TEST_F(NumEditRange, BothEndsCorrectWithTheWarningAndKeepTheFocus)
{
    edit->SetMask(QStringLiteral("9999.9;1; "));
    edit->SetMinimum(10);
    edit->SetMaximum(1000);
    edit->SetDefVal(0);
    edit->setShowMsg(true);
    EXPECT_EQ(edit->decplaces(), 1);

    const QString message = QStringLiteral("Invalid entry. Entry must be between  10 and 1000.");
    const Typed cases[] = {
        {"1000.0", "1000.0", false}, // the maximum itself
        {"1000.1", "1000.0", true},  // one step over
        {"10.0", "10.0", false},
        {"9.9", "10.0", true},       // one step under
        {"0", "0.0", false},         // the default, though out of range
        {"", "0.0", true},           // nothing readable: the default
    };
    for (const Typed &c : cases) {
        dialogs.shown.clear();
        typeAndLeave(c.typed);
        EXPECT_EQ(edit->value(), parseNumber(c.shown)) << c.typed.toStdString();
        if (c.warned) {
            EXPECT_EQ(edit->displayText().remove(' '), c.shown) << c.typed.toStdString();
        }
        EXPECT_EQ(dialogs.texts(), c.warned ? QStringList{message} : QStringList{}) << c.typed.toStdString();
        EXPECT_EQ(edit->hasFocus(), c.warned) << c.typed.toStdString();
    }
}

TEST_F(NumEditRange, MessagePadsBoundsToThreePlacesAndSwapsAReversedRange)
{
    EXPECT_EQ(TNumEdit::rangeMessage(0, 1000), "Invalid entry. Entry must be between   0 and 1000.");
    EXPECT_EQ(TNumEdit::rangeMessage(-5.9, 99.9), "Invalid entry. Entry must be between  -5 and  99.");

    edit->SetMask(QStringLiteral("999;1; "));
    edit->SetMinimum(100);
    edit->SetMaximum(5);
    edit->setShowMsg(true);
    edit->SetDefVal(1);
    typeAndLeave(QStringLiteral("200"));
    EXPECT_EQ(edit->Minimum(), 5);
    EXPECT_EQ(edit->Maximum(), 100);
    EXPECT_EQ(edit->value(), 100);
    EXPECT_EQ(dialogs.texts(), QStringList{"Invalid entry. Entry must be between   5 and 100."});
}

TEST_F(NumEditRange, WithoutShowMsgTheEntryIsCorrectedSilently)
{
    edit->SetMask(QStringLiteral("999;1; "));
    edit->SetMaximum(50);
    QSignalSpy changed(edit, &QLineEdit::textChanged);
    typeAndLeave(QStringLiteral("75"));
    EXPECT_EQ(edit->value(), 50);
    EXPECT_GT(changed.count(), 0);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(NumEditRange, ALetterInTheMaskGivesTheDefaultMask)
{
    edit->SetMask(QStringLiteral("99a9"));
    EXPECT_EQ(edit->GetMask(), TNumEdit::defaultMask);
    EXPECT_EQ(edit->decplaces(), 0);
    // The default mask's seven digit places and no more.
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("123456789"));
    EXPECT_EQ(edit->text(), "1234567");
}

// Keys typed into a box: what it shows while the focus is in it and after leaving. The mask refuses what
// does not fit its places; the text always reads as a number.
TEST_F(NumEditRange, TypedKeysReadAsANumberWhileAndAfterTyping)
{
    const struct {
        const char *mask, *keys, *whileTyping, *after;
    } cases[] = {
        {"9999.9;1; ", "150", "150", "150.0"},
        {"9999.9;1; ", "510.6", "510.6", "510.6"},
        {"9999.9;1; ", "12345", "1234", "1234.0"},  // a fifth digit has no place
        {"9999.9;1; ", "1.25", "1.2", "1.2"},       // one decimal place
        {"9999.9;1; ", "a1b 2", "12", "12.0"},      // letters and blanks are refused
        {"9999.9;1; ", "-5", "5", "5.0"},           // no place for a sign
        {"9999.9;1; ", ".5", ".5", "0.5"},
        {"#999.9;1; ", "-25.5", "-25.5", "-25.5"}, // "#" takes the sign
        {"#99.9;1; ", "-100", "-10", "-10.0"},      // the sign uses one of the places
        {"999;1; ", "42.5", "425", "425"},          // no decimal places: no separator
        {"!0.0;1; ", "2.5", "2.5", "2.5"},
        {"9999999;1; ", "1234567", "1234567", "1234567"},
    };
    for (const auto &c : cases) {
        edit->SetMask(QString::fromLatin1(c.mask));
        edit->SetDefVal(0);
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, QString::fromLatin1(c.keys));
        EXPECT_EQ(edit->displayText(), QString::fromLatin1(c.whileTyping)) << c.mask << " " << c.keys;
        other->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(edit->displayText(), QString::fromLatin1(c.after)) << c.mask << " " << c.keys;
    }
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST(NumEditLocale, GermanDesktopTypesACommaAndSettingsGetAPoint)
{
    TempEnv env;
    LocaleGuard de(QStringLiteral("de_DE"));
    TNumEdit edit;
    edit.SetMask(QStringLiteral("9999.9;1; "));
    EXPECT_EQ(edit.GetMask(), "9999,9;1; ");
    edit.SetDefVal(25);
    EXPECT_EQ(edit.displayText().trimmed(), "25,0");

    edit.clear();
    edit.setFocus();
    edit.setCursorPosition(0);
    QTest::keyClicks(&edit, QStringLiteral("12,5"));
    ASSERT_EQ(edit.value(), 12.5);
    EXPECT_EQ(edit.cText(), "12.5");

    RecordingDialogs dialogs;
    RegIniSettings settings(dialogs);
    settings.CreateNewRegIniFile(false, {});
    ASSERT_TRUE(settings.SaveIniSettings(rtString, "QuickTest", "QTTmptTol", edit.cText()));
    QFile file(userSettingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray ini = file.readAll();
    EXPECT_TRUE(ini.contains("QTTmptTol=12.5")) << ini.toStdString();

    // Read back into a box: shown in the user's locale again.
    edit.setCText(settings.ReadIniSettings(rtString, "QuickTest", "QTTmptTol", "2.0").toString());
    EXPECT_EQ(edit.displayText().trimmed(), "12,5");
}

TEST(NumEditLocale, LocalesWithDigitsOfTheirOwnReadBackWhatTheBoxShows)
{
    for (const char *name : {"ar_EG", "fa_IR", "bn_BD", "mr_IN", "ccp_BD", "ff_Adlm_BF"}) {
        SCOPED_TRACE(name);
        LocaleGuard l(QString::fromLatin1(name));
        TNumEdit edit;
        edit.SetMask(QStringLiteral("9999.9;1; "));
        edit.SetDefVal(25);
        EXPECT_EQ(edit.value(), 25.0) << edit.displayText().toStdString();
        edit.setValue(200.5);
        EXPECT_EQ(edit.value(), 200.5) << edit.displayText().toStdString();
        EXPECT_EQ(edit.cText(), "200.5");
    }
}

// Digits beyond the first plane, two UTF-16 units each: the locales that show numbers in them (Chakma,
// Adlam) and digits of other scripts typed under C. Typed as keys into a box of 0 to 1000, each takes one
// digit place; leaving the box keeps the value, with no warning, and the focus goes on.
TEST_F(NumEditRange, DigitsOfTwoUnitsTypeAndLeaveAsTheirValue)
{
    const struct {
        const char *locale, *keys, *whileTyping;
        double value;
    } cases[] = {
        {"ccp_BD", "𑄷𑄻𑄶", "𑄷𑄻𑄶", 150},
        {"ccp_BD", "𑄷𑄶𑄶𑄶𑄶", "𑄷𑄶𑄶𑄶", 1000}, // a fifth digit has no place
        {"ccp_BD", "𑄻𑄷𑄶.𑄼𑄽", "𑄻𑄷𑄶.𑄼", 510.6},
        {"ff_Adlm_BF", "𞥑𞥕𞥐.𞥕", "𞥑𞥕𞥐.𞥕", 150.5},
        {"C", "𐒡𐒥𐒠", "𐒡𐒥𐒠", 150},       // Osmanya
        {"C", "𝟏𝟓𝟎", "𝟏𝟓𝟎", 150},        // mathematical bold
        {"C", "𝟷𝟻.𝟻", "𝟷𝟻.𝟻", 15.5},     // mathematical monospace
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.keys);
        LocaleGuard l(QString::fromLatin1(c.locale));
        edit->SetMask(QStringLiteral("9999.9;1; "));
        edit->SetMinimum(0);
        edit->SetMaximum(1000);
        edit->SetDefVal(25);
        edit->setShowMsg(true);
        EXPECT_EQ(edit->value(), 25.0) << "the default reads as shown: " << edit->displayText().toStdString();
        dialogs.shown.clear();
        edit->setFocus();
        edit->clear();
        typeText(edit, QString::fromUtf8(c.keys));
        EXPECT_EQ(edit->displayText(), QString::fromUtf8(c.whileTyping));
        other->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(edit->value(), c.value) << edit->displayText().toStdString();
        EXPECT_EQ(edit->displayText(), TNumEdit::formatLocal(c.value, 1)) << "shown in the locale's digits";
        EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join('\n').toStdString();
        EXPECT_FALSE(edit->hasFocus());
    }
}

TEST(TimeEdit, EmptyEntryReturnsToItsDefaultAndForeignMasksAreRefused)
{
    LocaleGuard c(QStringLiteral("C"));
    TTimeEdit edit;
    EXPECT_EQ(edit.GetMask(), TTimeEdit::defaultMask);
    EXPECT_EQ(edit.text(), "00:00");
    edit.SetDefVal(QStringLiteral("00:05"));
    edit.clear();
    edit.DoExit();
    EXPECT_EQ(edit.text(), "00:05");

    edit.setText(QStringLiteral("00:00"));
    edit.DoExit();
    EXPECT_EQ(edit.text(), "00:00");

    // Places left blank read as 0 once the box is left.
    const struct {
        const char *mask, *keys, *after;
    } typed[] = {
        {"99:99;1; ", "0005", "00:05"},
        {"99:99;1; ", "12", "12:00"},
        {"99:99;1;", "1", "10:00"},
        {"99:99:99;1;0", "0012", "00:12:00"},
        {"99:99;1; ", "", "00:05"}, // nothing typed: the default
    };
    for (const auto &t : typed) {
        edit.SetMask(QString::fromLatin1(t.mask));
        edit.clear();
        edit.setCursorPosition(0);
        QTest::keyClicks(&edit, QString::fromLatin1(t.keys));
        edit.DoExit();
        EXPECT_EQ(edit.displayText(), QString::fromLatin1(t.after)) << t.mask << " " << t.keys;
    }

    edit.SetMask(QStringLiteral("99:99:99;1;0"));
    EXPECT_EQ(edit.GetMask(), "99:99:99;1;0");
    EXPECT_EQ(edit.inputMask(), "00:00:00;0");
    edit.SetMask(QStringLiteral("9999;1; ")); // no time separator
    EXPECT_EQ(edit.GetMask(), TTimeEdit::defaultMask);
    edit.SetMask(QStringLiteral("!90:00;1; ")); // "!" is not a time-mask character
    EXPECT_EQ(edit.GetMask(), TTimeEdit::defaultMask);
}

TEST(Line, DataChangesBetween0And10AreAnnounced)
{
    TLine line;
    EXPECT_EQ(line.GetLineColour(), QColor(Qt::red));
    EXPECT_EQ(line.GetLineWidth(), 1);
    QSignalSpy spy(&line, &TLine::OnDataChange);
    line.Setdata(11);
    line.Setdata(-1);
    EXPECT_EQ(spy.count(), 0);
    line.Setdata(5);
    EXPECT_EQ(spy.count(), 1);
    line.Setdata(5);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(line.Data(), 5);
}

TEST(Line, FourTurnsComeBackAndEachDirectionHasItsEnds)
{
    TLine line;
    QList<TLineDirection> seen;
    for (int i = 0; i < 4; ++i) {
        line.flipclockwise();
        seen << line.Direction();
    }
    EXPECT_EQ(seen, (QList<TLineDirection>{drTopLeftBottomRight, drUpDown, drTopRightBottomLeft, drLeftRight}));

    EXPECT_EQ(TLine::lineFor(drLeftRight, 100, 11, 2), QLine(0, 4, 100, 4));
    EXPECT_EQ(TLine::lineFor(drUpDown, 11, 100, 3), QLine(4, 0, 4, 100));
    EXPECT_EQ(TLine::lineFor(drTopLeftBottomRight, 40, 20, 1), QLine(0, 0, 40, 20));
    EXPECT_EQ(TLine::lineFor(drTopRightBottomLeft, 40, 20, 1), QLine(40, 0, 0, 20));
}

} // namespace
