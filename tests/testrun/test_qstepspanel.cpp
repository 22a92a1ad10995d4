// The test view's step panel during a Quick Steps run, offscreen: what the operator can and cannot change
// in the running list, through the grid and its buttons.
#include "core/sharedstate.h"
#include "testrun/qstepspanelview.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace kv;

namespace {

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
    void settle() { QApplication::processEvents(); }
    QTableWidget &grid() { return *panel.Exe_StepList_Grid; }
    QString cell(int row, int col) { return grid().item(row - 1, col)->text(); }
    QStringList speeds()
    {
        QStringList out;
        for (int r = 1; r <= grid().rowCount(); ++r)
            out << cell(r, qs_col_rpm);
        return out;
    }

    SharedState st;
    QuickStepsEngine engine{st, {}};
    QuickStepsPanel panel{engine, st};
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

} // namespace
