#pragma once
// The KESTUN panel's logic (hosted view 3): the list of stored programs, the program being edited with
// its name line and saved flag, the stored runs of the chosen program, saving, hiding, unhiding and
// deleting programs, importing a legacy program file and Run. Widget-free; the view
// (kestuneditorview.h) shows what this holds and forwards its controls here.
#include "core/dialogs.h"
#include "core/dispatcher.h"
#include "core/sharedstate.h"
#include "datastore/datamodule.h"
#include "datastore/rundata.h"
#include "testdef/runstart.h"
#include "testdef/kestunstore.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

inline const QString kzn_name_line = QStringLiteral("   Program Name: ");
inline const QString kzn_unsaved_name = QStringLiteral("Unsaved Program");
inline const QString kzn_delete_text = QStringLiteral("Delete Selected Program");
inline const QString kzn_hide_text = QStringLiteral("Hide Selected Program");
inline const QString kzn_unhide_text = QStringLiteral("Unhide Selected Program");

class KestunEditor {
public:
    KestunEditor(SharedState &st, Dialogs &dialogs, Dispatcher &dispatcher);

    // The data module whose connection holds the programs (nullptr: none).
    void setDataModule(TQorDataModule1 *dm) { dm_ = dm; }
    TQorDataModule1 *dataModule() const { return dm_; }
    // Drops the store and its connection handle (before the data module is destroyed).
    void releaseStore();
    // The store on the data module's connection; nullptr when it is not connected.
    KestunStore *store();
    // The command table of the bath in use.
    const KestunTable &table() const;

    // ---- the program list ----
    // Lists the programs whose name contains filter (hidden ones too with ShowHiddenKESTUN), oldest
    // first; returns their number (0 after an error, which is shown and kept in readError()).
    int ListKestunProgs(const QString &filter = {});
    // Why the last ListKestunProgs could not read the programs (the database cannot be reached...); empty
    // when it could.
    const QString &readError() const { return readError_; }
    const std::vector<KestunProgramRow> &programs() const { return programs_; }
    // The panel opens: the list (filter), the first program chosen and loaded.
    void kznlist_btnClick(const QString &filter = {});
    // A program of the list is chosen (-1: none): it is loaded by id, with its runs and the captions.
    void clb_kznlistClick(int index);
    int selectedIndex() const { return selected_; }
    const KestunProgramRow *selectedProgram() const;
    const std::vector<TestHeaderRow> &runs() const { return runs_; }
    QString Label24() const { return label_; }
    QString qt_DeleteCaption() const { return deleteCaption_; }
    // Delete, hide or unhide the chosen program, asking first.
    void qt_DeleteClick();
    // A program hidden or deleted (its favourites go).
    std::function<void(int testid)> templateRemoved;
    // "Show Hidden KESTUN Programs" set to checked; false when the user kept the unsaved program.
    bool ShowHiddenTempChckBxClick(bool checked);
    // Deletes the stored runs at these rows of runs(); refused while the program is hidden.
    int DeleteKZNData_BtnClick(const std::vector<int> &rows);
    // Double-click on a run: wm_Execframe (row, DataID).
    void showRun(int row);

    // ---- the program being edited ----
    const KestunSteps &steps() const { return steps_; }
    // Id of the stored program the steps are (0: not a stored program, or changed since).
    int programId() const { return prog_saved_ ? programId_ : 0; }
    bool prog_saved() const { return prog_saved_; }
    QString st_kznname() const { return nameLine_; }
    // Whether a cell (grid column 2 or 3) of step row (1-based) takes an entry, and its mask.
    bool cellEditable(int row, int column) const;
    QString editMask(int row, int column) const;
    // The text a parameter cell shows: empty where the command takes no such parameter on the bath row
    // in use (the step keeps it all the same).
    QString shownParam(int row, int column) const;
    // A parameter typed into step row (1-based), column 2 or 3: kept within the command's limits, a time
    // written by its fields; returns the text kept (empty, and nothing changed, where the command takes
    // no such parameter).
    QString setParam(int row, int column, const QString &text);
    // A command put at step row (1-based; one past the last step appends): the steps below move down.
    void insertStep(int row, const QString &cmd);
    // Moves step from (1-based) to before row to (1-based; one past the last step moves it to the end).
    void moveStep(int from, int to);
    void deleteStep(int row);
    // "Clear Program" (asks first); true when cleared.
    bool kzn_btn3aClick();
    // "Create new KESTIN program": no program chosen, then Clear Program.
    bool AdvGlowButton2Click();
    // Save under name (always a new program). Refused with a message when the name is empty or taken
    // (hidden programs too) or a value is outside its command's limits. Returns the new id, or 0.
    int bedt_kznnameLeftButtonClick(const QString &name);
    // Import a legacy program file: its steps replace the program only when the whole file could be
    // read; an imported program is unsaved. Returns whether it was read.
    bool importFile(const QString &path);

    // ---- runs ----
    // Run is possible: a saved program with steps, an instrument connected and no run in progress.
    bool KZNRunBtnSetup() const;
    // Shows the header dialog for test type 2 and answers the new run's DataID, or nullopt (cancelled).
    using HeaderDialog = kv::HeaderDialog;
    // Run: the program's values are checked, test_number is the program's id, the header dialog creates
    // the run's header row, the run's datasets point at it and wm_executetest is sent.
    bool kzn_btn1Click(const HeaderDialog &header);
    // A run that measured has ended: the grid is emptied and the name line cleared.
    void runEnded();

    // Anything changed (the view refreshes).
    std::function<void()> changed;

private:
    // The program grid is locked while a run goes.
    bool locked() const { return st_.start_test || st_.test_running; }
    void edited();
    void notify();
    void loadRuns();

    SharedState &st_;
    Dialogs &dialogs_;
    Dispatcher &dispatcher_;
    TQorDataModule1 *dm_ = nullptr;
    ModuleStore<KestunStore> store_;

    std::vector<KestunProgramRow> programs_;
    QString readError_;
    int selected_ = -1;
    std::vector<TestHeaderRow> runs_;
    QString label_;
    QString deleteCaption_ = kzn_delete_text;

    KestunSteps steps_;
    int programId_ = 0;
    bool prog_saved_ = false;
    QString nameLine_ = kzn_name_line;
    QString filter_;
};

} // namespace kv
