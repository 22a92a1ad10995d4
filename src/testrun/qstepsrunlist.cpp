/*
 * Keeps the editable copy of a Quick Steps run's steps: rows_ holds one step per grid row, and
 * states_ holds the Pending, Running or Finished state of each row at the same index. start copies
 * the template and locks the list, and toggleLock unlocks it only while the run is active. Before
 * changing rows_, each edit, add, insert, delete and move call checks the lock, the row's state
 * and the running step counter in the shared state. Each accepted change goes through markChanged,
 * which sets QSTemplateIsChanged and calls the changed callback; finish and clear lock the list
 * again.
 */
#include "testrun/qstepsrunlist.h"

#include "core/numtext.h"
#include "core/sharedstate.h"

namespace kv {

// Column 0 gets an empty header. The step-value captions follow Test ID, Step# and TestName in
// their own order, so they must line up with columns 4 onward.
QStringList qsRunHeaders()
{
    QStringList h{QString(), QStringLiteral("Test ID"), QStringLiteral("Step#"), QStringLiteral("TestName")};
    for (const char *c : qsStepValueCaptions)
        h << QString::fromUtf8(c);
    return h;
}

// Indexed by a step's datamode, so only 0, 1 and 2 have text; cellText shows any other value as
// empty.
const char *const qsRunDataModes[3] = {"Single_Point", "Data_Interval", "No_Data"};

namespace {

QString flagText(bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); }

} // namespace

QuickStepsRunList::QuickStepsRunList(SharedState &st) : st_(st) {}

// Each row is stamped with the template's test id and name, and renumbered 1..n so that stpindex
// matches the grid row whatever the template stored. states_ is sized to rows_ here, and later
// inserts and erases keep the two vectors the same length.
void QuickStepsRunList::start(const QuickStepsTemplate &t, bool accessoryConnected)
{
    // original_ stays untouched for differsFromTemplate and supplies the test id and name for rows
    // added later.
    original_ = t;
    rows_ = t.steps;
    for (QuickStep &s : rows_) {
        s.testid = t.testid;
        s.name = t.name;
    }
    renumber();
    states_.assign(rows_.size(), RowState::Pending);
    active_ = true;
    unlocked_ = false;
    accessory_ = accessoryConnected;
    notify();
}

// Clearing active_ also disables the toggle and the step buttons, since both read it.
void QuickStepsRunList::finish()
{
    active_ = false;
    unlocked_ = false;
    notify();
}

void QuickStepsRunList::clear()
{
    original_ = {};
    rows_.clear();
    states_.clear();
    active_ = unlocked_ = false;
    notify();
}

// Rows outside 1..rowCount() and unknown columns give an empty string, so the grid can ask for any
// cell.
QString QuickStepsRunList::cellText(int r, int col) const
{
    if (r < 1 || r > rowCount())
        return {};
    const QuickStep &s = row(r);
    switch (col) {
    case qs_col_testid: return QString::number(s.testid);
    case qs_col_step: return QString::number(s.stpindex);
    case qs_col_name: return s.name;
    case qs_col_rpm: return s.rpm;
    case qs_col_srate: return s.srate;
    case qs_col_spdtime: return s.spd_time;
    case qs_col_hold: return s.hold;
    case qs_col_tempctrl: return flagText(s.temp_control);
    case qs_col_wait: return flagText(s.waitfor_temp);
    case qs_col_temp: return s.temperature;
    case qs_col_ramp: return s.temp_ramp;
    case qs_col_mode: return s.datamode >= 0 && s.datamode < 3 ? QString::fromLatin1(qsRunDataModes[s.datamode]) : QString();
    case qs_col_interval: return s.interval;
    case qs_col_pl: return flagText(s.powerlaw);
    default: return {};
    }
}

// Rows outside the state vector read as Pending and so count as unprotected; setRowState ignores
// them without notifying.
QuickStepsRunList::RowState QuickStepsRunList::rowState(int r) const
{
    return r >= 1 && r <= int(states_.size()) ? states_[size_t(r - 1)] : RowState::Pending;
}

void QuickStepsRunList::setRowState(int r, RowState s)
{
    if (r >= 1 && r <= int(states_.size())) {
        states_[size_t(r - 1)] = s;
        notify();
    }
}

QString QuickStepsRunList::toggleCaption() const
{
    return QString::fromLatin1(unlocked_ ? lock_template_caption : edit_template_caption);
}

void QuickStepsRunList::toggleLock()
{
    if (!active_)
        return;
    unlocked_ = !unlocked_;
    notify();
}

// A column is editable only while the list is unlocked and the column lies in 4..14. Columns 8-10
// also need an accessory at start. For example, column 11 (ramp) without an accessory is above
// qs_col_temp and stays editable, while column 9 is refused.
bool QuickStepsRunList::columnEditable(int col) const
{
    if (!unlocked_ || col < qs_col_rpm || col > qs_col_pl)
        return false;
    // Without an accessory the temperature columns mean nothing to the run.
    return accessory_ || col < qs_col_tempctrl || col > qs_col_temp;
}

bool QuickStepsRunList::cellEditable(int r, int col) const
{
    return active_ && r >= 1 && r <= rowCount() && !isProtected(r) && columnEditable(col);
}

