/*
 * Turns the Find Data panel's texts and template choices into a search over stored runs, shows the
 * result through a grid model with its own tick column, and acts on that grid by deleting ticked
 * runs, opening a run or titling it. findDataRequest gives the nine values and operators that
 * buildSearchStatement turns into lines taken from qry_datasets plus named binds.
 * StoredRunSearch::FillDataTree runs that statement on Miscellaneous_Query and keeps its text and
 * binds so that deleteTicked can run the same search again. SearchGridModel reads the query's
 * result by field name for each column and clears its ticks with every new result. Grid rows count
 * from 0 in the model but from 1 in the window messages and in runTitle.
 */
#include "datastore/runsearch.h"

#include "core/globalvars.h"
#include "datastore/schema.h"
#include "datastore/values.h"

namespace kv {

namespace {

// The bound name of each search value's condition line.
const char *const kParams[kSearchTerms] = {"parm_sernum", "parm_testnum", "parm_product", "parm_customer", "parm_location",
                                           "parm_fluid",  "parm_user",    "parm_testID",  "parm_testtype"};
// Values 0 to 6 are free text matched with LIKE; values 7 and 8 are whole numbers compared as they
// are.
constexpr int kFreeTextTerms = 7;
constexpr int kFirstConditionLine = 3;

const QString kAnd = QStringLiteral("and");
const QString kOr = QStringLiteral("or");

// Only the two keywords ever reach the statement, whatever a label reads.
QString sqlOperator(const QString &label)
{
    // For example, " OR " gives "or", while "xor" or an empty label gives "and".
    return label.trimmed().compare(kOr, Qt::CaseInsensitive) == 0 ? kOr : kAnd;
}

int wholeNumber(const QString &text, const char *what)
{
    bool ok = false;
    // The text is trimmed first, so "12 " reads as 12; "abc" or an empty text fails and throws
    // with the text quoted as it was given.
    const int n = text.trimmed().toInt(&ok);
    if (!ok)
        throw DbError(QStringLiteral("The %1 \"%2\" is not a number.").arg(QLatin1String(what), text));
    return n;
}

const QString kRetrieveError = QStringLiteral("Error Retrieving Data Set Names:  qor_testhdr  ");

} // namespace

DataSearchRequest findDataRequest(const QStringList &edits, const QStringList &operatorLabels, const TemplateChoice &kestun,
                                  const TemplateChoice &quick, const TemplateChoice &quickSteps)
{
    QString testId, testType;
    // Index 0 ("None") leaves both values untouched, so a drop-down left at None never overrides
    // an earlier choice.
    auto take = [&](const TemplateChoice &c, const QString &type) {
        if (c.index <= 0)
            return;
        testType = type;
        // The id follows the entry's last "=": a template's name may hold one too.
        testId = c.index == 1 ? QString() : c.text.mid(c.text.lastIndexOf(QLatin1Char('=')) + 1);
    };
    // The call order sets the precedence: Quick Steps, read last, wins over KESTUN, which wins
    // over Quick.
    take(quick, QStringLiteral("1"));
    take(kestun, QStringLiteral("2"));
    take(quickSteps, QStringLiteral("3"));

    DataSearchRequest r;
    for (int i = 0; i < kFreeTextTerms; ++i) {
        // value(i) yields an empty string for a missing edit, so a short list still produces seven
        // values; a missing operator reads "and".
        r.values << edits.value(i);
        r.operators << operatorLabels.value(i, kAnd);
    }
    r.values << testId << testType;
    // These operators follow the template id and the test type; buildSearchStatement places an
    // operator only after a set value, so the first one is read only when an id was taken.
    r.operators << (testId.isEmpty() ? kOr : kAnd) << kAnd;
    return r;
}

QString switchedOperator(const QString &current) { return current == kAnd ? kOr : kAnd; }

SearchStatement buildSearchStatement(const Dialect &d, const QStringList &inlist, const QStringList &logic_oper)
{
    auto filled = [&](int i) { return !inlist.value(i).isEmpty(); };
    bool anyFreeText = false, anyTemplate = false;
    for (int i = 0; i < kSearchTerms; ++i)
        (i < kFreeTextTerms ? anyFreeText : anyTemplate) |= filled(i);
    // Parentheses are needed only when both kinds are present; for example, product alone or
    // template id alone gets no group.
    const bool group = anyFreeText && anyTemplate;

    SearchStatement s;
    s.lines << qry_datasets[1] << qry_datasets[2];
    int lastFreeText = -1;
    // The closing parenthesis goes after the last set free-text value, so an empty trailing edit
    // does not leave the group open.
    for (int i = 0; i < kFreeTextTerms; ++i)
        if (filled(i))
            lastFreeText = i;
    bool opened = false;
    for (int i = 0; i < kSearchTerms; ++i) {
        if (!filled(i))
            continue;
        if (group && !opened) {
            s.lines << QStringLiteral("(");
            opened = true;
        }
        s.lines << qry_datasets[std::size_t(i + kFirstConditionLine)];
        if (group && i == lastFreeText)
            s.lines << QStringLiteral(")");
        // The operator is placed only when some later value is set, so the last condition never
        // trails a dangling "and" or "or".
        for (int later = i + 1; later < kSearchTerms; ++later) {
            if (filled(later)) {
                s.lines << sqlOperator(logic_oper.value(i));
                break;
            }
        }
        const QString param = QLatin1String(kParams[i]);
        const QString &value = inlist[i];
        // The dialect's escapeLike makes "%" and "_" in the user's text literal before the value
        // is wrapped in "%...%" to match anywhere in the column.
        if (i < kFreeTextTerms)
            s.binds.append({param, QLatin1Char('%') + d.escapeLike(value) + QLatin1Char('%')});
        else
            s.binds.append({param, wholeNumber(value, i == 7 ? "template id" : "test type")});
    }
    // binds has exactly one entry per emitted condition, so it is non-empty exactly when a WHERE
    // clause is needed.
    if (!s.binds.isEmpty())
        s.lines[1] = qry_datasets[2] + QStringLiteral(" WHERE");
    s.lines << qry_datasets[12];
    return s;
}

TemplateDropDownLists testNameComboLists(TQorDataModule1 &dm, Dialogs &dialogs)
{
    TemplateDropDownLists l;
    // Once a failure's text starts with database_unreachable_text, every later list skips its read
    // and its error dialog.
    bool unreachable = false; // said once, not for each list
    auto list = [&](int testtype, const QString &all, const QString &queryName) {
        // "None" and the all-runs entry come first in every case, so the drop-down indexes 0 and 1
        // that findDataRequest expects always exist.
        QStringList out{QStringLiteral("None"), all};
        if (unreachable)
            return out;
        QStringList names;
        // readList returns an empty string when the lambda ran without error, otherwise the given
        // prefix plus the reason.
        const QString failed = dm.readList(QStringLiteral("Error updating query: ") + queryName + QStringLiteral("  "), [&] {
            for (const TemplateName &t : dm.TemplateNames(testtype))
                names << t.name.trimmed() + QStringLiteral(", ID=") + QString::number(t.id);
        });
        if (failed.isEmpty())
            return out + names;
        unreachable = failed.startsWith(database_unreachable_text);
        dialogs.error(failed);
        // A single failed list is enough to clear read, even when the other two were read.
        l.read = false;
        return out;
    };
    l.kestun = list(2, QStringLiteral("All KESTUN Tests"), QStringLiteral("ADOQuery_KESTUNTest"));
    l.quick = list(1, QStringLiteral("All Quick Tests"), QStringLiteral("ADOQuery_QuickTest"));
    l.quickSteps = list(3, QStringLiteral("All Quick Step Tests"), QStringLiteral("ADOQuery_QuickStepsTemList"));
    return l;
}

// ---- SearchGridModel ----

namespace {

// The result's field behind each grid column (column 0 and 12 have none).
const char *const kGridFields[SearchGridModel::ColumnCount] = {
    nullptr,    "ser_num",      "test_num", "product", "customer", "location", "fluid",
    "CreatedBy", "CreateDate", "calc_testtype", "TestId", "DataID", nullptr};

// Columns 3 to 6 (Product, Customer, Location, Fluid) are the only editable ones.
bool isEditableColumn(int c) { return c >= SearchGridModel::Product && c <= SearchGridModel::Fluid; }

} // namespace

SearchGridModel::SearchGridModel(SearchResultModel &source, QObject *parent) : QAbstractTableModel(parent), source_(source)
{
    // One tick per source row, all off; the vector is resized only on a source reset.
    ticks_.assign(std::size_t(source_.rowCount()), false);
    // The source's reset is passed through as this model's reset, so views rebuild, and the ticks
    // are replaced to match the new row count before endResetModel.
    connect(&source_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(&source_, &QAbstractItemModel::modelReset, this, [this] {
        ticks_.assign(std::size_t(source_.rowCount()), false);
        endResetModel();
    });
    connect(&source_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        // A source change of any columns is widened to every grid column of those rows, since the
        // column order here differs from the source's.
        emit dataChanged(index(from.row(), 0), index(to.row(), ColumnCount - 1));
    });
}

int SearchGridModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : source_.rowCount(); }
int SearchGridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

