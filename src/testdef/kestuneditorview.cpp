/*
 * The widget side of the KESTUN panel: it builds the action bar, the program list beside the runs
 * grid, and the command list beside the program grid, and forwards every control to a
 * KestunEditor, which holds all of the state. Whenever the editor reports a change through its
 * changed callback, refresh() rebuilds the list, grid and runs from the editor with filling_ set,
 * so that signals raised by the rebuild are not taken as user choices. Commands reach the program
 * grid by dragging from the command list or through Add, and steps are reordered by dragging rows;
 * both end in editor calls, and Qt never moves grid items itself. ParamDelegate checks parameter
 * entry against the command's mask and hands the kept text to setParam.
 */
#include "testdef/kestuneditorview.h"

#include "testdef/kestuncmds.h"
#include "testdef/qtestlistview.h"
#include "testdef/testheaderdialog.h"
#include "widgets/editmask.h"
#include "widgets/elidedlabel.h"
#include "widgets/flowlayout.h"
#include "widgets/numedit.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

namespace kv {

namespace {

// Captions of the runs grid: fillRuns writes columns 0 to 13 from a run header in this order, and
// the last column holds the delete check boxes.
const char *const runColumns[15] = {"Instrument SN", "Test #",     "Data ID",      "Product",   "Customer",
                                    "Location",      "Fluid",      "Bath",         "Geometry",  "Trq Mult.",
                                    "Created By",    "Created Date", "Test Type", "Test ID",   "Delete Data "};
// The last of the 15 run columns; fillRuns puts an unchecked tick item here and
// DeleteKZNData_BtnClick collects the rows whose tick is checked.
constexpr int deleteColumn = 14;
// A dragged step carries its 1-based row as decimal text under this format; the program grid
// accepts it alongside the command list's format, and dropMime tells the two apart by format.
const char *rowMime = "application/x-kestun-row";

// The caption of a group of tool-bar controls, in front of them.
QLabel *groupCaption(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

// A button of the action bar, flat as on a tool bar.
QToolButton *actionButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Flat until hovered, as a tool-bar button looks.
    b->setAutoRaise(true);
    return b;
}

// A group of the action bar: its controls in a row, its caption centred below them.
QWidget *actionGroup(QWidget *parent, const char *captionName, const QString &caption, std::initializer_list<QWidget *> controls)
{
    auto *g = new QWidget(parent);
    auto *v = new QVBoxLayout(g);
    // No margins or spacing, so a group takes no more room in the flow layout than its controls
    // and its caption.
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    for (QWidget *c : controls)
        row->addWidget(c);
    v->addLayout(row);
    QLabel *l = groupCaption(g, captionName, caption);
    l->setAlignment(Qt::AlignHCenter);
    v->addWidget(l);
    return g;
}


// What a time cell takes while it is typed: fields of digits split by ":" (the first as long as a time
// reader takes, the others two digits), a data interval with tenths after "." or ",". A time is read by
// its fields when the cell is left, so no value is cut to the places of a mask ("100:00:00" stays).
class TimeFieldsValidator final : public QValidator {
public:
    // form_ is fixed when the editor is made; createEditor only builds this validator for the
    // Hours and Minutes forms.
    TimeFieldsValidator(ParamForm form, QObject *parent) : QValidator(parent), form_(form) {}

