#pragma once
// The Quick Steps list (Tfram_quicksteplist, hosted view 5): the "Load/Run Templates" page with the
// templates, the steps and runs of the chosen one, and the "Create Templates" page with the step editor,
// its generator panel and the existing-template picker. What it shows comes from QuickStepsList.
#include "core/dialogs.h"
#include "core/sharedstate.h"
#include "testdef/qstepslist.h"

#include <QWidget>

#include <functional>
#include <map>

class QButtonGroup;
class QCheckBox;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;

namespace kv {

class Clock;
class ElidedLabel;
class SmartMessage;
class TLoadExistingTemplates;
class TimeCellDelegate;
class TNumEdit;
class TTimeEdit;

// The read-only grid of a template's stored steps (the list's steps grid and the picker's).
void setupStepsGrid(QTableWidget *grid);
void fillStepsGrid(QTableWidget *grid, const std::vector<QuickStep> &steps);

class Tfram_quicksteplist final : public QWidget {
    Q_OBJECT
public:
    Tfram_quicksteplist(QuickStepsList &list, SharedState &st, Dialogs &dialogs, const Clock &clock, QWidget *parent = nullptr);

    QuickStepsList &list() { return list_; }
    // Shows what the list holds (after it was opened or changed).
    void refresh();
    void updateRunButton();

    // The header dialog Run Test shows (default: TTestHeaderForm, run modally with runModal), and the
    // picker (default: shown modally with runModal).
    QuickStepsList::HeaderDialog headerDialog;
    std::function<int(QDialog &)> runModal;

    void qStepsTest_btnClick();
    // Run Test of the template testid (a favourite's start): the same header dialog and run.
    bool runTemplate(int testid);
    // DeleteQST_Btn.
    void DeleteQST_BtnClick();
    // "Add Test to Favorites" is usable (with a template chosen) once the window takes it.
    void setFavoritesTaken(bool on);
    void UseExistingTemp_BttnClick();
    void GenerateSteps_BttnClick();
    // The generator panel's entries (UpdateRampRec).
    StepGeneratorEntries generatorEntries() const;
    // Reset Wizard.
    void resetWzrd_BttnClick();

    // "Load/Run Templates"
    QTabWidget *AdvOfficePager1 = nullptr;
    QWidget *qst_tlbr = nullptr; // "Step Test Template Actions"
    QLineEdit *changeName_edit = nullptr;
    QToolButton *DeleteQST_Btn = nullptr;
    QToolButton *RenameTemplate_Btn = nullptr;
    QCheckBox *ShowHiddenTempChckBx = nullptr;
    QToolButton *qst_fav_btn = nullptr;
    QToolButton *qStepsTest_btn = nullptr;
    QToolButton *qt_btn4 = nullptr;
    QTableWidget *DBAdvGrid1 = nullptr;
    QTableWidget *DBAdvGrid2 = nullptr;
    QLabel *Label29 = nullptr;
    QLabel *Label24 = nullptr;
    QTableWidget *TestData_Grid = nullptr;
    QPushButton *DeleteData_Btn = nullptr;

    // "Create Templates"
    QLineEdit *Test_Name_Edit = nullptr;
    QLabel *Label22 = nullptr;
    ElidedLabel *Label23 = nullptr; // the name, cut where it would not fit
    QTableWidget *StepList_Grid = nullptr;
    QPushButton *AddStep_Bttn = nullptr;
    QPushButton *InsertStep_Bttn = nullptr;
    QPushButton *DeleteStep_Bttn = nullptr;
    QPushButton *Usewzrd_Bttn = nullptr;
    QPushButton *UseExistingTemp_Bttn = nullptr;
    QPushButton *resetGrid_Bttn = nullptr;
    QPushButton *SaveTest_Button = nullptr;
    QCheckBox *ChckBx_overwrite = nullptr;

    // The generator panel "Create New Step Template".
    QGroupBox *main_pnl = nullptr;
    QSpinBox *sedt_numspeeds = nullptr;
    QSpinBox *sedt_numloops = nullptr;
    QButtonGroup *rgrp_datacoll = nullptr;
    QCheckBox *cbx_doazero = nullptr;
    QCheckBox *ckbx_rtbc = nullptr;
    QCheckBox *UseTempControl_ChckBx = nullptr;
    QCheckBox *chkbx_powerlaw = nullptr;
    QCheckBox *ckbx_settlespd = nullptr;
    QCheckBox *MixTempControl_ChckBx = nullptr;
    TTimeEdit *medt_azerotime = nullptr;
    TNumEdit *nedt_settlespd = nullptr;
    TNumEdit *nedt_settlesr = nullptr;
    TTimeEdit *edt_duration = nullptr;
    TTimeEdit *edt_mixdataint = nullptr;
    TNumEdit *nedt_mixtmpt = nullptr;
    TNumEdit *edt_tmptrpm = nullptr;
    TNumEdit *edt_tmptsr = nullptr;
    TTimeEdit *mskedt_holdtime = nullptr;
    TTimeEdit *edt_dataint = nullptr;
    TTimeEdit *nedt_trmptime = nullptr;
    TNumEdit *BathHeatTime = nullptr;
    TNumEdit *nedt_rmptmpt = nullptr;
    QTableWidget *spdsgrid = nullptr;
    QPushButton *GenerateSteps_Bttn = nullptr;
    QPushButton *resetWzrd_Bttn = nullptr;

    // The picker used by UseExistingTemp_BttnClick (tests drive it through runModal).
    TLoadExistingTemplates *picker() const { return picker_; }

signals:
    // Close Test Window: the main window hides the view.
    void closed();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildRunPage();
    QWidget *buildEditorPage();
    QWidget *buildGenerator();
    void fillTemplates();
    void showSelection();
    void fillEditor();
    // Row r of the editor grid made to show the editor's row r, changing only what differs.
    void showEditorRow(int r);
    void editorCellChanged(QTableWidgetItem *item);
    void speedsCellChanged(QTableWidgetItem *item);
    void setSpeedRows(int n);
    // A generator time box read by fields and written back, raised to its minimum.
    void timeRule(TTimeEdit *e);
    void fitNameEdit();
    std::optional<int> showHeaderDialog(int testType);

    bool favoritesTaken_ = false;
    QuickStepsList &list_;
    SharedState &st_;
    Dialogs &dialogs_;
    const Clock &clock_;
    TLoadExistingTemplates *picker_ = nullptr;
    TimeCellDelegate *editorCells_ = nullptr;
    SmartMessage *notes_ = nullptr; // why an entry in the editor grid was refused
    QWidget *generatorArea_ = nullptr; // the generator panel's scroll area, shown or collapsed
    bool filling_ = false;
    bool rpmTOsr = false, srTOrpm = false;
    struct TimeRule {
        bool hours;
        int minimum;
    };
    std::map<TTimeEdit *, TimeRule> timeRules_;
};

} // namespace kv
