#pragma once
// The Quick Test list's logic (hosted view 1): the template cards, the speeds of the chosen template, its
// stored runs with the caption above them, Run Test and Delete Test Data. Widget-free; the view
// (qtestlistview.h) shows what this holds and forwards its controls here.
#include "core/dialogs.h"
#include "core/dispatcher.h"
#include "core/sharedstate.h"
#include "datastore/datamodule.h"
#include "datastore/rundata.h"
#include "testdef/runstart.h"
#include "testdef/qtesttemplate.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

inline const QString delete_template_text = QStringLiteral("Delete Selected Template");
inline const QString hide_template_text = QStringLiteral("Hide Selected Template");
inline const QString unhide_template_text = QStringLiteral("Unhide Selected Template");
inline const QString hidden_template_warning =
    QStringLiteral("Test Template is hidden. Selected data can't be delete. Unhide template and try again.");

// Delete Test Data: deletes the runs at these rows of runs (in that order) with the data module, and
// returns how many were deleted. Rows outside runs are skipped.
int DeleteRunsAt(TQorDataModule1 *dm, const std::vector<TestHeaderRow> &runs, const std::vector<int> &rows);

class QuickTestList {
public:
    QuickTestList(SharedState &st, Dialogs &dialogs, Dispatcher &dispatcher);

    // The data module whose connection holds the templates (nullptr: none; the list stays empty).
    void setDataModule(TQorDataModule1 *dm) { dm_ = dm; }
    TQorDataModule1 *dataModule() const { return dm_; }
    // Drops the store and its connection handle (before the data module is destroyed).
    void releaseStore();
    // The store on the data module's connection; nullptr when it is not connected.
    QuickTestStore *store();

    // (Re)loads the cards whose name contains tname (hidden ones with ShowHiddenQTest), selects the first
    // and sends wm_closewindow (1, 1). Returns the number of templates (0 after an error, shown and kept
    // in readError(): that the database cannot be reached, or "Error Retrieving Quick Tests:
    // qor_tsttmplparams  " + the reason).
    int FillTestCards(const QString &tname = {});
    // Why the last FillTestCards could not read the templates; empty when it could.
    const QString &readError() const { return readError_; }
    // Closes the cards (the view is closed): wm_closewindow (1, 0).
    void CloseTestData();

    const std::vector<QuickTestTemplate> &cards() const { return cards_; }
    // Card click: index into cards(), -1 for none. Reloads the runs and the caption; the speeds only when
    // the template differs from the one shown.
    void selectCard(int index);
    int selectedIndex() const { return selected_; }
    const QuickTestTemplate *selectedTemplate() const;

    // The speed grid: the speeds of template last_tst().
    const std::vector<QuickTestSpeed> &speeds() const { return speeds_; }
    int last_tst() const { return last_tst_; }
    // How often the speeds were read (a click on the same card reads none).
    int speedLoads() const { return speedLoads_; }
    // The stored runs of the chosen template and the caption above them.
    const std::vector<TestHeaderRow> &runs() const { return runs_; }
    QString Label24() const { return label_; }
    QString qt_DeleteCaption() const { return deleteCaption_; }
    bool qt_DeleteEnabled() const { return selected_ >= 0; }

    // Run Test is possible: an instrument is connected and no run is in progress.
    bool canRunTest() const;
    // Shows the header dialog for testType and answers the new run's DataID, or nullopt (cancelled).
    using HeaderDialog = kv::HeaderDialog;
    // Run Test: with testType 1 the chosen template's id becomes test_number. The header dialog creates
    // the header row; then testnumber is its DataID, the run's datasets point at it and wm_executetest
    // (1, 0) is sent. Cancelled: test_type back to 0, nothing sent. Returns whether the run was asked for.
    bool qt_btn1Click(const HeaderDialog &header, int testType = 1);

    // qt_Delete, by its caption: unhides the chosen template (the "Show Hidden Template" box is unticked
    // and the cards listed again), or after its question hides it (stored runs refer to it) or deletes it
    // with its speeds (none do). A hidden or deleted template is reported to templateRemoved; the cards
    // are filled again. A database error is shown with its text alone.
    enum class TemplateChange { None, Unhidden, Hidden, Deleted };
    TemplateChange qt_DeleteClick();
    // A template hidden or deleted (its favourites go).
    std::function<void(int testid)> templateRemoved;
    // The name filter the cards were last filled with.
    QString nameFilter() const { return filter_; }

    // Delete Test Data for these rows of runs() (in that order). Refused with the warning while the
    // chosen template is hidden. Returns the number deleted.
    int DeleteData_BtnClick(const std::vector<int> &rows);
    // Double-click on a run: wm_Execframe (row, DataID).
    void showRun(int row);

private:
    void loadSpeeds(int testid);

    SharedState &st_;
    Dialogs &dialogs_;
    Dispatcher &dispatcher_;
    TQorDataModule1 *dm_ = nullptr;
    ModuleStore<QuickTestStore> store_;

    std::vector<QuickTestTemplate> cards_;
    QString readError_;
    int selected_ = -1;
    std::vector<QuickTestSpeed> speeds_;
    std::vector<TestHeaderRow> runs_;
    QString label_;
    QString deleteCaption_ = QStringLiteral("Delete Selected Test Template");
    int last_tst_ = 0;
    int speedLoads_ = 0;
    QString filter_;
};

} // namespace kv
