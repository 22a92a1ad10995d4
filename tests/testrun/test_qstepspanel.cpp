// The test view's step panel during a Quick Steps run, offscreen: what the operator can and cannot change
// in the running list, through the grid and its buttons.
#include "core/sharedstate.h"
#include "testrun/qstepspanelview.h"

#include <fakeclock.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// A key pressed and let go in w, as the keyboard sends it.
void key(QWidget *w, int code, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

void keys(QWidget *w, const QString &text)
{
    for (const QChar c : text)
        key(w, c.isDigit() ? Qt::Key_0 + c.digitValue() : c.unicode(), QString(c));
}

// The run controller's ticks, as far as the engine needs them.
class Ticks final : public RunContext {
public:
    explicit Ticks(SharedState &st) : st_(st) {}
    SharedState &state() override { return st_; }
    Clock &clock() override { return clock_; }
    RunOptions options() const override { return {}; }
    int dataId() const override { return 1; }
    void fitPowerLawNow() override {}
    bool waitInPlace(qint64) override { return true; }
    void completeRun() override {}

private:
    SharedState &st_;
    kvtest::FakeClock clock_;
};

class StepPanel : public ::testing::Test {
protected:
    StepPanel()
    {
        QuickStepsTemplate t;
        t.testid = 4;
        t.name = QStringLiteral("Panel");
        for (const char *rpm : {"100", "200", "300", "400"}) {
            QuickStep s;
            s.rpm = QLatin1String(rpm);
            t.steps.push_back(s);
        }
        QuickStepsRunList &list = engine.runList();
        list.start(t, false);
        list.setRowState(1, QuickStepsRunList::RowState::Finished);
        list.setRowState(2, QuickStepsRunList::RowState::Running);
        st.QkTestInfo.Step_Counter = 2;
        st.test_running = true;
        st.geometry.src = 2.0f;
        settle();
    }
    // Enter commits an entry from the event loop, which then draws the list again.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    QTableWidget &grid() { return *panel.Exe_StepList_Grid; }
    QString cell(int row, int col) { return grid().item(row - 1, col)->text(); }
    QStringList speeds()
    {
        QStringList out;
        for (int r = 1; r <= grid().rowCount(); ++r)
            out << cell(r, qs_col_rpm);
        return out;
    }

    // Ticks of the running step 2, which holds for 10 minutes, each drawn as the event loop draws it.
    void tick(int n)
    {
        st.QkTestInfo.datamode = qs_data_interval;
        st.QkTestInfo.hld_time = 600;
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(engine.step(ticks).kind, StepResult::Kind::Continue);
            settle();
        }
    }
    // Opens the cell's editor as a double click does and types keys into it.
    QLineEdit *type(int row, int col, const QString &text)
    {
        QTableWidgetItem *item = grid().item(row - 1, col);
        grid().setCurrentItem(item);
        grid().editItem(item);
        auto *editor = qobject_cast<QLineEdit *>(grid().indexWidget(grid().model()->index(row - 1, col)));
        if (!editor)
            return nullptr;
        editor->selectAll();
        keys(editor, text);
        return editor;
    }

    SharedState st;
    QuickStepsEngine engine{st, {}};
    QuickStepsPanel panel{engine, st};
    Ticks ticks{st};
};

