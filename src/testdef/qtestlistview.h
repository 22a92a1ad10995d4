#pragma once
// The Quick Test list (Tfram_testlist, hosted view 1): the "Quick Test Actions" tool bar, the template
// cards, the speeds of the chosen template and its stored runs. What it shows comes from QuickTestList.
#include "core/dialogs.h"
#include "core/sharedstate.h"
#include "testdef/qtestlist.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QDialog;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace kv {

class Clock;

// The runs grid of a template (Quick Test and Quick Steps lists): one row per header, its last column a
// "Delete Data" tick.
void fillRunsGrid(QTableWidget *grid, const std::vector<TestHeaderRow> &runs);
// The runs grid shows a run (show, with the grid's row) at a double click on its row or on the row's
// indicator at the left, where the pointer is the hand with the hint "Double click to view selected data."
// while no button is held (drgflag); elsewhere the arrow and "Data associated with selected template.".
void makeRunsGridShowRuns(QTableWidget *grid, const SharedState &st, std::function<void(int row)> show);
// Calls update every half second while view is shown: a list's Run Test follows the instrument's connection
// and the run state, which change outside the view.
void followWhileShown(QWidget *view, std::function<void()> update);

class Tfram_testlist final : public QWidget {
    Q_OBJECT
public:
    // A card's width, and the least room its text keeps from each side.
    static constexpr int cardWidth = 250, cardTextMargin = 8;

    Tfram_testlist(QuickTestList &list, SharedState &st, Dialogs &dialogs, const Clock &clock, QWidget *parent = nullptr);

    QuickTestList &list() { return list_; }
    // Shows what the list holds (after FillTestCards and every change).
    void refresh();
    // Run Test enabled exactly while an instrument is connected, no run is in progress and a card is chosen.
    void updateRunButton();
    // The header dialog Run Test shows (default: TTestHeaderForm on the list's data module, run modally
    // with runModal).
    QuickTestList::HeaderDialog headerDialog;
    std::function<int(QDialog &)> runModal;
    // The "Show Hidden Template" box lists the cards again through this (the window's Quick Test list
    // command, with the navigation bar's name); unset, with the name last listed.
    std::function<void()> listTemplates;

    // The running step of a Quick Test: that row of the speed grid becomes current (1-based).
    void setRunningRow(int row);

    // Card click, and the Run Test button (also a card double-click).
    void selectCard(int index);
    void qt_btn1Click();
    // qt_Delete: unhide, hide or delete the chosen template.
    void qt_DeleteClick();
    // "Add Test to Favorites" is usable (with a card chosen) once the window takes it.
    void setFavoritesTaken(bool on);

    QWidget *qt_tlbr = nullptr;
    QCheckBox *ShowHiddenTestChckBx = nullptr;
    QToolButton *qt_Delete = nullptr;
    QToolButton *qt_btn2 = nullptr;
    QToolButton *qt_btn1 = nullptr;
    QToolButton *qt_btn4 = nullptr;
    QToolButton *qt_btn3 = nullptr;
    QListWidget *dbcrd_testlist = nullptr;
    QTableWidget *spdsgrid_testlist = nullptr;
    QLabel *Label24 = nullptr;
    QTableWidget *TestData_Grid = nullptr;
    QPushButton *DeleteData_Btn = nullptr;

signals:
    // Close Test Window: the main window hides the view.
    void closed();

protected:
    // The window hands the list back after a run with every control on: Run Test follows its own rule again.
    void changeEvent(QEvent *event) override;

private:
    QString cardText(const QuickTestTemplate &t) const;
    void fillCards();
    void fillSpeeds();
    void fillRuns();
    // The speeds, runs and captions of the chosen card.
    void showSelection();
    void DeleteData_BtnClick();
    std::optional<int> showHeaderDialog(int testType);

    QuickTestList &list_;
    SharedState &st_;
    Dialogs &dialogs_;
    const Clock &clock_;
    bool filling_ = false;
    bool favoritesTaken_ = false;
};

} // namespace kv
