#pragma once
// Finding stored runs: the search statement built from the Find Data panel, the result grid with its
// "Delete Data" ticks, deleting ticked runs, the template drop-downs' lists, and loading a stored run's
// rows for the data and graph view. Widget-free; GUI thread only.
#include "core/dialogs.h"
#include "core/dispatcher.h"
#include "datastore/datamodule.h"
#include "datastore/sqlexec.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <vector>

namespace kv {

// Search values and operators: 0 to 6 the seven edits (serial number, test number, product, customer,
// location, fluid, tested by), 7 the template id, 8 the test type.
inline constexpr int kSearchTerms = 9;

// One entry of a template drop-down: its index (0 "None", 1 all runs of the type, 2.. one template) and text.
struct TemplateChoice {
    int index = 0;
    QString text;
};

struct DataSearchRequest {
    QStringList values;    // kSearchTerms entries
    QStringList operators; // kSearchTerms entries, "and" or "or"
};

// What "Find Data" searches for: the edits' texts and the operator labels' texts (seven each) and the
// three drop-downs. Among the drop-downs Quick Test, then KESTUN, then Quick Steps is read, a later
// choice replacing an earlier one. A template entry's id is the text after its last "=".
DataSearchRequest findDataRequest(const QStringList &edits, const QStringList &operatorLabels, const TemplateChoice &kestun,
                                  const TemplateChoice &quick, const TemplateChoice &quickSteps);

// An operator label after a double-click: "and" becomes "or", anything else "and".
QString switchedOperator(const QString &current);

// A search statement: its lines (joined with "\n" they are the statement text) and its bound values.
struct SearchStatement {
    QStringList lines;
    SqlBinds binds;
    QString text() const { return lines.join(QLatin1Char('\n')); }
};

// The statement for the values and operators: one condition line per non-empty value, each followed by
// its operator when a later value is set. The free-text conditions are grouped in parentheses ahead of the
// template and type conditions, so an "or" among them cannot loosen the template choice. Free-text values
// are matched anywhere in the column, "%" and "_" literally. An operator other than "or" reads "and".
// Throws DbError when the template id or test type is not a number.
SearchStatement buildSearchStatement(const Dialect &d, const QStringList &inlist, const QStringList &logic_oper);

// The three template drop-downs' entries: "None", the entry for all runs of the type, then one
// "name, ID=id" per template (name trimmed) in id order.
struct TemplateDropDownLists {
    QStringList kestun;     // Drpdwn_KestunName
    QStringList quick;      // Drpdwn_QuickName
    QStringList quickSteps; // Drpdwn_QuickStepName
    bool read = true;       // every list was read
};
// Reads the lists; a list that cannot be read shows "Error updating query: " + its query's name + the
// reason and keeps its first two entries. A database that cannot be reached is said once.
TemplateDropDownLists testNameComboLists(TQorDataModule1 &dm, Dialogs &dialogs);

// The search grid (DBAdvGrid1) over Miscellaneous_Query, in the grid's columns: 0 fixed, 1 "VKT SN#",
// 2 "Test #", 3 "Product", 4 "Customer", 5 "Location", 6 "Fuild", 7 "Created By", 8 "Create Date",
// 9 "Test type", 10 "Template ID", 11 "Data ID", 12 "Delete Data" (a check box). Columns 3 to 6 are
// edited in place (each change is written to the run's header); the ticks go with every new result.
class SearchGridModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Fixed = 0, SerNum, TestNum, Product, Customer, Location, Fluid, CreatedBy, CreateDate, TestType,
                  TemplateId, DataId, DeleteData, ColumnCount };

    explicit SearchGridModel(SearchResultModel &source, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // The cell's text as the grid shows it; column 12 reads "True" when ticked, "False" otherwise.
    QString cellText(int row, int column) const;
    bool ticked(int row) const;
    void setTicked(int row, bool on);
    // Why the last edit of a cell was refused (empty when it was stored).
    const QString &lastError() const { return source_.lastError(); }

signals:
    // An edit of columns 3 to 6 was not stored (the cell keeps its value).
    void editRefused(const QString &reason);

private:
    SearchResultModel &source_;
    std::vector<bool> ticks_;
};

// The search view's logic: FillDataTree, "Delete Data", the close button, a double-click on a run and the
// title of a run shown again. Window messages go to the dispatcher.
class StoredRunSearch {
public:
    StoredRunSearch(TQorDataModule1 &dm, Dialogs &dialogs, Dispatcher &dispatcher);

    // Builds and runs the search and fills the grid; then enables the search view's window-menu entry.
    // A database error shows "Error Retrieving Data Set Names:  qor_testhdr  " + the reason; the grid
    // keeps what it had and false is returned.
    bool FillDataTree(int sqlindex, const QStringList &inlist, const QStringList &logic_oper);
    bool FillDataTree(const DataSearchRequest &r) { return FillDataTree(1, r.values, r.operators); }
    // The text of the last statement run.
    const QString &searchSQLqry() const { return searchSQLqry_; }

    SearchGridModel &grid() { return grid_; }

    // Deletes every ticked run (header, raw and power-law rows) in grid order, then runs the last search
    // again with the values it had. Returns how many runs were deleted.
    int deleteTicked();
    // The close button: empties the result and disables the view's window-menu entry.
    void close();
    // A double-click on a cell: a data row's columns 0 to 11 ask the main window to show that run
    // (wm_Execframe, wParam the grid row counted from 1, lParam the run's DataID). False when nothing was sent.
    bool openRun(int row, int column);
    // The title of the run on grid row gridRow (counted from 1): test number + "-" + product, then
    // "-" + each non-empty one of customer, location, fluid and created by (trimmed). Empty when there is
    // no such row.
    QString runTitle(int gridRow) const;

private:
    TQorDataModule1 &dm_;
    Dialogs &dialogs_;
    Dispatcher &dispatcher_;
    SearchGridModel grid_;
    QString searchSQLqry_;
    SqlBinds lastBinds_;
};

// The same title made from a run's header row (a run opened from another list than the search).
QString runTitle(const TestHeaderRow &h);

// Points Query_RawData/RawDataTable and PLDataTable at a stored run (wm_Execframe's loading steps).
// A failure shows "EDatabaseError error raised, with message 1: " (raw rows) or "... message 3: "
// (power-law rows) + the reason, and loading goes on. Returns disp_units of the first power-law row
// (the units the run was shown in), empty when it has none.
QString loadStoredRun(TQorDataModule1 &dm, Dialogs &dialogs, int dataId);

} // namespace kv
