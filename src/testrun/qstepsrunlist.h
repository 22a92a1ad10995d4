#pragma once
// The step list of a Quick Steps run: a copy of the template's steps that the engine reads step by step
// and that the operator may unlock and change while the run goes on (steps still to come only). Every
// change marks the template changed (QSTemplateIsChanged); at completion the list is compared with the
// template. Widget-free; the test view's step panel shows it and forwards its controls here.
//
// Rows and columns are counted as the run's step grid counts them: rows 1..rowCount(), columns 1 "Test ID",
// 2 "Step#", 3 "TestName", 4 "RPM" ... 14 "Power Law".
#include "testdef/qsteps.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kv {

struct SharedState;

inline constexpr int qs_col_testid = 1, qs_col_step = 2, qs_col_name = 3, qs_col_rpm = 4, qs_col_srate = 5,
                     qs_col_spdtime = 6, qs_col_hold = 7, qs_col_tempctrl = 8, qs_col_wait = 9, qs_col_temp = 10,
                     qs_col_ramp = 11, qs_col_mode = 12, qs_col_interval = 13, qs_col_pl = 14;
inline constexpr int qs_run_columns = 15;
// Headers of columns 0..14 (column 0 is the drag handle and has none).
QStringList qsRunHeaders();
// The data-mode drop-down of the run grid.
extern const char *const qsRunDataModes[3];

inline constexpr const char *edit_template_caption = "Edit Template";
inline constexpr const char *lock_template_caption = "Lock Template";

class QuickStepsRunList {
public:
    explicit QuickStepsRunList(SharedState &st);

    // A run starts: the template's steps, locked; columns 8-10 stay fixed without a temperature accessory.
    void start(const QuickStepsTemplate &t, bool accessoryConnected);
    // The run has ended: locked, the toggle and the step buttons disabled.
    void finish();
    void clear();

    int rowCount() const { return int(rows_.size()); }
    const QuickStep &row(int r) const { return rows_[size_t(r - 1)]; }
    const std::vector<QuickStep> &rows() const { return rows_; }
    const QuickStepsTemplate &original() const { return original_; }
    // The cell text as the grid shows it (check boxes "True"/"False", the data mode as its item).
    QString cellText(int r, int col) const;

    // Rows the engine has finished (grey) and the running row (red) are protected.
    enum class RowState { Pending, Running, Finished };
    RowState rowState(int r) const;
    bool isProtected(int r) const { return rowState(r) != RowState::Pending; }
    void setRowState(int r, RowState s);

    // ---- the lock toggle ----
    bool toggleEnabled() const { return active_; }
    bool unlocked() const { return unlocked_; }
    QString toggleCaption() const;
    // ChangeTemplate_TgleBtnClick.
    void toggleLock();
    bool stepButtonsEnabled() const { return active_ && unlocked_; }
    bool columnEditable(int col) const;
    bool cellEditable(int r, int col) const;

    // ---- edits (false: refused, nothing changed; why, when given, gets the reason) ----
    // An entry done in a cell of columns 4-7, 10, 11 or 13; the cell rules apply (src: the geometry's
    // shear-rate constant) and a value out of its range is refused.
    bool editCell(int r, int col, const QString &text, double src, QString *why = nullptr);
    // A check box of columns 8, 9 or 14.
    bool setCheck(int r, int col, bool on, QString *why = nullptr);
    // The data-mode drop-down (column 12).
    bool setDataMode(int r, int mode, QString *why = nullptr);
    // Add Step: a new row at the end; returns its row.
    int addStep();
    // Insert Step: a new row below the selected one (only at or after the running step); returns it, or 0.
    int insertStep(int selected);
    // Delete Step: rows first..last, only when all come after the running step; the last remaining step
    // is never deleted.
    bool deleteSteps(int first, int last);
    // A row dragged from one place to another (neither may be protected).
    bool moveRow(int from, int to);
    // Skip Current Step.
    void skipStep();
    // The list was saved as a new template: every step carries its name.
    void renameRows(const QString &name);

    // checkeachcell: the steps differ from the template's in number or in any value of columns 4-14.
    bool differsFromTemplate() const;

    // Called after every change (the view redraws).
    std::function<void()> changed;

private:
    // The cell cannot be changed now; why, when given, gets the reason (its step has started or has been
    // run, the list is locked).
    bool locked(int r, int col, QString *why) const;
    void markChanged();
    void renumber();
    void notify();

    SharedState &st_;
    QuickStepsTemplate original_;
    std::vector<QuickStep> rows_;
    std::vector<RowState> states_;
    bool active_ = false;
    bool unlocked_ = false;
    bool accessory_ = false;
};

} // namespace kv