static QModelIndex sourceIndex(const SearchResultModel &source, int row, int column)
{
    const char *field = column >= 0 && column < SearchGridModel::ColumnCount ? kGridFields[column] : nullptr;
    // Column 0, column 12 or an out-of-range column gives an invalid index, which data turns into
    // an empty value.
    return field ? source.index(row, fieldIndex(source.fields(), QLatin1String(field))) : QModelIndex();
}

QVariant SearchGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (index.column() == DeleteData)
        return role == Qt::CheckStateRole ? QVariant(ticked(index.row()) ? Qt::Checked : Qt::Unchecked) : QVariant();
    const QModelIndex s = sourceIndex(source_, index.row(), index.column());
    // A text cut short to fit the grid shows in full in its tip.
    if (role == Qt::ToolTipRole)
        role = Qt::DisplayRole;
    return s.isValid() ? source_.data(s, role) : QVariant();
}

QVariant SearchGridModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, o, role);
    if (section == DeleteData)
        return QStringLiteral("Delete Data");
    const int c = kGridFields[section] ? fieldIndex(source_.fields(), QLatin1String(kGridFields[section])) : -1;
    // Header labels come from the source's field descriptions, so they follow whatever the result
    // names the field.
    return c < 0 ? QVariant(QString()) : QVariant(source_.fields()[c].label);
}

