// The wizard's speed grid and number boxes as a user types into them, offscreen.
#include "core/clock.h"
#include "core/sharedstate.h"
#include "testdef/qtestwizardlogic.h"
#include "testdef/qtestwizardview.h"
#include "widgets/numedit.h"

#include "fakeclock.h"
#include "guidriver.h"
#include "keytyping.h"
#include "recordingdialogs.h"
#include "testenv.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace kv;

namespace {

class WizardKeys : public ::testing::Test {
protected:
    WizardKeys()
    {
        state.geometry.src = 0.5f;
        wiz = std::make_unique<TTestWizForm>(state, dialogs, clock, [] { return nullptr; });
        wiz->FormShow();
        wiz->setPage(2);
        wiz->show();
        QApplication::setActiveWindow(wiz.get());
        wiz->numspdsedt->setValue(2);
        grid = wiz->spdsgrid;
        grid->setFocus();
        grid->setCurrentCell(0, 1);
        QApplication::processEvents();
    }

    // Keys to whatever has the focus: "|" is Enter, ">" Tab, "<" Shift+Tab, anything else typed as is.
    void type(const QString &keys)
    {
        for (const QChar c : keys) {
            QWidget *to = QApplication::focusWidget();
            ASSERT_NE(to, nullptr);
            if (c == QLatin1Char('|'))
                QTest::keyClick(to, Qt::Key_Return);
            else if (c == QLatin1Char('>'))
                QTest::keyClick(to, Qt::Key_Tab);
            else if (c == QLatin1Char('<'))
                QTest::keyClick(to, Qt::Key_Backtab, Qt::ShiftModifier);
            else
                QTest::keyClicks(to, QString(c));
            QApplication::processEvents();
        }
    }

    QString cell(int r, int c) const { return grid->item(r, c) ? grid->item(r, c)->text() : QString(); }

    // The cell's editor, open and emptied for the keys that follow.
    QLineEdit *emptiedEditor(int r, int c)
    {
        if (!grid->indexWidget(grid->model()->index(r, c))) {
            grid->setFocus();
            grid->setCurrentCell(r, c);
            if (!grid->indexWidget(grid->model()->index(r, c)))
                grid->editItem(grid->item(r, c));
            QApplication::processEvents();
        }
        auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(grid->model()->index(r, c)));
        EXPECT_NE(editor, nullptr) << r << "," << c;
        if (editor)
            editor->clear();
        return editor;
    }

    QStringList gridNotes() const
    {
        QStringList out;
        for (const QLabel *l : grid->findChildren<QLabel *>(QStringLiteral("smrtmsgbx")))
            if (l->isVisible())
                out << l->text();
        return out;
    }

    kvtest::LocaleGuard locale{QStringLiteral("C")};
    SharedState state;
    kvtest::RecordingDialogs dialogs;
    kvtest::FakeClock clock;
    std::unique_ptr<TTestWizForm> wiz;
    QTableWidget *grid = nullptr;
};

TEST_F(WizardKeys, EnterAndTabGoOnToTheNextSpeedCellAndNeverLoseARow)
{
    // Keys typed from RPM of row 1, and the grid afterwards: RPM and 1/sec of rows 1 and 2, the cell with
    // the focus.
    const struct {
        const char *keys;
        const char *rpm1, *sr1, *rpm2, *sr2;
        int row, column;
    } cases[] = {
        // Enter after each value: RPM, then 1/sec of the same row, then the next row.
        {"100|", "100", "50.000", "", "", 0, 3},
        {"100||200|", "100", "50.000", "200", "100.000", 1, 3},
        // A typed 1/sec sets the RPM; Enter carries on to row 2.
        {"100|30|40|", "60.0", "30", "40", "20.000", 1, 3},
        // Tab goes the same way; Shift+Tab back, never onto the row numbers.
        {"100>>200>", "100", "50.000", "200", "100.000", 1, 3},
        {"100>>200<<", "100", "50.000", "200", "100.000", 0, 1},
        {"100><<", "100", "50.000", "", "", 0, 1},
        // An empty cell is refused: Enter and Tab stay in row 2's RPM.
        {"100||>|", "100", "50.000", "", "", 1, 1},
        // The last cell: Enter keeps the value and stays.
        {"1||2||", "1", "0.500", "2", "1.000", 1, 3},
        // Letters and a second separator have no place in a speed.
        {"1a0.5.5|", "10.55", "5.275", "", "", 0, 3},
    };
    for (const auto &c : cases) {
        for (int r = 0; r < 2; ++r)
            for (int col : {1, 3})
                grid->item(r, col)->setText(QString());
        grid->setCurrentCell(0, 1);
        QApplication::processEvents();
        type(QString::fromLatin1(c.keys));
        const QString at = QString::fromLatin1(c.keys);
        EXPECT_EQ(cell(0, 1), QString::fromLatin1(c.rpm1)) << c.keys;
        EXPECT_EQ(cell(0, 3), QString::fromLatin1(c.sr1)) << c.keys;
        EXPECT_EQ(cell(1, 1), QString::fromLatin1(c.rpm2)) << c.keys;
        EXPECT_EQ(cell(1, 3), QString::fromLatin1(c.sr2)) << c.keys;
        EXPECT_EQ(grid->currentRow(), c.row) << c.keys;
        EXPECT_EQ(grid->currentColumn(), c.column) << c.keys;
        // The row numbers and the hidden "Seconds" stay as the grid made them.
        EXPECT_EQ(cell(0, 0), "1") << c.keys;
        EXPECT_EQ(cell(1, 0), "2") << c.keys;
        EXPECT_EQ(cell(0, 2), "0") << c.keys;
        EXPECT_EQ(cell(1, 2), "0") << c.keys;
    }
}

