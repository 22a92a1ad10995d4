#pragma once
// The Quick Steps list's logic (hosted view 5): the "Load/Run Templates" page (the templates, the steps
// and runs of the chosen one, rename, Delete Test Data, Run Test) and the "Create Templates" page (the step
// editor with its generator and the existing-template picker). Widget-free; the view (qstepslistview.h)
// shows what this holds and forwards its controls here.
#include "core/dialogs.h"
#include "core/dispatcher.h"
#include "core/sharedstate.h"
#include "datastore/datamodule.h"
#include "datastore/rundata.h"
#include "testdef/runstart.h"
#include "testdef/qstepstore.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class Clock;

// The Quick Steps view's tag in the main window (its window-menu entry).
inline constexpr int quicksteps_view_tag = 5;
inline const QString qs_delete_template_text = QStringLiteral("Delete Selected Template");
inline const QString qs_hide_template_text = QStringLiteral("Hide Selected Template");
inline const QString qs_unhide_template_text = QStringLiteral("Unhide Selected Template");
inline const QString qs_reset_question = QStringLiteral("Are you sure you want to reset Quick Step Grid?");
inline const QString qs_hidden_template_warning =
    QStringLiteral("Test Template is hidden. Selected data can't be delete. Unhide template and try again.");

// The step editor of the "Create Templates" page. Rows are counted from 1.
class QuickStepsEditor {
public:
    QuickStepsEditor();

    const std::vector<QuickStep> &rows() const { return rows_; }
    int rowCount() const { return int(rows_.size()); }
    QuickStep &row(int r) { return rows_[size_t(r - 1)]; }
    QString name() const { return name_; }
    // Test_Name_Edit changed: every row takes the name.
    void setName(const QString &name);

    // Cell rules (src: the geometry's shear-rate constant). The editor's columns: 2 RPM, 3 shear rate,
    // 4 speed time, 5 hold, 8 temperature, 9 bath minutes, 11 interval; check boxes 6, 7, 12; data mode 10.
    // A refused entry changes nothing; why, when given, gets the reason.
    bool editCell(int r, int col, const QString &text, double src, QString *why = nullptr);
    bool setCheck(int r, int col, bool on);
    bool setDataMode(int r, int mode);
    int addStep();
    int insertStep(int selected);
    // The last remaining step is never deleted.
    bool deleteSteps(int first, int last);
    bool moveRow(int from, int to);
    // Reset Steps (after its question) and the state after a save: one default row.
    void resetRows();
    // The grid holds steps of the technician's: more than the one default row a reset leaves.
    bool holdsSteps() const;
    // Generate Steps. Steps the check before save and run would refuse (a mix speed its shear rate gives
    // above 1000 rpm, say), or a shear rate typed while the bob has no shear-rate constant (src 0), are not
    // generated: the rows stay as they were and the reason is returned.
    std::optional<QString> generate(const StepGeneratorEntries &entries, double src);
    // A template loaded from the picker (its steps, its name).
    void load(const QuickStepsTemplate &t);

    // Save Template: a new template (Buildnew) or the loaded one overwritten.
    bool Buildnew = true;
    int tempid = 0;
    // "Overwrite loaded template": its state and whether it can be used; Label22.
    bool overwriteChecked = false;
    bool overwriteEnabled = false;
    QString Label22 = QStringLiteral("Creating new template:");
    // The picker's answer: the template chosen and whether it has runs (then it can only be copied).
    void picked(int testid, bool hasRuns);
    // ChckBx_overwriteClick.
    void setOverwrite(bool on);

private:
    void renumber();
    std::vector<QuickStep> rows_;
    QString name_ = QStringLiteral("New Test Name");
};

class QuickStepsList {
public:
    QuickStepsList(SharedState &st, Dialogs &dialogs, Dispatcher &dispatcher, const Clock &clock);

    // The data module whose connection holds the templates (nullptr: none; the list stays empty).
    void setDataModule(TQorDataModule1 *dm) { dm_ = dm; }
    TQorDataModule1 *dataModule() const { return dm_; }
    void releaseStore();
    QuickStepsStore *store();

