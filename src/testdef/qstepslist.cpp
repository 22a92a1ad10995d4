/*
 * Keeps the "Create Templates" grid as a vector of steps counted from 1. Each insert, delete,
 * move, load or generate ends in renumber, so every row's stpindex matches its position and
 * carries the editor's name. QuickStepsList gets its store from the data module on each call,
 * lists the templates, and keeps the chosen template's steps and runs. reload rebuilds all of that
 * after each change. Database errors arrive as DbError and are shown through the dialogs, while
 * the caller gets false, 0, None or an empty vector. A save passes the editor's rows to the store,
 * as a new template or an overwrite of tempid, then resets the editor to one default row.
 */
#include "testdef/qstepslist.h"

#include "core/clock.h"
#include "core/globalvars.h"
#include "core/numtext.h"
#include "testdef/qtestlist.h"
#include "testdef/qtestwizardlogic.h"

#include <algorithm>

namespace kv {

// ---- the editor ----

QuickStepsEditor::QuickStepsEditor() { resetRows(); }

// Gives the rows stpindex 1..n in vector order and stamps each row with the current name, so after
// rows move the indexes have no gaps or duplicates.
void QuickStepsEditor::renumber()
{
    int n = 0;
    for (QuickStep &s : rows_) {
        s.stpindex = ++n;
        s.name = name_;
    }
}

void QuickStepsEditor::setName(const QString &name)
{
    // A name longer than qs_name_limit is cut before the rows take it.
    name_ = name.left(qs_name_limit);
    renumber();
}

bool QuickStepsEditor::editCell(int r, int col, const QString &text, double src, QString *why)
{
    // Grid columns 2..12 map to StepValue 0..10; column 8 (temperature), for example, becomes
    // StepValue(6). Rows outside 1..rowCount are refused before row() could index past the vector.
    if (r < 1 || r > rowCount() || col < 2 || col > 12)
        return false;
    return enterStepValue(row(r), StepValue(col - 2), text, src, why);
}

bool QuickStepsEditor::setCheck(int r, int col, bool on)
{
    if (r < 1 || r > rowCount() || col < 2 || col > 12)
        return false;
    return setStepCheck(row(r), StepValue(col - 2), on);
}

bool QuickStepsEditor::setDataMode(int r, int mode)
{
    // The mode must lie in the range qs_single_point..qs_no_data.
    if (r < 1 || r > rowCount() || mode < qs_single_point || mode > qs_no_data)
        return false;
    setStepDataMode(row(r), mode);
    return true;
}

int QuickStepsEditor::addStep()
{
    // The new row is given index rowCount()+1 before the push, so it is numbered correctly without
    // a renumber.
    rows_.push_back(defaultStep(rowCount() + 1, 0, name_));
    return rowCount();
}

int QuickStepsEditor::insertStep(int selected)
{
    if (selected < 1 || selected > rowCount())
        return 0;
    // The new row goes after the selected one. With 3 rows and selected 2, it lands at vector
    // position 2, and the return value 3 is its 1-based row. A return of 0 means nothing was
    // inserted.
    rows_.insert(rows_.begin() + selected, defaultStep(selected + 1, 0, name_));
    renumber();
    return selected + 1;
}

bool QuickStepsEditor::deleteSteps(int first, int last)
{
    // Swapped so that a selection dragged upward gives the same range.
    if (first > last)
        std::swap(first, last);
    // At least one row must remain: with 4 rows, deleting 1..3 is allowed but 1..4 is refused.
    if (first < 1 || last > rowCount() || last - first + 1 >= rowCount())
        return false;
    // The 1-based inclusive range becomes half-open: first 2, last 3 erases vector positions 1 and
    // 2.
    rows_.erase(rows_.begin() + (first - 1), rows_.begin() + last);
    renumber();
    return true;
}

bool QuickStepsEditor::moveRow(int from, int to)
{
    if (from < 1 || to < 1 || from > rowCount() || to > rowCount() || from == to)
        return false;
    // The step is copied before the erase because the erase invalidates references into rows_.
    // Inserting at to-1 after the erase puts it at row to, so moving 1 to 3 in [A,B,C] gives
    // [B,C,A].
    const QuickStep s = rows_[size_t(from - 1)];
    rows_.erase(rows_.begin() + (from - 1));
    rows_.insert(rows_.begin() + (to - 1), s);
    renumber();
    return true;
}

void QuickStepsEditor::resetRows()
{
    rows_.assign(1, defaultStep(1, 0, name_));
}

bool QuickStepsEditor::holdsSteps() const
{
    // A lone row counts as the technician's steps only when its values differ from defaultStep(1).
    return rowCount() > 1 || (rowCount() == 1 && !rows_.front().sameValues(defaultStep(1)));
}

std::optional<QString> QuickStepsEditor::generate(const StepGeneratorEntries &entries, double src)
{
    std::vector<QuickStep> rows = generateSteps(normalisedEntries(entries), name_);
    // An empty generation skips the refusal check and ends below as one default row.
    std::optional<QString> why = rows.empty() ? std::nullopt : stepsRefusal(rows);
    // Without a shear-rate constant a speed gives a shear rate of 0: any other was typed, and gives no speed.
    if (const auto noConstant = shearRateEntryRefusal(src); !why && noConstant)
        for (size_t i = 0; i < rows.size() && !why; ++i)
            if (parseNumber(rows[i].srate).value_or(0) != 0)
                why = QStringLiteral("Step %1: ").arg(i + 1) + *noConstant;
    // Any refusal returns here with rows_ untouched.
    if (why)
        return QStringLiteral("The steps cannot be generated. ") + *why;
    rows_ = std::move(rows);
    if (rows_.empty())
        resetRows();
    renumber();
    return std::nullopt;
}

void QuickStepsEditor::load(const QuickStepsTemplate &t)
{
    // The loaded steps replace the grid wholesale, and renumber then gives them indexes 1..n even
    // if the stored indexes had gaps.
    name_ = t.name;
    rows_ = t.steps;
    if (rows_.empty())
        resetRows();
    renumber();
}

// A template with runs sets Buildnew and unticks and disables overwrite, so a save makes a copy.
// Without runs, overwrite starts ticked and enabled, and a save overwrites tempid.
void QuickStepsEditor::picked(int testid, bool hasRuns)
{
    tempid = testid;
    Buildnew = hasRuns;
    overwriteChecked = !hasRuns;
    overwriteEnabled = !hasRuns;
    Label22 = hasRuns ? QStringLiteral("Creating new template:") : QStringLiteral("Edit Existing template:");
}

void QuickStepsEditor::setOverwrite(bool on)
{
    // Ignored while the box is disabled. Unticking also disables it, so after choosing "new" the
    // technician must pick a template again before overwriting.
    if (!overwriteEnabled)
        return;
    overwriteChecked = on;
    Buildnew = !on;
    if (on) {
        Label22 = QStringLiteral("Editing existing template");
    } else {
        Label22 = QStringLiteral("Creating new template");
        overwriteEnabled = false;
    }
}

// ---- the list ----

QuickStepsList::QuickStepsList(SharedState &st, Dialogs &dialogs, Dispatcher &dispatcher, const Clock &clock)
    : st_(st), dialogs_(dialogs), dispatcher_(dispatcher), clock_(clock)
{
}

QuickStepsStore *QuickStepsList::store() { return store_.get(dm_); }

void QuickStepsList::releaseStore() { store_.release(); }

void QuickStepsList::openBuildMode()
{
    // Build mode gets a name from the current time, one default row and overwrite off, while the
    // list reload keeps the current selection if it is still listed.
    editor_.setName(defaultChangedTemplateName(clock_.now()));
    editor_.Buildnew = true;
    editor_.overwriteChecked = editor_.overwriteEnabled = false;
    editor_.Label22 = QStringLiteral("Creating new template:");
    editor_.resetRows();
    reload(selectedTestID());
}

void QuickStepsList::loadRunPage()
{
    reload(selectedTestID());
}

void QuickStepsList::setShowHidden(bool on)
{
    showHidden = on;
    reload(selectedTestID());
}

// readList runs the lambda and returns its error text. On error the list is emptied and the
// message shown. The selection is the template whose id is selectId, otherwise the first,
// otherwise none (-1). A selectId of 0 therefore picks the first.
void QuickStepsList::reload(int selectId)
{
    templates_.clear();
    readError_ = readList(dm_, QStringLiteral("Error Retrieving Quick Steps Templates:  qor_QuickStepTemplate_list  "),
                          [&] { templates_ = checked(store())->templates(showHidden); });
    if (!readError_.isEmpty()) {
        templates_.clear();
        dialogs_.error(readError_);
    }
    int index = templates_.empty() ? -1 : 0;
    for (size_t i = 0; i < templates_.size(); ++i)
        if (templates_[i].testid == selectId)
            index = int(i);
    selectTemplate(index);
}

const QuickStepsTemplate *QuickStepsList::selectedTemplate() const
{
    // Null for -1 and for an index left past the end of a list that shrank on reload.
    return selected_ >= 0 && selected_ < int(templates_.size()) ? &templates_[size_t(selected_)] : nullptr;
}

int QuickStepsList::selectedTestID() const { return selectedTemplate() ? selectedTemplate()->testid : 0; }

void QuickStepsList::selectTemplate(int index)
{
    selected_ = index >= 0 && index < int(templates_.size()) ? index : -1;
    // Cleared first, so a failed read leaves them empty rather than holding the previous
    // template's rows.
    steps_.clear();
    runs_.clear();
    const QuickStepsTemplate *t = selectedTemplate();
    if (!t) {
        label29_ = QStringLiteral("Steps for currently selected template");
        label24_ = QStringLiteral("Data associated with selected template:");
        deleteCaption_ = qs_delete_template_text;
        changeName_edit.clear();
        return;
    }
    const QString name = t->name.trimmed();
    label29_ = QStringLiteral("Steps for currently selected ") + name + QStringLiteral(" template.");
    if (QuickStepsStore *s = store()) {
        try {
            steps_ = s->steps(t->testid);
            runs_ = dm_->runData().headersOf(3, t->testid);
        } catch (const DbError &e) {
            dialogs_.error(QStringLiteral("Error Retrieving Quick Steps Templates:  qor_QstSteps  ") + e.text());
        }
    }
    const int n = int(runs_.size());
    // With no runs the button deletes. With runs it hides or unhides, depending on Show, because a
    // template with data is kept.
    if (n == 0) {
        label24_ = QStringLiteral("There are no results associated with ") + name + QStringLiteral(" template ");
        deleteCaption_ = qs_delete_template_text;
    } else {
        label24_ = n == 1 ? QStringLiteral("There is one result associated with ") + name + QStringLiteral(" template ")
                          : QStringLiteral("There are %1 results associated with ").arg(n) + name + QStringLiteral(" template ");
        deleteCaption_ = t->Show ? qs_hide_template_text : qs_unhide_template_text;
    }
    changeName_edit = t->name;
    dispatcher_.send(wm_closewindow, quicksteps_view_tag, 1);
}

bool QuickStepsList::RenameTemplate_BtnClick()
{
    if (!dispatcher_.permits({}))
        return false;
    const QuickStepsTemplate *t = selectedTemplate();
    QuickStepsStore *s = store();
    if (!t || !s)
        return false;
    const int id = t->testid;
    try {
        // reload(id) afterwards keeps the renamed template selected.
        s->rename(id, changeName_edit.trimmed());
    } catch (const DbError &e) {
        dialogs_.error(QStringLiteral("SQL error updating qor_QstSteps table :  ") + e.text());
        return false;
    }
    reload(id);
    return true;
}

QuickStepsList::TemplateChange QuickStepsList::DeleteQST_BtnClick()
{
    if (!dispatcher_.permits({}))
        return TemplateChange::None;
    const QuickStepsTemplate *t = selectedTemplate();
    QuickStepsStore *s = store();
    if (!t || !s)
        return TemplateChange::None;
    const int id = t->testid;
    const QString name = t->name.trimmed();
    const QString idText = QString::number(id);
    // The action comes from the caption selectTemplate set: any caption other than hide or delete
    // means unhide.
    const bool unhide = deleteCaption_ != qs_hide_template_text && deleteCaption_ != qs_delete_template_text;
    QString question;
    if (deleteCaption_ == qs_hide_template_text)
        question = QStringLiteral("Click yes if you want to hide Quick Steps Template - ID:") + idText +
                   QStringLiteral(" Test Name: ") + name + QStringLiteral("?");
    else if (deleteCaption_ == qs_delete_template_text)
        question = QStringLiteral("Are you sure you want to delete Quick Steps Template - ID: ") + idText +
                   QStringLiteral(" Test Name: ") + name + QStringLiteral("?");
    else
        question = QStringLiteral("Click yes to unhide selected template.");
    if (!dialogs_.askYesNo(question))
        return TemplateChange::None;
    TemplateChange done = TemplateChange::None;
    try {
        const std::optional<QuickStepsTemplate> row = s->load(id);
        // A template gone from the database leaves done as None, and nothing changes.
        if (row) {
            // Asked anew: a run may have been stored since the template was chosen.
            const bool keep = row->Used || !dm_->runData().headersOf(3, id).empty();
            if (unhide) {
                s->setShown(id, true);
                // Unhiding unticks "Show Hidden", so the list goes back to shown templates only.
                showHidden = false;
                done = TemplateChange::Unhidden;
            } else if (keep) {
                s->setShown(id, false);
                done = TemplateChange::Hidden;
            } else {
                s->deleteTemplate(id);
                done = TemplateChange::Deleted;
            }
        }
    } catch (const DbError &e) {
        dialogs_.error(e.text());
        // Reloaded so the list matches the database after the failure.
        reload(id);
        return TemplateChange::None;
    }
    // templateRemoved is optional and is called only when set.
    if ((done == TemplateChange::Hidden || done == TemplateChange::Deleted) && templateRemoved)
        templateRemoved(id);
    // After a hide or delete, selectId 0 selects the first listed template.
    reload(done == TemplateChange::Unhidden || done == TemplateChange::None ? id : 0);
    return done;
}

int QuickStepsList::DeleteData_BtnClick(const std::vector<int> &rows)
{
    if (!dispatcher_.permits({}))
        return 0;
    // A hidden template's runs cannot be deleted.
    if (deleteCaption_ == qs_unhide_template_text) {
        dialogs_.warning(qs_hidden_template_warning);
        return 0;
    }
    const int deleted = DeleteRunsAt(dm_, runs_, rows);
    // The reload refreshes the runs and captions, so once the last run is gone the button reads
    // "delete" again.
    reload(selectedTestID());
    return deleted;
}

void QuickStepsList::showRun(int row)
{
    // Out-of-range rows and runs without a DataID are ignored, and the message carries the 1-based
    // row.
    if (row < 0 || row >= int(runs_.size()) || runs_[size_t(row)].DataID <= 0)
        return;
    dispatcher_.send(wm_Execframe, row + 1, runs_[size_t(row)].DataID);
}

// A test can start only while the instrument is connected and no test is running or starting.
bool QuickStepsList::canRunTest() const { return st_.vktconnected && !st_.test_running && !st_.start_test; }

bool QuickStepsList::qStepsTest_btnClick(const HeaderDialog &header, int testid)
{
    if (!canRunTest())
        return false;
    // An explicit testid takes precedence over the list's selection.
    const int id = testid > 0 ? testid : selectedTestID();
    if (id <= 0)
        return false;
    // A template without steps has nothing to run (one that is gone is named by the run's start).
    QuickStepsStore *s = store();
    try {
        const std::optional<QuickStepsTemplate> t = s ? s->load(id) : std::nullopt;
        // No store, or a template found with no steps, is refused here. A template that is not
        // found passes on to StartRun.
        if (!s || (t && t->steps.empty())) {
            dialogs_.warning(QStringLiteral("The selected template has no steps to run."));
            return false;
        }
    } catch (const DbError &e) {
        dialogs_.error(run_setup_error_text + e.text());
        return false;
    }
    // The run's staging rows start empty; other runs' rows stay (another workstation may be running).
    const std::optional<int> dataId = StartRun(st_, dialogs_, dispatcher_, dm_, header, 3, id, RunTables::Staging,
                                               [s](int dataId) { s->clearStaging(dataId); });
    if (!dataId)
        return false;
    dataId_ = *dataId;
    return true;
}

int QuickStepsList::SaveTest_ButtonClick()
{
    if (!dispatcher_.permits({}))
        return 0;
    QuickStepsStore *s = store();
    const QString name = editor_.name().trimmed();
    if (!s) {
        dialogs_.error(QStringLiteral("SQL Error creating ") + name + QStringLiteral(" test:  no database is connected."));
        return 0;
    }
    int id = 0;
    try {
        // With Buildnew an insert is made, otherwise tempid is overwritten. The store may decline
        // the overwrite, set why, and return the id of a new template instead, and the message
        // then names both ids.
        if (editor_.Buildnew) {
            id = s->insertTemplate(name, editor_.rows(), false, clock_.now(), st_.curr_user);
        } else {
            QuickStepsStore::NotOverwritten why = QuickStepsStore::NotOverwritten::No;
            id = s->overwriteTemplate(editor_.tempid, name, editor_.rows(), clock_.now(), st_.curr_user, &why);
            if (why != QuickStepsStore::NotOverwritten::No)
                dialogs_.information(
                    QStringLiteral("Template ID %1 was not overwritten: %2 The steps were saved as a new template, ID %3.")
                        .arg(editor_.tempid)
                        .arg(why == QuickStepsStore::NotOverwritten::Deleted
                                 ? QStringLiteral("it has been deleted since it was loaded.")
                                 : QStringLiteral("test data has been stored with it since it was loaded, and a "
                                                  "template with data is never changed."))
                        .arg(id));
        }
    } catch (const DbError &e) {
        dialogs_.error(QStringLiteral("SQL Error creating ") + name + QStringLiteral(" test:  ") + e.text());
        return 0;
    }
    // Whatever mode it was in, the editor returns to build mode with "New Test Name" and one
    // default row. reload(id) selects the saved template on the list page.
    editor_.setName(QStringLiteral("New Test Name"));
    editor_.overwriteChecked = editor_.overwriteEnabled = false;
    editor_.Buildnew = true;
    editor_.Label22 = QStringLiteral("Creating new template:");
    editor_.resetRows();
    reload(id);
    return id;
}

std::vector<QuickStepsTemplate> QuickStepsList::pickerTemplates()
{
    QuickStepsStore *s = store();
    if (!s)
        return {};
    try {
        // Hidden templates are included. A read error gives an empty list with no message.
        return s->templates(true);
    } catch (const DbError &) {
        return {};
    }
}

std::vector<QuickStep> QuickStepsList::stepsOf(int testid)
{
    QuickStepsStore *s = store();
    if (!s)
        return {};
    try {
        return s->steps(testid);
    } catch (const DbError &) {
        return {};
    }
}

bool QuickStepsList::Loadtest(int testid, bool hasRuns)
{
    QuickStepsStore *s = store();
    if (!s)
        return false;
    // The message is shown before the reset question, so it appears even when the load is later
    // declined.
    dialogs_.information(QStringLiteral("Loading test id ") + QString::number(testid));
    // No keeps the grid whole, and what it would be saved as: a template loaded over part of it would mix
    // two templates' steps.
    if (editor_.holdsSteps() && !dialogs_.askYesNo(qs_reset_question))
        return false;
    try {
        const auto t = s->load(testid);
        if (!t)
            return false;
        // picked runs before load so the mode flags follow the chosen template. A template not
        // found returns false above with the editor unchanged.
        editor_.picked(testid, hasRuns);
        editor_.load(*t);
    } catch (const DbError &e) {
        dialogs_.error(QStringLiteral("SQL Error creating ") + editor_.name() + QStringLiteral(" test:  ") + e.text());
        return false;
    }
    return true;
}

} // namespace kv
