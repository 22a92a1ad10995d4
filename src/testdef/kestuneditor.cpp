/*
 * Holds the state behind the KESTUN program panel: the filtered list of programs with its selected
 * row, the steps in the grid, the runs of the selected program, and whether the grid is the stored
 * program (prog_saved_ together with programId_). Selecting a program loads its steps and passes
 * them through CheckProgram. loadRuns then refreshes the run list, the label and the delete
 * caption, and notify lets the view redraw. Grid edits go through setParam and the step methods,
 * which call edited to mark the grid unsaved. Saving, running and importing first check the steps
 * with programProblems. The DbErrors raised here are caught and shown through dialogs_.
 */
#include "testdef/kestuneditor.h"

#include "core/globalvars.h"
#include "core/numtext.h"

#include <algorithm>

namespace kv {

KestunEditor::KestunEditor(SharedState &st, Dialogs &dialogs, Dispatcher &dispatcher)
    : st_(st), dialogs_(dialogs), dispatcher_(dispatcher)
{
}

// Callers test the result for null before using it; ListKestunProgs instead passes it through
// checked.
KestunStore *KestunEditor::store() { return store_.get(dm_); }

void KestunEditor::releaseStore() { store_.release(); }

// The bath row is read on every call, so a change of bath type shows in the next lookup without
// rebuilding anything.
const KestunTable &KestunEditor::table() const { return KznCommands(st_.AccInfo.acc_bath_type); }

void KestunEditor::notify()
{
    if (changed)
        changed();
}

int KestunEditor::ListKestunProgs(const QString &filter)
{
    // The filter is kept so later refreshes after delete, save or hide repeat the same list.
    filter_ = filter;
    programs_.clear();
    selected_ = -1;
    // readList returns an error text that is empty on success; on failure the list is emptied and
    // the error is shown.
    readError_ = readList(dm_, QStringLiteral("Error Reading Record:  qor_kestunprogs  "),
                          [&] { programs_ = checked(store())->programs(filter, st_.ShowHiddenKESTUN); });
    if (!readError_.isEmpty()) {
        programs_.clear();
        dialogs_.error(readError_);
    }
    // The list shows the programs in the order they were made.
    std::stable_sort(programs_.begin(), programs_.end(),
                     [](const KestunProgramRow &a, const KestunProgramRow &b) { return a.CreateDate < b.CreateDate; });
    return int(programs_.size());
}

void KestunEditor::kznlist_btnClick(const QString &filter)
{
    ListKestunProgs(filter);
    // After the refresh the first program is chosen, or nothing when the list is empty.
    clb_kznlistClick(programs_.empty() ? -1 : 0);
}

const KestunProgramRow *KestunEditor::selectedProgram() const
{
    return selected_ >= 0 && selected_ < int(programs_.size()) ? &programs_[size_t(selected_)] : nullptr;
}

void KestunEditor::loadRuns()
{
    runs_.clear();
    const KestunProgramRow *p = selectedProgram();
    if (p && store()) {
        try {
            // 2 is the KESTUN test type (fav_kestun, also qor_testhdr.testtype).
            runs_ = dm_->runData().headersOf(2, p->testid);
        } catch (const DbError &e) {
            dialogs_.error(QStringLiteral("Error Reading Record:  qor_testhdr  ") + e.text());
        }
    }
    const int n = int(runs_.size());
    const QString name = p ? p->name.trimmed() : QString();
    // The delete caption chooses what qt_DeleteClick does. With no selection it shows delete. A
    // program without runs shows delete, or unhide if it is hidden. A program with runs shows
    // hide, or unhide if it is hidden.
    if (!p) {
        label_.clear();
        deleteCaption_ = kzn_delete_text;
    } else if (n == 0) {
        label_ = QStringLiteral("There are no results associated with ") + name + QStringLiteral(" Program ");
        deleteCaption_ = p->show ? kzn_delete_text : kzn_unhide_text;
    } else {
        label_ = n == 1 ? QStringLiteral("There is one result associated with ") + name + QStringLiteral(" template ")
                        : QStringLiteral("There are %1 results associated with ").arg(n) + name + QStringLiteral(" template ");
        deleteCaption_ = p->show ? kzn_hide_text : kzn_unhide_text;
    }
}

void KestunEditor::clb_kznlistClick(int index)
{
    // An index outside the list clears the selection.
    selected_ = index >= 0 && index < int(programs_.size()) ? index : -1;
    QStringList removed;
    if (const KestunProgramRow *p = selectedProgram(); p && store()) {
        try {
            if (const auto prog = store()->load(p->testid)) {
                // What the database holds is checked like any program before it is shown.
                KestunCheck checked = CheckProgram(prog->steps, table());
                steps_ = std::move(checked.steps);
                removed = checked.removed;
                programId_ = p->testid;
                // The shared test number follows the program just loaded.
                st_.test_number = p->testid;
                // With steps taken out the grid is no longer the stored program: it runs only once it is
                // saved as a program of its own.
                prog_saved_ = removed.isEmpty();
                nameLine_ = kzn_name_line + (prog_saved_ ? prog->row.name : kzn_unsaved_name);
                // Steps stored under another name than the list's (or lost) leave nothing to run.
                if (steps_.empty())
                    removed << QStringLiteral("No steps were found for KESTUN program \"%1\" (Program ID:%2): it cannot be run.")
                                   .arg(prog->row.name)
                                   .arg(p->testid);
            }
        } catch (const DbError &e) {
            dialogs_.error(QStringLiteral("Error Reading KESTUN Program:  qor_kestunprogs  ") + e.text());
        }
    }
    // The runs and the view are refreshed before the warning dialog is shown.
    loadRuns();
    notify();
    if (!removed.isEmpty())
        dialogs_.warning(removed.join(QLatin1Char('\n')));
}

void KestunEditor::qt_DeleteClick()
{
    // Nothing happens when the dispatcher refuses.
    if (!dispatcher_.permits({}))
        return;
    const KestunProgramRow *p = selectedProgram();
    KestunStore *s = store();
    if (!p || !s)
        return;
    const int id = p->testid;
    const QString name = p->name.trimmed();
    try {
        // On unhide the program is shown again, the listing of hidden programs is turned off and
        // the list is refreshed. The method returns there, so the grid is left as it was.
        if (deleteCaption_ == kzn_unhide_text) {
            s->setShown(id, true);
            deleteCaption_ = kzn_hide_text;
            st_.ShowHiddenKESTUN = false;
            kznlist_btnClick(filter_);
            return;
        }
        // A program with runs is only hidden after confirmation; one without runs is deleted after
        // confirmation.
        if (s->hasRuns(id)) {
            if (!dialogs_.askYesNo(QStringLiteral("Selected KESTUN program is assosiated with existing data\rAre you sure "
                                                  "you want to hide this test template?")))
                return;
            s->setShown(id, false);
        } else {
            if (!dialogs_.askYesNo(QStringLiteral("Are you sure you want to delete KESTUN program - ") + name + QLatin1Char('?')))
                return;
            s->deleteProgram(id);
        }
    } catch (const DbError &e) {
        dialogs_.error(e.text());
        return;
    }
    // Listeners get the id after either a hide or a delete.
    if (templateRemoved)
        templateRemoved(id);
    // The grid is emptied and unbound from any program before the list is rebuilt and its first
    // entry chosen.
    prog_saved_ = false;
    programId_ = 0;
    steps_.clear();
    nameLine_ = kzn_name_line;
    ListKestunProgs(filter_);
    clb_kznlistClick(programs_.empty() ? -1 : 0);
}

bool KestunEditor::ShowHiddenTempChckBxClick(bool checked)
{
    // Confirmation is asked only when the grid holds unsaved steps. Declining returns false and
    // leaves the hidden-program setting as it was.
    if (!steps_.empty() && !prog_saved_ &&
        !dialogs_.askYesNo(QStringLiteral("Current program is not saved, would you like to proceed?")))
        return false;
    st_.ShowHiddenKESTUN = checked;
    prog_saved_ = false;
    programId_ = 0;
    kznlist_btnClick(filter_);
    // The list is shown afresh with an empty grid.
    steps_.clear();
    prog_saved_ = false;
    nameLine_ = kzn_name_line;
    notify();
    return true;
}

int KestunEditor::DeleteKZNData_BtnClick(const std::vector<int> &rows)
{
    if (!dispatcher_.permits({}))
        return 0;
    // Runs of a hidden template cannot be deleted.
    if (deleteCaption_ == kzn_unhide_text) {
        dialogs_.warning(QStringLiteral("Test Template is hidden. Selected data can't be delete. Unhide template and try again."));
        return 0;
    }
    struct Target {
        int dataId, testid, testtype;
    };
    std::vector<Target> targets;
    // Rows outside the run list are skipped.
    for (int r : rows)
        if (r >= 0 && r < int(runs_.size()))
            targets.push_back({runs_[size_t(r)].DataID, runs_[size_t(r)].TestId, runs_[size_t(r)].testtype});
    int deleted = 0;
    if (dm_)
        for (const Target &t : targets)
            deleted += dm_->DeleteTestData(t.dataId, t.testid, t.testtype) ? 1 : 0;
    loadRuns();
    notify();
    return deleted;
}

void KestunEditor::showRun(int row)
{
    if (row < 0 || row >= int(runs_.size()) || runs_[size_t(row)].DataID <= 0)
        return;
    // The row is passed one-based together with its DataID; runs without a positive DataID are not
    // sent.
    dispatcher_.send(wm_Execframe, row + 1, runs_[size_t(row)].DataID);
}

void KestunEditor::edited()
{
    prog_saved_ = false;
    // programId_ is kept, but prog_saved_ being false keeps Run disabled until the program is
    // saved.
    nameLine_ = kzn_name_line + kzn_unsaved_name;
    notify();
}

bool KestunEditor::cellEditable(int row, int column) const
{
    // Grid rows are one-based, and columns 2 and 3 are the parameter columns.
    if (row < 1 || row > int(steps_.size()) || column < 2 || column > 3)
        return false;
    const int n = table().record(steps_[size_t(row - 1)].cmd).BParamCount;
    // With n parameters, column - n < 2 allows column 2 when n is 1 and columns 2 and 3 when n is
    // 2. On bath row 1, STM has n = 1, so its ramp cell in column 3 is locked.
    return n > 0 && column - n < 2;
}

QString KestunEditor::editMask(int row, int column) const
{
    if (row < 1 || row > int(steps_.size()))
        return {};
    return table().record(steps_[size_t(row - 1)].cmd).maskForColumn(column);
}

QString KestunEditor::shownParam(int row, int column) const
{
    if (!cellEditable(row, column))
        return {};
    const KestunStep &s = steps_[size_t(row - 1)];
    return column == 2 ? s.param1 : s.param2;
}

QString KestunEditor::setParam(int row, int column, const QString &text)
{
    // A cell the command does not use on this bath row keeps what it holds (an STM ramp on row 1).
    if (locked() || !cellEditable(row, column))
        return {};
    KestunStep &s = steps_[size_t(row - 1)];
    const KznRecord &r = table().record(s.cmd);
    QString &cell = column == 2 ? s.param1 : s.param2;
    // A number typed in the user's own digits and decimal separator ("١٢٫٥"), which its editor takes, is
    // written plainly and then judged as that text typed in ASCII would be ("٥.٠" in a whole-number cell is
    // refused as "5.0" is).
    QString typed = text;
    const ParamForm form = paramForm(r.maskForColumn(column), table().masks());
    // Converting the user's digits applies only to cells read as numbers, and only when the text
    // does not already parse as typed.
    if (r.hasLimits() || form == ParamForm::Number || form == ParamForm::Ramp) {
        const QString t = withoutBlanks(text);
        if (!parseNumber(t))
            if (const QString plain = plainNumberText(t); parseNumber(plain))
                typed = plain;
    }
    // Commands with limits are clamped; other commands are normalised by parameter number 1 or 2
    // under their mask.
    const QString kept = r.hasLimits() ? limitParamText(r, typed) : normalisedParam(r, column - 1, typed, table().masks());
    // The grid is marked unsaved only when the stored text really changes, so leaving a cell
    // unchanged keeps prog_saved_. The kept text is returned to show; it is empty when the edit
    // was refused.
    if (kept != cell) {
        cell = kept;
        edited();
    }
    return kept;
}

void KestunEditor::insertStep(int row, const QString &cmd)
{
    if (locked())
        return;
    // A row past the end appends the step, and a row below 1 inserts it first.
    const int at = std::clamp(row, 1, int(steps_.size()) + 1);
    const KznRecord &r = table().record(cmd);
    // Unknown commands map to NUL and are ignored.
    if (r.BAction == ActionType::NullCmd)
        return;
    // The step stores the table's upper-case command name with empty parameters.
    steps_.insert(steps_.begin() + (at - 1), KestunStep{r.BCmd, {}, {}});
    edited();
}

void KestunEditor::moveStep(int from, int to)
{
    const int n = int(steps_.size());
    // to is the position the step goes before, from 1 to n + 1. to equal to from or from + 1 would
    // leave the order unchanged.
    if (locked() || from < 1 || from > n || to < 1 || to > n + 1 || to == from || to == from + 1)
        return;
    const KestunStep s = steps_[size_t(from - 1)];
    steps_.erase(steps_.begin() + (from - 1));
    // After the erase, later positions shift down by one. With 3 steps, moving from 1 to 4 inserts
    // at index 2, which is the end.
    steps_.insert(steps_.begin() + (to > from ? to - 2 : to - 1), s);
    edited();
}

void KestunEditor::deleteStep(int row)
{
    if (locked() || row < 1 || row > int(steps_.size()))
        return;
    steps_.erase(steps_.begin() + (row - 1));
    edited();
}

bool KestunEditor::kzn_btn3aClick()
{
    if (locked() || !dialogs_.askYesNo(QStringLiteral("Are you sure you want to reset KESTUN command program grid?")))
        return false;
    steps_.clear();
    nameLine_ = kzn_name_line;
    // An empty grid holds no stored program: Run has nothing to run.
    prog_saved_ = false;
    notify();
    return true;
}

bool KestunEditor::AdvGlowButton2Click()
{
    // The selection and the run list are cleared before the reset is asked, whatever the answer.
    selected_ = -1;
    loadRuns();
    notify();
    return kzn_btn3aClick();
}

int KestunEditor::bedt_kznnameLeftButtonClick(const QString &nameText)
{
    if (!dispatcher_.permits({}))
        return 0;
    // The name is trimmed and cut to kestun_name_limit before the duplicate check, so the check
    // uses the name that will be saved.
    const QString name = nameText.trimmed().left(kestun_name_limit);
    KestunStore *s = store();
    if (!s) {
        dialogs_.error(QStringLiteral("Error Adding Record:  qor_kestunprogs  no database is connected"));
        return 0;
    }
    try {
        if (name.isEmpty() || s->ProgramExists(name)) {
            dialogs_.error(QStringLiteral("Invalid program name: Program name is empty or already exists: ") + name);
            return 0;
        }
    } catch (const DbError &e) {
        dialogs_.error(QStringLiteral("Error Checking KESTUN Program Names:  qor_kestunprogs  ") + e.text());
        return 0;
    }
    // The steps are checked only once the name is accepted.
    const QStringList problems = programProblems(steps_, table());
    if (!problems.isEmpty()) {
        dialogs_.error(QStringLiteral("The program was not saved:\n") + problems.join(QLatin1Char('\n')));
        return 0;
    }
    int id = 0;
    try {
        id = s->saveProgram(name, steps_, st_.curr_user, QDateTime::currentDateTime());
    } catch (const DbError &e) {
        dialogs_.error(QStringLiteral("Error Adding Record:  qor_kestunprogs  ") + e.text());
        return 0;
    }
    st_.test_number = id;
    programId_ = id;
    prog_saved_ = true;
    nameLine_ = kzn_name_line + name;
    // The list shows the new program, chosen, with the grid as it was saved.
    ListKestunProgs(filter_);
    // If the filter hides the new program, selected_ stays -1 as ListKestunProgs left it.
    for (size_t i = 0; i < programs_.size(); ++i)
        if (programs_[i].testid == id)
            selected_ = int(i);
    loadRuns();
    notify();
    return id;
}

bool KestunEditor::importFile(const QString &path)
{
    if (locked())
        return false;
    // readZkpFile gives either an error text or the program read.
    const auto read = readZkpFile(path, table());
    if (const QString *why = std::get_if<QString>(&read)) {
        dialogs_.error(*why);
        return false;
    }
    const ZkpProgram &p = std::get<ZkpProgram>(read);
    steps_ = p.steps;
    // An imported grid is no stored program: programId_ is 0 and edited marks it unsaved. Problems
    // are reported as warnings, and the import is still kept.
    programId_ = 0;
    selected_ = -1;
    loadRuns();
    edited();
    QStringList notes = p.warnings;
    const QStringList problems = programProblems(steps_, table());
    if (!problems.isEmpty())
        notes << QStringLiteral("Correct these values before the program is saved:") << problems;
    if (!notes.isEmpty())
        dialogs_.warning(notes.join(QLatin1Char('\n')));
    return true;
}

bool KestunEditor::KZNRunBtnSetup() const
{
    // Run needs a saved program with an id and steps, a connected instrument, and no test running
    // or starting.
    return prog_saved_ && programId_ > 0 && !steps_.empty() && st_.vktconnected && !st_.test_running && !st_.start_test;
}

bool KestunEditor::kzn_btn1Click(const HeaderDialog &header)
{
    if (!KZNRunBtnSetup())
        return false;
    // A saved program is checked again because the table follows the current bath row.
    const QStringList problems = programProblems(steps_, table());
    if (!problems.isEmpty()) {
        dialogs_.error(QStringLiteral("The program cannot run:\n") + problems.join(QLatin1Char('\n')));
        return false;
    }
    // 2 is the KESTUN test type; the result is true only when StartRun returns a value.
    return StartRun(st_, dialogs_, dispatcher_, dm_, header, 2, programId_).has_value();
}

void KestunEditor::runEnded()
{
    // After a run the grid is emptied and marked unsaved, and the runs of the selected program are
    // reloaded.
    steps_.clear();
    prog_saved_ = false;
    nameLine_ = kzn_name_line;
    loadRuns();
    notify();
}

} // namespace kv