Qt::ItemFlags SearchGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (isEditableColumn(index.column()))
        fl |= Qt::ItemIsEditable;
    if (index.column() == DeleteData)
        fl |= Qt::ItemIsUserCheckable;
    return fl;
}

bool SearchGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= rowCount())
        return false;
    if (index.column() == DeleteData && role == Qt::CheckStateRole) {
        // Any value other than Qt::Checked clears the tick, and true is returned even when nothing
        // changed.
        setTicked(index.row(), value.toInt() == Qt::Checked);
        return true;
    }
    if (!isEditableColumn(index.column()) || role != Qt::EditRole)
        return false;
    // The edit is forwarded to the source's matching field; on refusal the source's lastError is
    // emitted so the view can show why.
    if (source_.setData(sourceIndex(source_, index.row(), index.column()), value, role))
        return true;
    emit editRefused(source_.lastError());
    return false;
}

QString SearchGridModel::cellText(int row, int column) const
{
    if (row < 0 || row >= rowCount())
        return {};
    if (column == DeleteData)
        return ticked(row) ? QStringLiteral("True") : QStringLiteral("False");
    return data(index(row, column), Qt::DisplayRole).toString();
}

bool SearchGridModel::ticked(int row) const
{
    // Rows outside the tick vector read as unticked instead of failing.
    return row >= 0 && row < int(ticks_.size()) && ticks_[std::size_t(row)];
}

void SearchGridModel::setTicked(int row, bool on)
{
    // An unchanged tick returns without emitting, so views are not redrawn for nothing.
    if (row < 0 || row >= int(ticks_.size()) || ticks_[std::size_t(row)] == on)
        return;
    ticks_[std::size_t(row)] = on;
    const QModelIndex i = index(row, DeleteData);
    emit dataChanged(i, i, {Qt::CheckStateRole});
}

// ---- StoredRunSearch ----

StoredRunSearch::StoredRunSearch(TQorDataModule1 &dm, Dialogs &dialogs, Dispatcher &dispatcher)
    : dm_(dm), dialogs_(dialogs), dispatcher_(dispatcher), grid_(dm.Miscellaneous_Query())
{
}

bool StoredRunSearch::FillDataTree(int sqlindex, const QStringList &inlist, const QStringList &logic_oper)
{
    // The statement is always built from inlist and logic_oper alone.
    Q_UNUSED(sqlindex);
    const QString failed = dm_.readList(kRetrieveError, [&] {
        const SearchStatement s = buildSearchStatement(*dm_.dialect(), inlist, logic_oper);
        dm_.Miscellaneous_Query().run(dm_.connection(), *dm_.dialect(), s.text(), s.binds);
        // The text and binds are stored only after run returns, so a failed search leaves the
        // previous ones in place for deleteTicked.
        searchSQLqry_ = s.text();
        lastBinds_ = s.binds;
    });
    if (!failed.isEmpty()) {
        dialogs_.error(failed);
        return false;
    }
    // The message is sent only on success.
    dispatcher_.send(wm_closewindow, 2, 1);
    return true;
}