    State validate(QString &input, int &) const override
    {
        // Hours shape: up to nine digits, then at most two ":" fields of up to two digits each;
        // "100:00:00" matches.
        static const QRegularExpression hours(QStringLiteral("^\\d{0,9}(:\\d{0,2}){0,2}$"));
        // Minutes shape: digits, an optional ":" field, then an optional "." or "," with at most
        // one tenth digit; "05:30.5" matches.
        static const QRegularExpression minutes(QStringLiteral("^\\d{0,9}(:\\d{0,2})?([.,]\\d?)?$"));
        const bool hoursForm = form_ == ParamForm::Hours;
        // Invalid makes the line edit refuse the keystroke, so no character outside the shape gets
        // into the cell.
        if (!(hoursForm ? hours : minutes).match(input).hasMatch())
            return Invalid;
        // The shape alone lets half-typed text through; such text stays Intermediate until the
        // time reader accepts it, which leaves hasAcceptableInput false for the eventFilter below.
        // An empty cell counts as acceptable.
        const bool reads = input.isEmpty() || (hoursForm ? durationSeconds(input) : intervalMs(input)).has_value();
        return reads ? Acceptable : Intermediate;
    }

private:
    ParamForm form_;
};

// A time typed as the cell's mask lays it out, digits straight through ("000120" is 00:01:20, "00055" is
// 00:05.5), gets the mask's separators; any other entry is read by its fields.
QString typedTime(ParamForm form, const QString &typed)
{
    // Only entries made of digits alone are reformatted; text that already has separators passes
    // through unchanged.
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    if (!digits.match(typed).hasMatch())
        return typed;
    // Six digits in the Hours form become hh:mm:ss, for example "000120" becomes "00:01:20".
    if (form == ParamForm::Hours && typed.size() == 6)
        return typed.left(2) + QLatin1Char(':') + typed.mid(2, 2) + QLatin1Char(':') + typed.mid(4);
    // Four or five digits in the Minutes form become mm:ss, plus a tenth when there are five:
    // "0130" becomes "01:30" and "00055" becomes "00:05.5".
    if (form == ParamForm::Minutes && (typed.size() == 4 || typed.size() == 5))
        return typed.left(2) + QLatin1Char(':') + typed.mid(2, 2) + (typed.size() == 5 ? QLatin1Char('.') + typed.mid(4) : QString());
    // Any other length, such as "120", goes to setParam exactly as typed.
    return typed;
}

// The parameter cells: the command's mask while typing, its limits when the cell is left.
class ParamDelegate final : public QStyledItemDelegate {
public:
    // Model rows are 0-based while the editor's step rows are 1-based, which is why every call
    // below adds one to index.row().
    ParamDelegate(KestunEditor &editor, QObject *parent) : QStyledItemDelegate(parent), editor_(editor) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        auto *e = new QLineEdit(parent);
        // discardEdit finds the open cell editors by this name.
        e->setObjectName(QStringLiteral("proggrd_editor"));
        // Column is passed through unchanged, since parameter cells are columns 2 and 3 in both
        // the grid and the editor.
        const QString mask = editor_.editMask(index.row() + 1, index.column());
        // A number reads as a number while it is typed ("-50", never "-50 ."); a time by its fields.
        const ParamForm form = paramForm(mask);
        // Number and Ramp masks get a numeric validator, the two time forms get the field
        // validator, and any other mask becomes a Qt input mask.
        if (form == ParamForm::Number || form == ParamForm::Ramp)
            e->setValidator(newMaskedNumberValidator(mask, e));
        else if (form == ParamForm::Hours || form == ParamForm::Minutes)
            e->setValidator(new TimeFieldsValidator(form, e));
        else
            e->setInputMask(toQtInputMask(mask));
        // The form is stored on the widget so that setModelData can apply typedTime with the same
        // form without reading the mask again.
        e->setProperty("form", int(form));
        return e;
    }
    void setEditorData(QWidget *w, const QModelIndex &index) const override
    {
        auto *e = static_cast<QLineEdit *>(w);
        e->setText(index.data().toString());
        // The whole text is selected so the first key typed replaces the old value.
        e->selectAll();
    }
    void setModelData(QWidget *w, QAbstractItemModel *, const QModelIndex &index) const override
    {
        auto *e = static_cast<QLineEdit *>(w);
        // A cell left without typing keeps its text, whatever its editor could have shown of it.
        if (!e->isModified())
            return;
        // The editor's change refreshes the grid from the program.
        editor_.setParam(index.row() + 1, index.column(), typedTime(ParamForm(e->property("form").toInt()), e->text()));
    }

protected:
    // Return and Tab leave a cell whose text the editor cannot take as it stands (an imported "25°C", a
    // half-typed "12:") as a click does: the text is kept and the program check names it.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *e = qobject_cast<QLineEdit *>(object);
        // Key presses in an editor whose text is acceptable, and every other event, get the base
        // delegate's usual handling.
        if (!e || event->type() != QEvent::KeyPress || e->hasAcceptableInput())
            return QStyledItemDelegate::eventFilter(object, event);
        EndEditHint hint = NoHint;
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Tab: hint = EditNextItem; break;
        case Qt::Key_Backtab: hint = EditPreviousItem; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: hint = SubmitModelCache; break;
        default: return QStyledItemDelegate::eventFilter(object, event);
        }
        // The commit is sent before the close, so setModelData reads the text and setParam keeps
        // it while the editor still exists.
        emit commitData(e);
        emit closeEditor(e, hint);
        // Returning true consumes the key, so the base filter does not handle the same Tab or
        // Return a second time.
        return true;
    }

private:
    KestunEditor &editor_;
};

} // namespace

// ---- command list ----

