#pragma once
// The test view's step panel during a Quick Steps run: the run's step grid (Exe_StepList_Grid), the lock
// toggle, the step buttons, Skip Current Step and the status labels the engine writes. What it shows
// comes from the engine's step list; every entry goes back there, where the rules are.
#include "core/sharedstate.h"
#include "testrun/quickstepsengine.h"

#include <QWidget>

#include <array>

class QBoxLayout;
class QGridLayout;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace kv {

class SmartMessage;
class TimeCellDelegate;

class QuickStepsPanel final : public QWidget {
    Q_OBJECT
public:
    QuickStepsPanel(QuickStepsEngine &engine, SharedState &st, QWidget *parent = nullptr);
    ~QuickStepsPanel() override;

    // Shows the step list and the labels again.
    void refresh();

    QTableWidget *Exe_StepList_Grid = nullptr;
    QPushButton *ChangeTemplate_TgleBtn = nullptr;
    QPushButton *AddStep_Bttn = nullptr;
    QPushButton *InsertStep_Bttn = nullptr;
    QPushButton *DeleteStep_Bttn = nullptr;
    QPushButton *AdvGlowButton1 = nullptr; // Skip Current Step
    std::array<QLabel *, 8> Test_Statues_lbl{};

    // The grid's first and last selected data rows (1-based), 0 when none.
    std::pair<int, int> selectedRows() const;

    // Step rows the grid always has room for.
    static constexpr int shownSteps = 3;
    // Narrower than this beside the buttons, the step list has them above it instead.
    static constexpr int minGridBesideButtons = 240;
    // The height the buttons, the wrapped labels and shownSteps rows need at the panel's width.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The status labels in as many columns as the width holds.
    void placeLabels(int width);
    void placeButtons(int width);
    void keepRowsInView();
    // Tells the holder when the height the panel needs has changed.
    void followMinimum();
    void cellChanged(QTableWidgetItem *item);
    // Row r of the grid made to show the list's row r, changing only what differs.
    void syncRow(int r);
    void selectRow(int r);
    // An entry or choice refused: the reason in a note over the grid, and the step shown as it is.
    void refused(const QString &why);

    QuickStepsEngine &engine_;
    SharedState &st_;
    bool filling_ = false;
    bool pending_ = false;
    TimeCellDelegate *cells_ = nullptr;
    SmartMessage *notes_ = nullptr;
    QGridLayout *labels_ = nullptr, *buttons_ = nullptr;
    QBoxLayout *steps_ = nullptr;
    int labelColumns_ = 0;
    int minHeight_ = -1;
};

} // namespace kv