int StoredRunSearch::deleteTicked()
{
    // Without the dispatcher's permission nothing is read or deleted and 0 is returned.
    if (!dispatcher_.permits({}))
        return 0;
    struct Run {
        int dataId, testId, testType;
    };
    std::vector<Run> runs;
    // Every ticked row is read into runs before any delete, so all reads come from the same
    // unchanged result.
    for (int r = 0; r < grid_.rowCount(); ++r) {
        if (grid_.cellText(r, SearchGridModel::DeleteData) != QLatin1String("True"))
            continue;
        // The stored type, not the shown text: a run of no known type must not release a Quick Steps
        // template that happens to share its template id. A run whose ids do not read is left alone.
        try {
            runs.push_back({storedInt(grid_.cellText(r, SearchGridModel::DataId), QStringLiteral("qor_testhdr.DataID")),
                            storedInt(grid_.cellText(r, SearchGridModel::TemplateId), QStringLiteral("qor_testhdr.TestId")),
                            storedInt(dm_.Miscellaneous_Query().value(r, QStringLiteral("testtype")), QStringLiteral("qor_testhdr.testtype"))});
        } catch (const DbError &e) {
            // A row whose ids fail to read is reported and skipped; the remaining ticked rows are
            // still collected.
            dialogs_.error(e.text());
        }
    }
    int deleted = 0;
    for (const Run &run : runs)
        deleted += dm_.DeleteTestData(run.dataId, run.testId, run.testType) ? 1 : 0;
    // With no earlier search, the grid is not refreshed.
    if (!searchSQLqry_.isEmpty()) {
        try {
            const Dialect *d = dm_.dialect();
            if (!d || !dm_.isConnected())
                throw DbError(QStringLiteral("The database is not connected."));
            // The saved binds are used, so the refreshed grid shows the same search even if the
            // panel has changed since.
            dm_.Miscellaneous_Query().run(dm_.connection(), *d, searchSQLqry_, lastBinds_);
        } catch (const DbError &e) {
            dialogs_.error(kRetrieveError + e.text());
        }
    }
    return deleted;
}

void StoredRunSearch::close()
{
    // The result is emptied first; the grid model's reset handling then clears the ticks too.
    dm_.Miscellaneous_Query().clear();
    dispatcher_.send(wm_closewindow, 2, 0);
}

bool StoredRunSearch::openRun(int row, int column)
{
    // Column 12 (the tick) and any column past it do not open a run, so ticking a box cannot open
    // one.
    if (row < 0 || row >= grid_.rowCount() || column < 0 || column > SearchGridModel::DataId)
        return false;
    int dataId = 0;
    try {
        dataId = storedInt(grid_.cellText(row, SearchGridModel::DataId), QStringLiteral("qor_testhdr.DataID"));
    } catch (const DbError &e) {
        dialogs_.error(e.text());
        return false;
    }
    // row + 1 makes the row 1-based; runTitle subtracts 1 to find the same row again.
    dispatcher_.send(wm_Execframe, row + 1, dataId);
    return true;
}

QString StoredRunSearch::runTitle(int gridRow) const
{
    // gridRow counts from 1, so gridRow 1 is model row 0 and gridRow 0 gives an empty title.
    const int r = gridRow - 1;
    if (r < 0 || r >= grid_.rowCount())
        return {};
    QString title = grid_.cellText(r, SearchGridModel::TestNum) + QLatin1Char('-') + grid_.cellText(r, SearchGridModel::Product);
    // The loop covers Customer, Location, Fluid and CreatedBy in order; for example, test "T5",
    // product "P" and location "Lab" alone give "T5-P-Lab".
    for (int c = SearchGridModel::Customer; c <= SearchGridModel::CreatedBy; ++c) {
        const QString t = grid_.cellText(r, c).trimmed();
        if (!t.isEmpty())
            title += QLatin1Char('-') + t;
    }
    return title;
}

QString runTitle(const TestHeaderRow &h)
{
    // Test number and product are joined untrimmed; only the optional parts are trimmed and
    // skipped when blank.
    QString title = h.test_num + QLatin1Char('-') + h.product;
    for (const QString &t : {h.customer, h.location, h.fluid, h.CreatedBy})
        if (!t.trimmed().isEmpty())
            title += QLatin1Char('-') + t.trimmed();
    return title;
}

QString loadStoredRun(TQorDataModule1 &dm, Dialogs &dialogs, int dataId)
{
    try {
        dm.loadRawData(RunTables::Permanent, dataId);
    } catch (const DbError &e) {
        dialogs.error(QStringLiteral("EDatabaseError error raised, with message 1: ") + e.text());
    }
    // The power-law rows are loaded in their own try, so a failed raw-data load does not stop
    // them.
    try {
        dm.loadPLData(RunTables::Permanent, dataId);
    } catch (const DbError &e) {
        dialogs.error(QStringLiteral("EDatabaseError error raised, with message 3: ") + e.text());
    }
    // With no power-law rows, for example after both loads failed, the units are empty.
    return dm.PLDataTable().rowCount() > 0 ? dm.PLDataTable().row(0).disp_units : QString();
}

} // namespace kv