KestunCommandList::KestunCommandList(QWidget *parent) : QTreeWidget(parent)
{
    setColumnCount(2);
    setHeaderLabels({QStringLiteral("Cmd"), QStringLiteral("Description")});
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    // Commands can be dragged out to the program grid, but nothing can be dropped onto the list.
    setDragDropMode(QAbstractItemView::DragOnly);
    setRootIsDecorated(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void KestunCommandList::fill(const KestunTable &t)
{
    clear();
    for (const KestunCommandGroup &g : kestunCommandGroups(t)) {
        // Each category becomes a bold heading that shows its command count, for example "WAIT
        // (5)" for a category holding five commands.
        auto *head = new QTreeWidgetItem(this, {QStringLiteral("%1 (%2)").arg(g.category).arg(g.indexes.size())});
        // Headings are only enabled: they can be neither selected nor dragged, which keeps them
        // out of Add and drag.
        head->setFlags(Qt::ItemIsEnabled);
        QFont f = head->font(0);
        f.setBold(true);
        head->setFont(0, f);
        head->setBackground(0, palette().alternateBase());
        head->setFirstColumnSpanned(true);
        for (int i : g.indexes) {
            const KznRecord &r = t.GetKestinRecord(i);
            // Column 0 holds the command code, which Add inserts and a drag carries; column 1
            // holds its description.
            auto *item = new QTreeWidgetItem(head, {r.BCmd, r.BCmdName});
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
            item->setToolTip(1, r.BCmdName);
        }
    }
    // Wide enough for a command under its category's indentation.
    setColumnWidth(0, indentation() + fontMetrics().horizontalAdvance(QStringLiteral("WAIT (5)")) + 24);
}

QString KestunCommandList::currentCommand() const
{
    const QTreeWidgetItem *i = currentItem();
    // A category heading has no parent, so it gives an empty command, and kzn_btn1aClick then adds
    // nothing.
    return i && i->parent() ? i->text(0) : QString();
}

QStringList KestunCommandList::mimeTypes() const { return {QLatin1String(mime)}; }

QMimeData *KestunCommandList::mimeData(const QList<QTreeWidgetItem *> &items) const
{
    // A drag that starts on a heading gets no data and does not begin; with single selection only
    // the first item counts.
    if (items.isEmpty() || !items.first()->parent())
        return nullptr;
    auto *m = new QMimeData;
    // The payload is the command code as UTF-8, which dropMime decodes again with fromUtf8.
    m->setData(QLatin1String(mime), items.first()->text(0).toUtf8());
    return m;
}

// ---- program grid ----

KestunProgramGrid::KestunProgramGrid(QWidget *parent) : QTableWidget(1, 4, parent)
{
    // The grid starts with a single row, the empty entry row that always sits below the last step.
    setHorizontalHeaderLabels({QStringLiteral("Line #"), QStringLiteral("Cmd"), QStringLiteral("Param 1"), QStringLiteral("Param 2")});
    verticalHeader()->hide();
    setToolTip(TKestunPanel::proggrd_hint);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Editing starts on double-click or on any key, but only in cells whose flags fillProgram made
    // editable.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setColumnWidth(0, 44);
    setColumnWidth(1, 44);
    setColumnWidth(2, 80);
    setColumnWidth(3, 60);
    horizontalHeader()->setStretchLastSection(true);
}

int KestunProgramGrid::dropRow(const QPoint &pos) const
{
    // Turns a drop point into the 1-based row the dropped item goes to. For example, with three
    // steps the grid has four rows: a drop on the second row (index 1) gives 2, which goes before
    // the second step, and a drop below all rows gives 4, one past the last step, which appends.
    const int r = rowAt(pos.y());
    return r < 0 ? rowCount() : r + 1; // below the rows: before the entry row
}

QStringList KestunProgramGrid::mimeTypes() const { return {QLatin1String(KestunCommandList::mime), QLatin1String(rowMime)}; }

QMimeData *KestunProgramGrid::mimeData(const QList<QTableWidgetItem *> &items) const
{
    // The last row is the entry row; a drag that starts there gets no data.
    if (items.isEmpty() || items.first()->row() >= rowCount() - 1)
        return nullptr; // the entry row holds no step
    auto *m = new QMimeData;
    // The dragged step's row, made 1-based, as decimal text.
    m->setData(QLatin1String(rowMime), QByteArray::number(items.first()->row() + 1));
    return m;
}

void KestunProgramGrid::dragEnterEvent(QDragEnterEvent *e)
{
    // Only commands and steps are accepted; ignoring anything else shows the pointer that no drop
    // is possible.
    if (e->mimeData()->hasFormat(QLatin1String(KestunCommandList::mime)) || e->mimeData()->hasFormat(QLatin1String(rowMime)))
        e->acceptProposedAction();
    else
        e->ignore();
}

void KestunProgramGrid::dragMoveEvent(QDragMoveEvent *e)
{
    // Qt asks again on each move of the pointer, so the same test is repeated here.
    if (e->mimeData()->hasFormat(QLatin1String(KestunCommandList::mime)) || e->mimeData()->hasFormat(QLatin1String(rowMime)))
        e->acceptProposedAction();
    else
        e->ignore();
}

bool KestunProgramGrid::dropMime(const QMimeData *mime, const QPoint &pos)
{
    // Both kinds of drop use the same 1-based target row.
    const int row = dropRow(pos);
    if (mime->hasFormat(QLatin1String(KestunCommandList::mime))) {
        // With no callback set, the drop is still reported as handled, so Qt takes no further
        // action on it.
        if (commandDropped)
            commandDropped(row, QString::fromUtf8(mime->data(QLatin1String(KestunCommandList::mime))));
        return true;
    }
    if (mime->hasFormat(QLatin1String(rowMime))) {
        // The source row and the target row are both 1-based; toInt yields 0 when the payload is
        // not a number.
        if (rowMoved)
            rowMoved(mime->data(QLatin1String(rowMime)).toInt(), row);
        return true;
    }
    return false;
}

void KestunProgramGrid::discardEdit()
{
    // closeEditor with NoHint closes the cell without calling setModelData, so the panel calls
    // this first whenever the steps under an open cell are about to be replaced, and the pending
    // entry is dropped rather than written.
    for (QLineEdit *e : findChildren<QLineEdit *>(QStringLiteral("proggrd_editor")))
        if (e->isVisible())
            closeEditor(e, QAbstractItemDelegate::NoHint);
}

void KestunProgramGrid::dropEvent(QDropEvent *e)
{
    if (!dropMime(e->mimeData(), e->position().toPoint())) {
        e->ignore();
        return;
    }
    // The grid is rebuilt from the program; Qt must not move items on its own.
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

// ---- panel ----

TKestunPanel::TKestunPanel(KestunEditor &editor, SharedState &st, Dialogs &dialogs, const Clock &clock, QWidget *parent)
    : QWidget(parent), editor_(editor), st_(st), dialogs_(dialogs), clock_(clock)
{
    setObjectName(QStringLiteral("pnl_kestun"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);

    // "KESTUN Program Actions": its groups wrap onto further rows where the panel is narrow, each with
    // its caption below its controls, as the ribbon shows its groups.
    tlbr_kzn1 = new QWidget(this);
    tlbr_kzn1->setObjectName(QStringLiteral("tlbr_kzn1"));
    tlbr_kzn1->setAccessibleName(QStringLiteral("KESTUN Program Actions"));
    kzn_btn1 = actionButton(tlbr_kzn1, "kzn_btn1", QStringLiteral("Run"), QStringLiteral("Run KESTUN Program"));
    // Run stays disabled until refresh asks the editor through KZNRunBtnSetup.
    kzn_btn1->setEnabled(false);
    kzn_btn2 = actionButton(tlbr_kzn1, "kzn_btn2", QStringLiteral("Close"), QStringLiteral("Close Window"));
    kzn_btn3 = actionButton(tlbr_kzn1, "kzn_btn3", QStringLiteral("Import"), QStringLiteral("Import Old KESTUN Programs"));
    kzn_btn5 = actionButton(tlbr_kzn1, "kzn_btn5", QStringLiteral("Fav"), QStringLiteral("Add Program to Favorites"));
    kzn_btn5->setProperty("tag", 2);
    // Fav is enabled only while favourites are taken and a program is chosen; see KZNRunBtnSetup.
    kzn_btn5->setEnabled(false);
    AdvGlowButton2 = actionButton(tlbr_kzn1, "AdvGlowButton2", QStringLiteral("New"), QStringLiteral("Create new KESTIN program"));
    // The groups' controls are made in the order the bar shows them, the order Tab takes.
    bedt_kznname_save = actionButton(tlbr_kzn1, "bedt_kznname_save", QStringLiteral("Save"), QStringLiteral("Save Program"));
    bedt_kznname = new QLineEdit(tlbr_kzn1);
    bedt_kznname->setObjectName(QStringLiteral("bedt_kznname"));
    // The same limit sizes the room kept for the name line further down.
    bedt_kznname->setMaxLength(kestun_name_limit);
    bedt_kznname->setPlaceholderText(QStringLiteral("Program name"));
    // Narrow enough for the Save group to share a row with the first at the smallest window; a longer
    // name scrolls in it.
    bedt_kznname->setFixedWidth(bedt_kznname->fontMetrics().horizontalAdvance(QString(14, QLatin1Char('x'))) + 12);
    // This is only the starting caption: refresh replaces it with the editor's delete, hide or
    // unhide text.
    qt_Delete = actionButton(tlbr_kzn1, "qt_Delete", kzn_delete_text, {});
    ShowHiddenTempChckBx = new QCheckBox(QStringLiteral("Show Hidden KESTUN Programs"), tlbr_kzn1);
    ShowHiddenTempChckBx->setObjectName(QStringLiteral("ShowHiddenTempChckBx"));
    // Room from the start for a name as long as names go (wider than "Unsaved Program"; a wider name is cut):
    // the line changing as the program is edited never moves the controls below it.
    auto *nameLine = new ElidedLabel(tlbr_kzn1);
    // Room for the caption followed by kestun_name_limit wide letters.
    nameLine->setRoomFor(kzn_name_line + QString(kestun_name_limit, QLatin1Char('n')));
    nameLine->setText(kzn_name_line);
    st_kznname = nameLine;
    st_kznname->setObjectName(QStringLiteral("st_kznname"));
    auto *actions = new FlowLayout(tlbr_kzn1);
    actions->setContentsMargins(0, 0, 0, 0);
    const int groupGap = 6;
    actions->addWidget(actionGroup(tlbr_kzn1, "lbl_runclose", QStringLiteral("Run/Close/Import/Fav/New"),
                                   {kzn_btn1, kzn_btn2, kzn_btn3, kzn_btn5, AdvGlowButton2}),
                       0);
    actions->addWidget(actionGroup(tlbr_kzn1, "lbl_saveprog", QStringLiteral("Save Program"), {bedt_kznname_save, bedt_kznname}),
                       groupGap);
    actions->addWidget(actionGroup(tlbr_kzn1, "lbl_progmgmt", QStringLiteral("Program Management  "), {qt_Delete, ShowHiddenTempChckBx}),
                       groupGap);
    // The name of the program in the grid, on the row it fits.
    actions->addWidget(st_kznname, groupGap);
    v->addWidget(tlbr_kzn1);

    // Above: the stored programs and the runs of the chosen one; below: the command list and the program.
    auto *split = new QSplitter(Qt::Vertical, this);
    auto *top = new QSplitter(Qt::Horizontal, split);
    clb_kznlist = new QTreeWidget(top);
    clb_kznlist->setObjectName(QStringLiteral("clb_kznlist"));
    clb_kznlist->setColumnCount(5);
    clb_kznlist->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Name"), QStringLiteral("Created"),
                                  QStringLiteral("Created By"), QStringLiteral("Program ID")});
    clb_kznlist->setRootIsDecorated(false);
    clb_kznlist->setSelectionMode(QAbstractItemView::SingleSelection);

    auto *runsBox = new QWidget(top);
    auto *bv = new QVBoxLayout(runsBox);
    bv->setContentsMargins(0, 0, 0, 0);
    Label24 = new QLabel(QStringLiteral("Data associated with selected template:"), runsBox);
    Label24->setObjectName(QStringLiteral("Label24"));
    Label24->setWordWrap(true);
    bv->addWidget(Label24);
    // The 15 columns take their captions from runColumns.
    TestData_Grid = new QTableWidget(0, 15, runsBox);
    TestData_Grid->setObjectName(QStringLiteral("TestData_Grid"));
    QStringList headers;
    for (const char *c : runColumns)
        headers << QLatin1String(c);
    TestData_Grid->setHorizontalHeaderLabels(headers);
    // Cells cannot be edited; the only change a user makes here is ticking a delete box.
    TestData_Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TestData_Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    bv->addWidget(TestData_Grid, 1);
    DeleteKZNData_Btn = new QPushButton(QStringLiteral("Delete Program Data"), runsBox);
    DeleteKZNData_Btn->setObjectName(QStringLiteral("DeleteKZNData_Btn"));
    auto *bh = new QHBoxLayout;
    bh->addWidget(DeleteKZNData_Btn);
    bh->addStretch(1);
    bv->addLayout(bh);
    top->addWidget(clb_kznlist);
    top->addWidget(runsBox);
    // The program list and the runs share the width in the ratio 2 to 3.
    top->setStretchFactor(0, 2);
    top->setStretchFactor(1, 3);

    auto *bottom = new QSplitter(Qt::Horizontal, split);
    auto *cmdBox = new QWidget(bottom);
    // The list's tool bar sits above it, so the smallest window keeps the commands readable.
    auto *cmdLay = new QVBoxLayout(cmdBox);
    cmdLay->setContentsMargins(0, 0, 0, 0);
    cmdLay->setSpacing(2);
    // The four buttons in a plain row: a tool bar keeps room for its overflow button and would hide
    // "Clear" behind it at the smallest window.
    tlbr_kzn2 = new QWidget(cmdBox);
    tlbr_kzn2->setObjectName(QStringLiteral("tlbr_kzn2"));
    kzn_btn4a = actionButton(tlbr_kzn2, "kzn_btn4a", QStringLiteral("±"), QStringLiteral("Expand/Collapse All Groups"));
    // The toggled state drives expandAll and collapseAll, and open() checks it to match the
    // expanded list.
    kzn_btn4a->setCheckable(true);
    kzn_btn1a = actionButton(tlbr_kzn2, "kzn_btn1a", QStringLiteral("Add"), QStringLiteral("Add Line"));
    kzn_btn2a = actionButton(tlbr_kzn2, "kzn_btn2a", QStringLiteral("Del"), QStringLiteral("Delete Line"));
    kzn_btn3a = actionButton(tlbr_kzn2, "kzn_btn3a", QStringLiteral("Clear"), QStringLiteral("Clear Program"));
    auto *listButtons = new QHBoxLayout(tlbr_kzn2);
    listButtons->setContentsMargins(0, 0, 0, 0);
    listButtons->setSpacing(0);
    for (QWidget *b : {kzn_btn4a, kzn_btn1a, kzn_btn2a, kzn_btn3a})
        listButtons->addWidget(b);
    listButtons->addStretch(1);
    kzngrd = new KestunCommandList(cmdBox);
    kzngrd->setObjectName(QStringLiteral("kzngrd"));
    cmdLay->addWidget(tlbr_kzn2);
    cmdLay->addWidget(kzngrd, 1);
    kzngrd->setMinimumWidth(140);

    proggrd = new KestunProgramGrid(bottom);
    proggrd->setObjectName(QStringLiteral("proggrd"));
    // The delegate is parented to the grid and calls the editor for masks and for every committed
    // value.
    proggrd->setItemDelegate(new ParamDelegate(editor_, proggrd));
    // Line #, Cmd, Param 1 and Param 2 in full at the smallest window.
    proggrd->setMinimumWidth(proggrd->columnWidth(0) + proggrd->columnWidth(1) + proggrd->columnWidth(2) +
                             proggrd->columnWidth(3) + 24);
    bottom->addWidget(cmdBox);
    bottom->addWidget(proggrd);
    bottom->setStretchFactor(0, 2);
    bottom->setStretchFactor(1, 3);
    split->addWidget(top);
    split->addWidget(bottom);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    v->addWidget(split, 1);

    // The editor holds only one changed callback, so this panel replaces any earlier one, and
    // every change rebuilds the whole panel.
    editor_.changed = [this] { refresh(); };
    connect(clb_kznlist, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // refresh calls setCurrentItem while it rebuilds the list; without this guard each rebuild
        // would load the chosen program again.
        if (filling_)
            return;
        proggrd->discardEdit();
        // The UserRole data is the row's index in programs(); with no item, -1 means no program is
        // chosen.
        editor_.clb_kznlistClick(item ? item->data(0, Qt::UserRole).toInt() : -1);
    });
    connect(kzn_btn1, &QToolButton::clicked, this, &TKestunPanel::kzn_btn1Click);
    connect(kzn_btn2, &QToolButton::clicked, this, [this] {
        // The panel hides itself first and then tells its host through closed().
        hide();
        emit closed();
    });
    connect(kzn_btn3, &QToolButton::clicked, this, &TKestunPanel::kzn_btn3Click);
    connect(AdvGlowButton2, &QToolButton::clicked, this, [this] {
        proggrd->discardEdit();
        editor_.AdvGlowButton2Click();
        // Focus goes to the grid so the new program can be built at once.
        proggrd->setFocus();
    });
    connect(qt_Delete, &QToolButton::clicked, this, [this] { editor_.qt_DeleteClick(); });
    connect(ShowHiddenTempChckBx, &QCheckBox::toggled, this, [this](bool on) {
        // The guard keeps refresh, which sets the box from ShowHiddenKESTUN, from calling back
        // into the editor.
        if (!filling_)
            editor_.ShowHiddenTempChckBxClick(on);
    });
    const auto save = [this] {
        // The typed name is cleared only when a new id came back; after a refusal it stays so it
        // can be corrected.
        if (editor_.bedt_kznnameLeftButtonClick(bedt_kznname->text()) > 0)
            bedt_kznname->clear();
    };
    connect(bedt_kznname_save, &QToolButton::clicked, this, save);
    connect(bedt_kznname, &QLineEdit::returnPressed, this, save);
    connect(kzn_btn4a, &QToolButton::toggled, this, [this](bool down) {
        if (down)
            kzngrd->expandAll();
        else
            kzngrd->collapseAll();
    });
    connect(kzn_btn1a, &QToolButton::clicked, this, &TKestunPanel::kzn_btn1aClick);
    connect(kzn_btn2a, &QToolButton::clicked, this, &TKestunPanel::kzn_btn2aClick);
    connect(kzn_btn3a, &QToolButton::clicked, this, [this] {
        proggrd->discardEdit();
        editor_.kzn_btn3aClick();
    });
    connect(DeleteKZNData_Btn, &QPushButton::clicked, this, &TKestunPanel::DeleteKZNData_BtnClick);
    // The helper connects the runs grid to editor_.showRun, which receives the run's row.
    makeRunsGridShowRuns(TestData_Grid, st_, [this](int row) { editor_.showRun(row); });
    proggrd->commandDropped = [this](int row, const QString &cmd) {
        editor_.insertStep(row, cmd);
        // The cursor moves to the new step's command cell; the 1-based row minus one is its grid
        // index.
        proggrd->setCurrentCell(row - 1, 1);
    };
    proggrd->rowMoved = [this](int from, int to) { editor_.moveStep(from, to); };
    // The pointer over the places a drag starts from.
    for (QWidget *w : {kzngrd->viewport(), proggrd->viewport()}) {
        // Mouse tracking delivers moves with no button held, which the filter needs in order to
        // set the pointer shape.
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
    refresh();
}

bool TKestunPanel::eventFilter(QObject *watched, QEvent *event)
{
    // The filter watches only the two viewports; events for any other object go straight to the
    // base filter.
    const bool commands = watched == kzngrd->viewport();
    if (!commands && watched != proggrd->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // drgflag is cleared on press and set again on release, or on a move with no button held;
        // the hand pointer shows only while it is set.
        st_.drgflag = false;
        break;
    case QEvent::MouseButtonRelease:
        st_.drgflag = true;
        break;
    case QEvent::MouseMove: {
        const auto *move = static_cast<QMouseEvent *>(event);
        // A drag ends without a release reaching the grid: no button held is the end of it.
        if (move->buttons() == Qt::NoButton)
            st_.drgflag = true;
        const QPoint pos = move->position().toPoint();
        QAbstractItemView *grid = commands ? static_cast<QAbstractItemView *>(kzngrd) : proggrd;
        // A command (not its category), or a step's line number and command.
        bool hand = false;
        if (commands) {
            const QTreeWidgetItem *item = kzngrd->itemAt(pos);
            // Only a command's code column, not a category heading.
            hand = item && item->parent() && kzngrd->columnAt(pos.x()) == 0;
        } else {
            const int row = proggrd->rowAt(pos.y()), column = proggrd->columnAt(pos.x());
            // Only step rows (the entry row is excluded) and only the line number and command
            // columns, where a row is dragged; parameter cells are for typing.
            hand = row >= 0 && row < proggrd->rowCount() - 1 && (column == 0 || column == 1);
        }
        hand = hand && st_.drgflag;
        if (hand)
            grid->viewport()->setCursor(Qt::PointingHandCursor);
        else
            grid->viewport()->unsetCursor();
        // The grid's tool tip appears only over a place a drag can start, and is cleared
        // everywhere else.
        grid->setToolTip(hand ? (commands ? kzngrd_hint : proggrd_hint) : QString());
        break;
    }
    default:
        break;
    }
    // The event is never consumed here, so the views still receive every press, move and release.
    return QWidget::eventFilter(watched, event);
}

void TKestunPanel::open(const QString &filter)
{
    // The command list is filled from the bath's table only on the first open; later opens keep
    // it.
    if (!kzn_cmds) {
        kzn_cmds = true;
        kzngrd->fill(editor_.table());
        proggrd->setCurrentCell(0, 1);
    }
    // Each open shows every group expanded, with the toggle button checked to match.
    kzn_btn4a->setChecked(true);
    kzngrd->expandAll();
    proggrd->discardEdit();
    editor_.kznlist_btnClick(filter);
    // The panel refreshes here whether or not the editor reported a change.
    refresh();
}

void TKestunPanel::fillList()
{
    // The list is rebuilt from the editor on every refresh.
    clb_kznlist->clear();
    const auto &programs = editor_.programs();
    for (int i = 0; i < int(programs.size()); ++i) {
        const KestunProgramRow &p = programs[size_t(i)];
        auto *item = new QTreeWidgetItem(clb_kznlist, {QString::number(i + 1), p.name, p.CreateDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                                       p.CreatedBy, QStringLiteral("Program ID:") + QString::number(p.testid)});
        // The row's index in programs(), which the selection handler passes to clb_kznlistClick.
        item->setData(0, Qt::UserRole, i);
        if (!p.show)
            item->setForeground(1, palette().placeholderText());
    }
    // The editor's choice is restored while filling_ is set, so no program is loaded again; -1
    // clears the selection.
    if (QTreeWidgetItem *sel = editor_.selectedIndex() >= 0 ? clb_kznlist->topLevelItem(editor_.selectedIndex()) : nullptr)
        clb_kznlist->setCurrentItem(sel);
    else
        clb_kznlist->setCurrentItem(nullptr);
    // Columns 0 to 3 are sized to their contents; the Program ID column keeps its width.
    for (int c = 0; c < 4; ++c)
        clb_kznlist->resizeColumnToContents(c);
}

void TKestunPanel::fillProgram()
{
    const KestunSteps &steps = editor_.steps();
    // The current row is remembered so the cursor can return to it after the row count changes.
    const int current = proggrd->currentRow();
    // One row for each step, plus the entry row.
    proggrd->setRowCount(int(steps.size()) + 1);
    const Qt::ItemFlags fixed = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    for (int r = 0; r <= int(steps.size()); ++r) {
        const bool entry = r == int(steps.size());
        // The entry row uses an empty step, so it shows no line number and no command.
        const KestunStep s = entry ? KestunStep{} : steps[size_t(r)];
        // A parameter the command does not use on this bath row is not shown (the step keeps it).
        const QString cells[4] = {entry ? QString() : QString::number(r + 1), s.cmd,
                                  entry ? QString() : editor_.shownParam(r + 1, 2),
                                  entry ? QString() : editor_.shownParam(r + 1, 3)};
        for (int c = 0; c < 4; ++c) {
            // Items are kept and changed in place: the cell being left may still be committing.
            QTableWidgetItem *item = proggrd->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                if (c < 2)
                    item->setBackground(palette().button());
                proggrd->setItem(r, c, item);
            }
            // The entry row can be selected but neither dragged nor edited; parameter cells of
            // step rows are editable only where the editor allows.
            Qt::ItemFlags flags = entry ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : fixed;
            if (!entry && c >= 2 && editor_.cellEditable(r + 1, c))
                flags |= Qt::ItemIsEditable;
            // Text, flags and tips are set only on a difference, so unchanged cells are left
            // alone.
            if (item->text() != cells[c])
                item->setText(cells[c]);
            if (item->flags() != flags)
                item->setFlags(flags);
            // The unit of a parameter is told where the value is typed.
            const KznRecord &rec = editor_.table().record(s.cmd);
            // Param 1 tells the command's unit when it takes at least one parameter and has a unit
            // text; Param 2 says ramp when it takes two.
            const QString tip = c == 2 && rec.BParamCount >= 1 && !rec.BUnitText.isEmpty() ? rec.BCmdName + QStringLiteral(": ") + rec.BUnitText
                                : c == 3 && rec.BParamCount >= 2 ? rec.BCmdName + QStringLiteral(": ramp") : QString();
            if (item->toolTip() != tip)
                item->setToolTip(tip);
        }
    }
    // The row is restored only if it still exists; the column is at least 1, so the cursor never
    // lands on Line #.
    if (current >= 0 && current < proggrd->rowCount() && current != proggrd->currentRow())
        proggrd->setCurrentCell(current, std::max(proggrd->currentColumn(), 1));
}

void TKestunPanel::fillRuns()
{
    const auto &runs = editor_.runs();
    // Unlike the program grid, run items are created anew on each refresh.
    TestData_Grid->setRowCount(int(runs.size()));
    for (int r = 0; r < int(runs.size()); ++r) {
        const TestHeaderRow &h = runs[size_t(r)];
        const QString cells[14] = {h.ser_num,  h.test_num,
                                   QString::number(h.DataID), h.product,
                                   h.customer, h.location,
                                   h.fluid,    h.bht ? QString::number(*h.bht, 'f', 1) : QString(),
                                   h.geometry, QString::number(h.tqmult, 'f', 1),
                                   h.CreatedBy, h.CreateDate.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                                   QString::number(h.testtype), QString::number(h.TestId)};
        for (int c = 0; c < 14; ++c)
            TestData_Grid->setItem(r, c, new QTableWidgetItem(cells[c]));
        auto *tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // Every refresh leaves each tick unchecked, so delete choices do not survive a change in
        // the panel.
        tick->setCheckState(Qt::Unchecked);
        TestData_Grid->setItem(r, deleteColumn, tick);
    }
    TestData_Grid->resizeColumnsToContents();
}

void TKestunPanel::refresh()
{
    // Everything that can fire a handled signal (list selection and the hidden check box) happens
    // while filling_ is set.
    filling_ = true;
    fillList();
    fillProgram();
    fillRuns();
    ShowHiddenTempChckBx->setChecked(st_.ShowHiddenKESTUN);
    filling_ = false;
    // When the editor has no caption, the default text is shown.
    Label24->setText(editor_.Label24().isEmpty() ? QStringLiteral("Data associated with selected template:") : editor_.Label24());
    qt_Delete->setText(editor_.qt_DeleteCaption());
    // Delete, hide and unhide need a chosen program.
    qt_Delete->setEnabled(editor_.selectedProgram() != nullptr);
    st_kznname->setText(editor_.st_kznname());
    KZNRunBtnSetup();
}

void TKestunPanel::KZNRunBtnSetup()
{
    kzn_btn1->setEnabled(editor_.KZNRunBtnSetup());
    // Fav needs both favourites being taken and a chosen program.
    kzn_btn5->setEnabled(favoritesTaken_ && editor_.selectedProgram() != nullptr);
}

void TKestunPanel::setFavoritesTaken(bool on)
{
    favoritesTaken_ = on;
    KZNRunBtnSetup();
}

void TKestunPanel::setRunningRow(int row)
{
    // The row is 1-based; rowCount includes the entry row, so any step row and the entry row are
    // accepted and anything else is ignored.
    if (row < 1 || row > proggrd->rowCount())
        return;
    proggrd->setCurrentCell(row - 1, 1);
    proggrd->selectRow(row - 1);
}

void TKestunPanel::kzn_btn1aClick()
{
    const QString cmd = kzngrd->currentCommand();
    if (cmd.isEmpty())
        return;
    // With no current row this is row 1. Otherwise the command goes in at the current row and
    // pushes that step down: a current index of 2 inserts at row 3.
    const int row = std::max(proggrd->currentRow(), 0) + 1;
    editor_.insertStep(row, cmd);
    proggrd->setCurrentCell(row - 1, 1);
}

void TKestunPanel::kzn_btn2aClick()
{
    // The current row made 1-based; with no current row this gives 0.
    const int row = proggrd->currentRow() + 1;
    editor_.deleteStep(row);
}

void TKestunPanel::kzn_btn3Click()
{
    const QString folder = st_.com_app_data_path;
    // The chooseFile hook, when set, replaces the file dialog; both start in com_app_data_path.
    const QString file = chooseFile ? chooseFile(this, folder)
                                    : QFileDialog::getOpenFileName(this, QStringLiteral("Import Old KESTUN Programs"), folder,
                                                                   QStringLiteral("KESTUN Programs (.zkp) (*.ZKP *.zkp)"));
    // A cancelled dialog returns an empty path, and nothing is imported.
    if (file.isEmpty())
        return;
    proggrd->discardEdit();
    editor_.importFile(file);
}

std::optional<int> TKestunPanel::showHeaderDialog(int testType)
{
    // runModal is passed through to the header dialog helper.
    return askTestHeader(st_, dialogs_, editor_.dataModule(), clock_, this, testType, runModal);
}

void TKestunPanel::kzn_btn1Click()
{
    // A set headerDialog member is used in place of the panel's own header dialog.
    const KestunEditor::HeaderDialog header =
        headerDialog ? headerDialog : KestunEditor::HeaderDialog([this](int t) { return showHeaderDialog(t); });
    editor_.kzn_btn1Click(header);
    // The panel refreshes after Run whatever its outcome.
    refresh();
}

void TKestunPanel::DeleteKZNData_BtnClick()
{
    std::vector<int> rows;
    // Grid rows follow the order of runs(), so the ticked grid rows are the row numbers the editor
    // expects.
    for (int r = 0; r < TestData_Grid->rowCount(); ++r)
        if (QTableWidgetItem *i = TestData_Grid->item(r, deleteColumn); i && i->checkState() == Qt::Checked)
            rows.push_back(r);
    editor_.DeleteKZNData_BtnClick(rows);
}

void TKestunPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Run and Fav are evaluated again from the editor each time the panel is shown.
    KZNRunBtnSetup();
}

void TKestunPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // When the panel becomes enabled, Run and Fav are evaluated again; disabling changes nothing
    // here.
    if (event->type() == QEvent::EnabledChange && isEnabled())
        KZNRunBtnSetup();
}

} // namespace kv