    // Opens the view in build mode (the window's QickstepList_btn and the window menu): the editor gets the
    // name "QS_" + now and one default row, the templates are listed and the first chosen.
    void openBuildMode();
    // The "Load/Run Templates" page is shown again: the templates are listed (hidden ones only with the
    // box ticked) and the first is chosen.
    void loadRunPage();
    bool showHidden = false;
    void setShowHidden(bool on);

    const std::vector<QuickStepsTemplate> &templates() const { return templates_; }
    // Why the templates could not be read when they were last listed (the database cannot be reached...);
    // empty when they could.
    const QString &readError() const { return readError_; }
    // DBAdvGrid1SelectCell: index into templates(), -1 for none.
    void selectTemplate(int index);
    int selectedIndex() const { return selected_; }
    const QuickStepsTemplate *selectedTemplate() const;
    int selectedTestID() const;
    const std::vector<QuickStep> &steps() const { return steps_; }
    const std::vector<TestHeaderRow> &runs() const { return runs_; }
    QString Label29() const { return label29_; }
    QString Label24() const { return label24_; }
    QString DeleteQST_BtnCaption() const { return deleteCaption_; }
    QString changeName_edit;

    // Rename Selected Template: the name in changeName_edit.
    bool RenameTemplate_BtnClick();
    // DeleteQST_Btn, by its caption, after its question: unhides the chosen template (the "Show Hidden
    // Templates" box is unticked), or hides it, or deletes it with its steps. A template that was run (Used)
    // or that stored runs refer to is hidden, never deleted. Hidden and deleted templates are reported to
    // templateRemoved; the templates are listed again.
    enum class TemplateChange { None, Unhidden, Hidden, Deleted };
    TemplateChange DeleteQST_BtnClick();
    std::function<void(int testid)> templateRemoved;

    // Delete Test Data for these rows of runs(); refused while the chosen template is hidden.
    int DeleteData_BtnClick(const std::vector<int> &rows);
    void showRun(int row);

    bool canRunTest() const;
    // Shows the header dialog for test type 3 and answers the new run's DataID, or nullopt (cancelled).
    using HeaderDialog = kv::HeaderDialog;
    // Run Test of the chosen template (or of testid when given, the favourites' start): the header dialog,
    // then the run's staging rows emptied, its datasets pointed at staging and wm_executetest sent.
    bool qStepsTest_btnClick(const HeaderDialog &header, int testid = 0);
    // The run's data id (DataId), 0 before a start.
    int DataId() const { return dataId_; }

    // ---- the "Create Templates" page ----
    QuickStepsEditor &editor() { return editor_; }
    // Save Template. Returns the id stored, 0 when nothing was (the message was shown).
    int SaveTest_ButtonClick();
    // The templates the picker offers (hidden ones too), and a template's steps.
    std::vector<QuickStepsTemplate> pickerTemplates();
    std::vector<QuickStep> stepsOf(int testid);
    // Loadtest: the picker's choice (hasRuns: it can only be copied) into the editor, after the message
    // "Loading test id " + id. Steps the grid holds are replaced only when the reset question is answered
    // Yes; with No nothing changes. False when nothing was loaded.
    bool Loadtest(int testid, bool hasRuns);

private:
    void reload(int selectId);

    SharedState &st_;
    Dialogs &dialogs_;
    Dispatcher &dispatcher_;
    const Clock &clock_;
    TQorDataModule1 *dm_ = nullptr;
    ModuleStore<QuickStepsStore> store_;

    std::vector<QuickStepsTemplate> templates_;
    QString readError_;
    int selected_ = -1;
    std::vector<QuickStep> steps_;
    std::vector<TestHeaderRow> runs_;
    QString label29_ = QStringLiteral("Steps for currently selected template");
    QString label24_ = QStringLiteral("Data associated with selected template:");
    QString deleteCaption_ = qs_delete_template_text;
    int dataId_ = 0;
    QuickStepsEditor editor_;
};

} // namespace kv