// Returns false exactly when cellEditable holds. Otherwise the reason is picked in order: a
// protected row first, then the lock, then generic text for a read-only column, an out-of-range
// row or an inactive list.
bool QuickStepsRunList::locked(int r, int col, QString *why) const
{
    if (cellEditable(r, col))
        return false;
    if (!why)
        return true;
    if (r >= 1 && r <= rowCount() && isProtected(r))
        *why = rowState(r) == RowState::Running ? QStringLiteral("Step %1 has started running: it can no longer be changed.").arg(r)
                                                 : QStringLiteral("Step %1 has been run: it can no longer be changed.").arg(r);
    else if (active_ && !unlocked_)
        *why = QStringLiteral("The steps are locked: press \"%1\" to change them.").arg(QLatin1String(edit_template_caption));
    else
        *why = QStringLiteral("This cell cannot be changed.");
    return true;
}

// locked refuses any r outside 1..rowCount(), so the index below is in range. The column maps to a
// StepValue by its offset from column 4; column 7 (hold), for example, gives 3. Nothing is marked
// changed unless enterStepValue accepts the text.
bool QuickStepsRunList::editCell(int r, int col, const QString &text, double src, QString *why)
{
    if (locked(r, col, why))
        return false;
    if (!enterStepValue(rows_[size_t(r - 1)], StepValue(col - qs_col_rpm), text, src, why))
        return false;
    markChanged();
    return true;
}

bool QuickStepsRunList::setCheck(int r, int col, bool on, QString *why)
{
    if (locked(r, col, why))
        return false;
    if (!setStepCheck(rows_[size_t(r - 1)], StepValue(col - qs_col_rpm), on))
        return false;
    markChanged();
    return true;
}

// The lock is checked before the mode range, so a locked cell reports its lock reason even for a
// bad mode. A bad mode on an open cell fails without a reason.
bool QuickStepsRunList::setDataMode(int r, int mode, QString *why)
{
    if (locked(r, qs_col_mode, why))
        return false;
    if (mode < qs_single_point || mode > qs_no_data)
        return false;
    setStepDataMode(rows_[size_t(r - 1)], mode);
    markChanged();
    return true;
}

// The new row is numbered rowCount()+1 and takes the first row's name, or the template's name when
// the list is empty.
int QuickStepsRunList::addStep()
{
    if (!stepButtonsEnabled())
        return 0;
    rows_.push_back(defaultStep(rowCount() + 1, original_.testid, rows_.empty() ? original_.name : rows_.front().name));
    states_.push_back(RowState::Pending);
    markChanged();
    return rowCount();
}

// Rows before the running step are refused. The new row goes in at vector index selected, just
// below row selected. For example, selecting row 3 of 5 makes the new row 4 and shifts old rows 4
// and 5 to 5 and 6; the return value is selected+1.
int QuickStepsRunList::insertStep(int selected)
{
    if (!stepButtonsEnabled() || selected < 1 || selected > rowCount() || selected < st_.QkTestInfo.Step_Counter)
        return 0;
    rows_.insert(rows_.begin() + selected, defaultStep(selected + 1, original_.testid, rows_.front().name));
    states_.insert(states_.begin() + selected, RowState::Pending);
    renumber();
    markChanged();
    return selected + 1;
}

// A reversed range is accepted. With Step_Counter 2 in five rows, deleting 3..4 works but 2..4 is
// refused, and deleting every row is refused. The erase range first-1..last is half-open, so row
// last is included.
bool QuickStepsRunList::deleteSteps(int first, int last)
{
    if (first > last)
        std::swap(first, last);
    if (!stepButtonsEnabled() || first < 1 || last > rowCount())
        return false;
    // A selection that reaches the running step (or a finished one) is refused as a whole.
    if (first <= st_.QkTestInfo.Step_Counter)
        return false;
    for (int r = first; r <= last; ++r)
        if (isProtected(r))
            return false;
    if (last - first + 1 >= rowCount())
        return false;
    rows_.erase(rows_.begin() + (first - 1), rows_.begin() + last);
    states_.erase(states_.begin() + (first - 1), states_.begin() + last);
    renumber();
    markChanged();
    return true;
}

// Only rows_ is reordered; states_ keeps its order. The step is copied out, erased and reinserted
// at to-1, so moving row 5 to row 2 shifts old rows 2..4 down by one before renumber.
bool QuickStepsRunList::moveRow(int from, int to)
{
    if (!stepButtonsEnabled() || from < 1 || to < 1 || from > rowCount() || to > rowCount() || from == to)
        return false;
    if (isProtected(from) || isProtected(to))
        return false;
    const QuickStep s = rows_[size_t(from - 1)];
    rows_.erase(rows_.begin() + (from - 1));
    rows_.insert(rows_.begin() + (to - 1), s);
    renumber();
    markChanged();
    return true;
}

// Only raises the flag; the engine ends the step on its next tick and clears it.
void QuickStepsRunList::skipStep()
{
    if (active_)
        st_.QkTestInfo.skip_step = true;
}

void QuickStepsRunList::renameRows(const QString &name)
{
    for (QuickStep &s : rows_)
        s.name = name;
    notify();
}

// Compares the count, then each position with sameValues, so reordered steps count as different
// even when the set of values is unchanged.
bool QuickStepsRunList::differsFromTemplate() const
{
    if (rows_.size() != original_.steps.size())
        return true;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (!rows_[i].sameValues(original_.steps[i]))
            return true;
    return false;
}

void QuickStepsRunList::markChanged()
{
    st_.QSTemplateIsChanged = true;
    notify();
}

void QuickStepsRunList::renumber()
{
    int n = 0;
    for (QuickStep &s : rows_)
        s.stpindex = ++n;
}

// The callback is optional; with none set, changes are silent.
void QuickStepsRunList::notify()
{
    if (changed)
        changed();
}

} // namespace kv