// Next clicked while a speed is being emptied: the speed is refused as its cell is left by the click, so Next
// does not go on with the speed the cell had; it says why beside itself, with the grid's reason. Clicked
// again, with the speed as the grid shows it, it goes on.
TEST_F(WizardKeys, NextClickedAsARefusedSpeedIsLeftStaysOnThePageAndSaysWhy)
{
    type(QStringLiteral("100||200|"));
    ASSERT_EQ(cell(0, 1), QStringLiteral("100"));
    grid->setCurrentCell(0, 1); // the grid opens the cell's editor as it becomes current
    QApplication::processEvents();
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(grid->model()->index(0, 1)));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    ASSERT_TRUE(editor->text().isEmpty());

    QTest::mouseClick(wiz->btn_next, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(wiz->page(), 2) << "Next does not go on";
    EXPECT_EQ(cell(0, 1), QStringLiteral("100")) << "the speed the cell had";
    QLabel *note = kvtest::noteBeside(wiz->btn_next);
    ASSERT_NE(note, nullptr) << "the reason beside Next";
    EXPECT_EQ(note->text(), QStringLiteral("A speed cannot be left empty: type one (0 for none)."));
    EXPECT_TRUE(grid->findChildren<QLabel *>(QStringLiteral("smrtmsgbx")).isEmpty()) << "one note, beside Next";
    EXPECT_TRUE(dialogs.texts().isEmpty());

    QTest::mouseClick(wiz->btn_next, Qt::LeftButton);
    EXPECT_EQ(wiz->page(), 3) << "clicked again, Next goes on with the speeds shown";
}