TEST_F(StepPanel, LockedUntilEditTemplateThenOnlyStepsToComeChange)
{
    ASSERT_EQ(grid().rowCount(), 4);
    EXPECT_EQ(panel.ChangeTemplate_TgleBtn->text(), QStringLiteral("Edit Template"));
    for (QPushButton *b : {panel.AddStep_Bttn, panel.InsertStep_Bttn, panel.DeleteStep_Bttn})
        EXPECT_FALSE(b->isEnabled());
    EXPECT_FALSE(grid().item(2, qs_col_rpm)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(grid().item(0, qs_col_rpm)->background().color(), QColor(128, 128, 128)) << "finished";
    EXPECT_EQ(grid().item(1, qs_col_rpm)->background().color(), QColor(255, 0, 0)) << "running";

    panel.ChangeTemplate_TgleBtn->click();
    settle();
    EXPECT_EQ(panel.ChangeTemplate_TgleBtn->text(), QStringLiteral("Lock Template"));
    EXPECT_TRUE(panel.AddStep_Bttn->isEnabled());
    EXPECT_FALSE(grid().item(0, qs_col_rpm)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(grid().item(1, qs_col_rpm)->flags() & Qt::ItemIsEditable);
    ASSERT_TRUE(grid().item(2, qs_col_rpm)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(grid().cellWidget(1, qs_col_mode)) << "no data-mode list on the running step";
    EXPECT_TRUE(grid().cellWidget(2, qs_col_mode));
    EXPECT_FALSE(grid().item(2, qs_col_temp)->flags() & Qt::ItemIsEditable) << "no accessory: temperature fixed";

    // Typed entries go through the cell rules.
    grid().item(2, qs_col_rpm)->setText(QStringLiteral("150"));
    settle();
    EXPECT_EQ(cell(3, qs_col_srate), QStringLiteral("300.000"));
    grid().item(2, qs_col_hold)->setText(QStringLiteral("00:00:02"));
    settle();
    EXPECT_EQ(cell(3, qs_col_hold), QStringLiteral("00:00:05"));
    grid().item(2, qs_col_rpm)->setText(QStringLiteral("abc"));
    settle();
    EXPECT_EQ(cell(3, qs_col_rpm), QStringLiteral("150")) << "not a number: the step stays as it was";
    EXPECT_TRUE(st.QSTemplateIsChanged);

    // Rows dragged by their number: not onto the running step.
    grid().verticalHeader()->moveSection(3, 1);
    settle();
    EXPECT_EQ(speeds(), (QStringList{"100", "200", "150", "400"}));
    grid().verticalHeader()->moveSection(3, 2);
    settle();
    EXPECT_EQ(speeds(), (QStringList{"100", "200", "400", "150"}));

    // Delete of a selection reaching the running step is refused; of steps to come it is done.
    grid().setRangeSelected(QTableWidgetSelectionRange(1, 0, 2, qs_run_columns - 1), true);
    panel.DeleteStep_Bttn->click();
    settle();
    EXPECT_EQ(grid().rowCount(), 4);
    grid().clearSelection();
    grid().selectRow(3);
    panel.DeleteStep_Bttn->click();
    settle();
    EXPECT_EQ(speeds(), (QStringList{"100", "200", "400"}));

    panel.AdvGlowButton1->click();
    EXPECT_TRUE(st.QkTestInfo.skip_step);
}

TEST_F(StepPanel, CaptionsUntilTheEngineWritesAndNoEditingOnceTheRunIsOver)
{
    EXPECT_EQ(panel.Test_Statues_lbl[1]->text(), QStringLiteral("Stem Number:"));
    engine.runList().finish();
    settle();
    EXPECT_FALSE(panel.ChangeTemplate_TgleBtn->isEnabled());
    EXPECT_FALSE(panel.AdvGlowButton1->isEnabled());
}

// The run's ticks redraw the list under the operator's hands: what is typed stays until Enter, the data-
// mode lists stay the same lists, a selection of several rows stays whole, and the run uses what was typed.
TEST_F(StepPanel, WhatIsTypedDuringTheRunSurvivesTheTicksAndIsRun)
{
    panel.show();
    panel.ChangeTemplate_TgleBtn->click();
    settle();
    const QPointer<QWidget> mode3 = grid().cellWidget(2, qs_col_mode);
    ASSERT_TRUE(mode3);

    QPointer<QLineEdit> hold = type(3, qs_col_hold, QStringLiteral("000130"));
    ASSERT_TRUE(hold);
    EXPECT_EQ(hold->inputMask(), QStringLiteral("00:00:00;_")) << "the run grid's hold mask";
    tick(5);
    ASSERT_TRUE(hold) << "the editor was closed by a tick";
    EXPECT_EQ(hold->displayText(), QStringLiteral("00:01:30"));
    key(hold, Qt::Key_Return);
    settle();
    EXPECT_EQ(cell(3, qs_col_hold), QStringLiteral("00:01:30"));

    QPointer<QLineEdit> rpm = type(3, qs_col_rpm, QStringLiteral("250"));
    ASSERT_TRUE(rpm);
    tick(3);
    ASSERT_TRUE(rpm);
    key(rpm, Qt::Key_Return);
    settle();
    EXPECT_EQ(cell(3, qs_col_srate), QStringLiteral("500.000"));
    EXPECT_EQ(grid().cellWidget(2, qs_col_mode), mode3.data()) << "the data-mode list is kept across ticks";

    grid().clearSelection();
    grid().setRangeSelected(QTableWidgetSelectionRange(2, 0, 3, qs_run_columns - 1), true);
    tick(3);
    EXPECT_EQ(panel.selectedRows(), std::make_pair(3, 4)) << "the selection stays whole";

    // Step 2 ends: step 3 runs as typed.
    st.QkTestInfo.last_holdtime = 600;
    tick(1);
    EXPECT_EQ(st.QkTestInfo.Step_Counter, 3);
    EXPECT_EQ(st.QkTestInfo.hld_time, 90);
    EXPECT_DOUBLE_EQ(st.curr_rpm, 250);
}

// An entry the list refuses says why over the grid and the cell shows the step as it is: a value no step may
// hold, and a value typed into a step that started running before the entry was done.
TEST_F(StepPanel, RefusedEntriesSayWhyAndKeepTheStep)
{
    panel.show();
    panel.ChangeTemplate_TgleBtn->click();
    settle();
    const auto notes = [this] {
        QStringList out;
        for (const QLabel *l : grid().findChildren<QLabel *>(QStringLiteral("smrtmsgbx")))
            out << l->text();
        return out;
    };

    QPointer<QLineEdit> rpm = type(4, qs_col_rpm, QStringLiteral("-100"));
    ASSERT_TRUE(rpm);
    key(rpm, Qt::Key_Return);
    settle();
    EXPECT_EQ(cell(4, qs_col_rpm), QStringLiteral("400"));
    EXPECT_EQ(notes(), QStringList{QStringLiteral("\"-100\" is not a speed of 0 to 1000 rpm.")});

    rpm = type(3, qs_col_rpm, QStringLiteral("250"));
    ASSERT_TRUE(rpm);
    // Step 2 ends while the speed is being typed: step 3 runs as it was.
    st.QkTestInfo.last_holdtime = 600;
    tick(1);
    ASSERT_EQ(st.QkTestInfo.Step_Counter, 3);
    ASSERT_TRUE(rpm);
    key(rpm, Qt::Key_Return);
    settle();
    EXPECT_EQ(cell(3, qs_col_rpm), QStringLiteral("300"));
    EXPECT_EQ(engine.runList().row(3).rpm, QStringLiteral("300"));
    EXPECT_EQ(notes().value(1), QStringLiteral("Step 3 has started running: it can no longer be changed."));
}

} // namespace