// A speed the instrument cannot turn at, or a shear rate that would ask for one through the bob, is refused
// as it is typed, in the words of the Quick Steps editor and generator: Enter keeps the editor and the row
// keeps its speed; Next clicked with it stays on the page and says why beside itself. A speed it can turn at
// then goes on.
TEST_F(WizardKeys, SpeedsOutOfTheInstrumentsRangeAreRefusedAndNextStays)
{
    const struct {
        int column;
        const char *keys, *why;
    } cases[] = {
        {1, "5000", "\"5000\" is not a speed of 0 to 1000 rpm."},
        {1, "1000.5", "\"1000.5\" is not a speed of 0 to 1000 rpm."},
        {3, "600", "\"600\" is not a shear rate of 0 to 500.000 1/s (a speed of 0 to 1000 rpm with this bob)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        wiz->setPage(2);
        type(QStringLiteral("100|"));
        grid->item(0, 1)->setText(QStringLiteral("100"));
        QLineEdit *editor = emptiedEditor(0, c.column);
        ASSERT_NE(editor, nullptr);
        type(QString::fromLatin1(c.keys) + QLatin1Char('|'));
        EXPECT_EQ(grid->indexWidget(grid->model()->index(0, c.column)), editor) << "Enter keeps the refused entry's editor";
        EXPECT_EQ(gridNotes(), QStringList{QString::fromUtf8(c.why)});
        EXPECT_EQ(cell(0, 1), QStringLiteral("100"));
        EXPECT_EQ(cell(0, 3), QStringLiteral("50.000"));

        QTest::mouseClick(wiz->btn_next, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(wiz->page(), 2) << "Next does not go on";
        ASSERT_NE(kvtest::noteBeside(wiz->btn_next), nullptr);
        EXPECT_EQ(kvtest::noteBeside(wiz->btn_next)->text(), QString::fromUtf8(c.why));
        EXPECT_EQ(cell(0, 1), QStringLiteral("100")) << "the speed the grid had";
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
    }
    // The instrument's top speed is a speed.
    grid->item(1, 1)->setText(QStringLiteral("200"));
    QLineEdit *editor = emptiedEditor(0, 1);
    ASSERT_NE(editor, nullptr);
    type(QStringLiteral("1000|"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("1000"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("500.000"));
    QTest::mouseClick(wiz->btn_next, Qt::LeftButton);
    EXPECT_EQ(wiz->page(), 3);
}

// With a refused entry open in the speeds grid, the buttons that leave without it act on the first click: the
// entry is dropped with its note, and the grid keeps what it had.
TEST_F(WizardKeys, LeavingButtonsActAtOnceAndDropARefusedEntry)
{
    const char *entries[] = {"", "5000"}; // emptied, and a speed the instrument cannot turn at
    const struct {
        const char *button;
        std::function<bool(TTestWizForm &)> acted;
    } leaving[] = {
        {"btn_back", [](TTestWizForm &w) { return w.page() == 1 && w.isVisible(); }},
        {"btn_cancel", [](TTestWizForm &w) { return !w.isVisible() && w.result() == QDialog::Rejected; }},
    };
    for (const auto &b : leaving)
        for (const char *keys : entries) {
            SCOPED_TRACE(std::string(b.button) + " after \"" + keys + "\"");
            wiz->show();
            QApplication::setActiveWindow(wiz.get());
            wiz->setPage(2);
            grid->item(0, 1)->setText(QStringLiteral("100"));
            QLineEdit *editor = emptiedEditor(0, 1);
            ASSERT_NE(editor, nullptr);
            type(QString::fromLatin1(keys) + QLatin1Char('|'));
            ASSERT_FALSE(gridNotes().isEmpty()) << "refused";
            auto *button = wiz->findChild<QPushButton *>(QLatin1String(b.button));
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
            QApplication::processEvents();
            EXPECT_TRUE(b.acted(*wiz)) << "one click acts";
            EXPECT_EQ(kvtest::noteBeside(button), nullptr) << "no refusal beside it";
            EXPECT_TRUE(gridNotes().isEmpty()) << gridNotes().join('\n').toStdString();
            EXPECT_EQ(cell(0, 1), QStringLiteral("100")) << "the entry is dropped";
            EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
        }
}

// Numbers typed as keys in digits beyond the first plane (the Chakma and Adlam locales show the grid's
// numbers in them; Osmanya and mathematical digits under C) go into a speed cell as their value, and the
// shear rate follows in the locale's digits; Next goes on with them.
TEST_F(WizardKeys, SpeedsTypedInDigitsOfTwoUnitsKeepTheirValue)
{
    const struct {
        const char *locale, *keys;
    } cases[] = {
        {"ccp_BD", "𑄷𑄻𑄶"}, {"ff_Adlm_BF", "𞥑𞥕𞥐"}, {"C", "𐒡𐒥𐒠"}, {"C", "𝟏𝟓𝟎"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.keys);
        kvtest::LocaleGuard l(QString::fromLatin1(c.locale));
        wiz->setPage(2);
        QLineEdit *editor = emptiedEditor(0, 1);
        ASSERT_NE(editor, nullptr);
        kvtest::typeText(editor, QString::fromUtf8(c.keys));
        EXPECT_EQ(editor->text(), QString::fromUtf8(c.keys)) << "every digit taken whole";
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(enteredNumber(cell(0, 1)), 150.0) << cell(0, 1).toStdString();
        EXPECT_EQ(cell(0, 3), rpmToShearRateText(150, 0.5));
        EXPECT_EQ(enteredNumber(cell(0, 3)), 75.0) << cell(0, 3).toStdString();
        EXPECT_TRUE(gridNotes().isEmpty()) << gridNotes().join(QLatin1Char('|')).toStdString();
        grid->item(1, 1)->setText(QStringLiteral("200"));
        QTest::mouseClick(wiz->btn_next, Qt::LeftButton);
        EXPECT_EQ(wiz->page(), 3) << dialogs.texts().join('\n').toStdString();
    }
}

// With no shear-rate constant a shear rate gives no speed: typed in "1/sec" it is refused with its reason and
// the row keeps its speed.
TEST_F(WizardKeys, AShearRateWithoutAShearRateConstantIsRefused)
{
    state.geometry.src = 0;
    type(QStringLiteral("100|30|"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("100"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("0.000"));
    EXPECT_EQ(grid->currentColumn(), 3) << "the refused entry keeps its cell";
    QStringList notes;
    for (const QLabel *l : grid->findChildren<QLabel *>(QStringLiteral("smrtmsgbx")))
        notes << l->text();
    EXPECT_EQ(notes, QStringList{QStringLiteral("The bob's shear-rate constant is 0: a shear rate gives no speed. Type the speed (rpm) "
                                                "instead.")});
}

} // namespace
