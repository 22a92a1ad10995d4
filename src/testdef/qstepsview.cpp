/*
 * Builds the Quick Steps view. It is a tab widget: the first page lists templates with their steps
 * and stored runs, and the second edits one template in a step grid fed by a step generator panel.
 * The view keeps no template data of its own; each action calls QuickStepsList or its editor(),
 * then redraws from them through refresh(), fillTemplates, showSelection and fillEditor. The
 * filling_ flag is raised around every fill the code makes, because the grids' and boxes' change
 * signals fire for those too and would otherwise be taken as user edits. The generator's time
 * boxes are normalised through timeRule when editing finishes or focus leaves them.
 */
#include "testdef/qstepsview.h"

#include "core/numtext.h"
#include "testdef/qstepspickerdialog.h"
#include "testdef/qtestlistview.h"
#include "testdef/qtestwizardview.h"
#include "testdef/qtestwizardlogic.h"
#include "testdef/testheaderdialog.h"
#include "widgets/elidedlabel.h"
#include "widgets/flowlayout.h"
#include "widgets/numedit.h"
#include "widgets/gridrows.h"
#include "widgets/rowdrag.h"
#include "widgets/entryrefusal.h"
#include "widgets/smartmessage.h"
#include "widgets/timeedit.h"

#include <QStyleOptionFrame>

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// Captions of the read-only steps grid, in the order fillStepsGrid writes its 14 cells;
// setupStepsGrid sets the same count of columns.
const char *const storedStepColumns[14] = {"ID",   "Step #",     "Name",      "RPM",       "Shear Rate", "Time To Spd.", "Hold Time",
                                           "Use Temp.Ctrl", "Wait For Temp.", "Temp.", "Temp. ramp", "Data Mode", "Interval", "PL"};
// Indexed by QuickStep::datamode. Only 0, 1 and 2 have a caption, and the editor's data-mode list
// is built from these same three.
const char *const dataModeItems[3] = {"Single Point", "Data Interval", "No Data"};
const char *const runColumns[15] = {"Instrument SN", "Test #",     "Data ID",     "Product",   "Customer",
                                    "Location",      "Fluid",      "Bath",        "Geometry",  "Trq Mult.",
                                    "Created By",    "Created Date", "Test Type", "Test ID",   "Delete Data"};
// Index of "Delete Data", the last of the 15 run columns; the Delete Test Data button reads each
// row's check state in this column.
constexpr int deleteColumn = 14;

// Columns of StepList_Grid that show a check box instead of text: 6 (temperature control), 7 (wait
// for temperature) and 12 (power law), matching the checks array in showEditorRow.
// editorCellChanged uses the same test to send an edit to setCheck or to editCell.
bool editorCheckColumn(int c) { return c == 6 || c == 7 || c == 12; }

// Flags show in the read-only grids as the words True and False.
QString flag(bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); }

QToolButton *toolButton(const char *name, const QString &text, const QString &hint = {})
{
    auto *b = new QToolButton;
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

QPushButton *pushButton(const char *name, const QString &text, const QString &hint = {})
{
    auto *b = new QPushButton(text);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    return b;
}

// Row-wise single selection with editing off, so a click anywhere in a row makes that row current.
QTableWidget *readOnlyGrid(const char *name, int columns)
{
    auto *g = new QTableWidget(0, columns);
    g->setObjectName(QLatin1String(name));
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->setVisible(false);
    return g;
}

// The box starts showing its default, and its width is held between 80 and 100 pixels.
TNumEdit *numEdit(const char *name, const QString &mask, double min, double max, double def)
{
    auto *e = new TNumEdit;
    e->setObjectName(QLatin1String(name));
    e->SetMask(mask);
    e->SetMinimum(min);
    e->SetMaximum(max);
    e->SetDefVal(def);
    e->setValue(def);
    e->setMinimumWidth(80);
    e->setMaximumWidth(100);
    return e;
}

// Unlike numEdit, the default is only stored as DefVal and not written into the box; timeRule
// falls back to it when nothing has been typed.
TTimeEdit *timeEdit(const char *name, const QString &mask, const QString &def)
{
    auto *e = new TTimeEdit;
    e->setObjectName(QLatin1String(name));
    e->SetMask(mask);
    e->SetDefVal(def);
    e->setMinimumWidth(80);
    e->setMaximumWidth(100);
    return e;
}

// Gives empty text for a cell with no item, so reading a row never dereferences a null item.
QString cellText(const QTableWidget *g, int r, int c) { return g->item(r, c) ? g->item(r, c)->text() : QString(); }

} // namespace

// Sets the columns and captions only; rows come from fillStepsGrid.
void setupStepsGrid(QTableWidget *grid)
{
    grid->setColumnCount(14);
    QStringList headers;
    for (const char *h : storedStepColumns)
        headers << QLatin1String(h);
    grid->setHorizontalHeaderLabels(headers);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->setVisible(false);
}

// Rebuilds every row with new items; setItem deletes the item it replaces. The columns are then
// sized to the new text. A datamode outside 0 to 2 shows as an empty cell instead of reading past
// dataModeItems.
void fillStepsGrid(QTableWidget *grid, const std::vector<QuickStep> &steps)
{
    grid->setRowCount(int(steps.size()));
    for (int r = 0; r < int(steps.size()); ++r) {
        const QuickStep &s = steps[size_t(r)];
        const QString cells[14] = {QString::number(s.testid),
                                   QString::number(s.stpindex),
                                   s.name,
                                   s.rpm,
                                   s.srate,
                                   s.spd_time,
                                   s.hold,
                                   flag(s.temp_control),
                                   flag(s.waitfor_temp),
                                   s.temperature,
                                   s.temp_ramp,
                                   s.datamode >= 0 && s.datamode < 3 ? QLatin1String(dataModeItems[s.datamode]) : QString(),
                                   s.interval,
                                   flag(s.powerlaw)};
        for (int c = 0; c < 14; ++c)
            grid->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    grid->resizeColumnsToContents();
}

Tfram_quicksteplist::Tfram_quicksteplist(QuickStepsList &list, SharedState &st, Dialogs &dialogs, const Clock &clock,
                                         QWidget *parent)
    : QWidget(parent), list_(list), st_(st), dialogs_(dialogs), clock_(clock)
{
    // Builds both pages, gives updateRunButton to followWhileShown, and finally draws everything
    // from the list's current state through refresh().
    setObjectName(QStringLiteral("fram_quicksteplist1"));
    AdvOfficePager1 = new QTabWidget(this);
    AdvOfficePager1->setObjectName(QStringLiteral("AdvOfficePager1"));
    AdvOfficePager1->addTab(buildRunPage(), QStringLiteral("Load/Run Templates"));
    AdvOfficePager1->addTab(buildEditorPage(), QStringLiteral("Create Templates"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->addWidget(AdvOfficePager1);
    followWhileShown(this, [this] { updateRunButton(); });
    connect(AdvOfficePager1, &QTabWidget::currentChanged, this, [this](int page) {
        // Back on the run page the hidden templates go again, whatever the box says.
        if (page == 0) {
            // Under filling_ the toggled handler does not call setShowHidden. The list's flag is
            // reset directly instead, and the run page reloaded, before redrawing.
            filling_ = true;
            ShowHiddenTempChckBx->setChecked(false);
            filling_ = false;
            list_.showHidden = false;
            list_.loadRunPage();
            refresh();
        }
    });
    refresh();
}

QWidget *Tfram_quicksteplist::buildRunPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(2, 2, 2, 2);
    // "Step Test Template Actions": its commands side by side where the page is wide enough and on further
    // rows where it is not, so that none is cut off or hidden in a narrow window.
    qst_tlbr = new QWidget(page);
    qst_tlbr->setObjectName(QStringLiteral("qst_tlbr"));
    qst_tlbr->setToolTip(QStringLiteral("Step Test Template Actions"));
    RenameTemplate_Btn = toolButton("RenameTemplate_Btn", QStringLiteral("Rename Selected Template:"));
    changeName_edit = new QLineEdit;
    changeName_edit->setObjectName(QStringLiteral("changeName_edit"));
    // Same limit the store checks, so a rename longer than it cannot be typed here.
    changeName_edit->setMaxLength(qs_name_limit);
    changeName_edit->setFixedWidth(150);
    DeleteQST_Btn = toolButton("DeleteQST_Btn", qs_delete_template_text);
    ShowHiddenTempChckBx = new QCheckBox(QStringLiteral("Show Hidden Templates"));
    ShowHiddenTempChckBx->setObjectName(QStringLiteral("ShowHiddenTempChckBx"));
    qStepsTest_btn = toolButton("qStepsTest_btn", QStringLiteral("Run Test"), QStringLiteral("Run Test"));
    qt_btn4 = toolButton("qt_btn4", QStringLiteral("Close Test Window"), QStringLiteral("Close Test Window"));
    qst_fav_btn = toolButton("qst_fav_btn", QStringLiteral("Add Test to Favorites"), QStringLiteral("Add Test to Favorites"));
    qst_fav_btn->setProperty("tag", 3);
    // Off until a template is chosen; favourites also until the window takes them.
    DeleteQST_Btn->setEnabled(false);
    qst_fav_btn->setEnabled(false);
    auto *bars = new FlowLayout(qst_tlbr);
    bars->setContentsMargins(0, 0, 0, 0);
    bars->addWidget(new QLabel(QStringLiteral("Template Management  ")), 0);
    bars->addWidget(RenameTemplate_Btn, 0);
    bars->addWidget(changeName_edit, 0);
    bars->addWidget(DeleteQST_Btn, 0);
    bars->addWidget(ShowHiddenTempChckBx, 12);
    bars->addWidget(new QLabel(QStringLiteral("Run/Close/Fav. ")), 12);
    for (QToolButton *b : {qStepsTest_btn, qt_btn4, qst_fav_btn})
        bars->addWidget(b, 0);
    v->addWidget(qst_tlbr);

    // Its six columns are filled by fillTemplates in this order.
    DBAdvGrid1 = readOnlyGrid("DBAdvGrid1", 6);
    DBAdvGrid1->setHorizontalHeaderLabels({QStringLiteral("ID "), QStringLiteral("Template Name"), QStringLiteral("Date Created"),
                                           QStringLiteral("Created By"), QStringLiteral("Used"), QStringLiteral("Show")});
    DBAdvGrid2 = readOnlyGrid("DBAdvGrid2", 14);
    setupStepsGrid(DBAdvGrid2);
    TestData_Grid = readOnlyGrid("TestData_Grid", 15);
    QStringList rh;
    for (const char *c : runColumns)
        rh << QLatin1String(c);
    TestData_Grid->setHorizontalHeaderLabels(rh);
    // A row index of the runs grid is handed to list_.showRun.
    makeRunsGridShowRuns(TestData_Grid, st_, [this](int row) { list_.showRun(row); });

    auto *left = new QWidget;
    auto *lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->addWidget(new QLabel(QStringLiteral("Available Templates")));
    lv->addWidget(DBAdvGrid1, 1);
    auto *right = new QWidget;
    auto *rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    Label29 = new QLabel;
    Label29->setObjectName(QStringLiteral("Label29"));
    Label29->setWordWrap(true);
    rv->addWidget(Label29);
    rv->addWidget(DBAdvGrid2, 1);
    auto *top = new QSplitter(Qt::Horizontal);
    top->addWidget(left);
    top->addWidget(right);
    top->setStretchFactor(1, 2);

    auto *bottom = new QWidget;
    auto *bv = new QVBoxLayout(bottom);
    bv->setContentsMargins(0, 0, 0, 0);
    auto *bh = new QHBoxLayout;
    Label24 = new QLabel;
    Label24->setObjectName(QStringLiteral("Label24"));
    Label24->setWordWrap(true);
    DeleteData_Btn = pushButton("DeleteData_Btn", QStringLiteral("Delete Test Data"));
    bh->addWidget(Label24, 1);
    bh->addWidget(DeleteData_Btn);
    bv->addLayout(bh);
    bv->addWidget(TestData_Grid, 1);
    auto *split = new QSplitter(Qt::Vertical);
    split->addWidget(top);
    split->addWidget(bottom);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    v->addWidget(split, 1);

    connect(DBAdvGrid1, &QTableWidget::currentCellChanged, this, [this](int row) {
        // Skipped while the view refills the grid, and for row -1, which is reported when there is
        // no current cell. Otherwise the row is the template's index in list_.templates(), because
        // fillTemplates writes them in that order.
        if (filling_ || row < 0)
            return;
        list_.selectTemplate(row);
        showSelection();
    });
    connect(RenameTemplate_Btn, &QToolButton::clicked, this, [this] {
        // The list takes the new name through its changeName_edit field, not as an argument, so
        // the field is set before the call.
        list_.changeName_edit = changeName_edit->text();
        list_.RenameTemplate_BtnClick();
        refresh();
    });
    connect(ShowHiddenTempChckBx, &QCheckBox::toggled, this, [this](bool on) {
        // filling_ filters out the setChecked calls made by refresh and by the tab change.
        if (filling_)
            return;
        list_.setShowHidden(on);
        refresh();
    });
    connect(qStepsTest_btn, &QToolButton::clicked, this, &Tfram_quicksteplist::qStepsTest_btnClick);
    connect(DeleteQST_Btn, &QToolButton::clicked, this, &Tfram_quicksteplist::DeleteQST_BtnClick);
    connect(qt_btn4, &QToolButton::clicked, this, [this] {
        // Only hides the view and signals closed; nothing is saved or cleared.
        hide();
        emit closed();
    });
    connect(DeleteData_Btn, &QPushButton::clicked, this, [this] {
        // Collects the rows whose Delete Data cell is checked, in grid order; checks on rows 0 and
        // 3 give {0, 3}. An empty list is still passed on.
        std::vector<int> rows;
        for (int r = 0; r < TestData_Grid->rowCount(); ++r)
            if (QTableWidgetItem *i = TestData_Grid->item(r, deleteColumn); i && i->checkState() == Qt::Checked)
                rows.push_back(r);
        list_.DeleteData_BtnClick(rows);
        refresh();
    });
    return page;
}

QWidget *Tfram_quicksteplist::buildEditorPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(2, 2, 2, 2);
    Test_Name_Edit = new QLineEdit;
    Test_Name_Edit->setObjectName(QStringLiteral("Test_Name_Edit"));
    Test_Name_Edit->setMaxLength(qs_name_limit);
    // Called once the maximum length is set, and again from changeEvent when the style or font
    // changes.
    fitNameEdit();
    Label22 = new QLabel;
    Label22->setObjectName(QStringLiteral("Label22"));
    Label23 = new ElidedLabel;
    Label23->setObjectName(QStringLiteral("Label23"));
    AddStep_Bttn = pushButton("AddStep_Bttn", QStringLiteral("Add Step"));
    InsertStep_Bttn = pushButton("InsertStep_Bttn", QStringLiteral("Insert Step"));
    DeleteStep_Bttn = pushButton("DeleteStep_Bttn", QStringLiteral("Delete Step"));
    resetGrid_Bttn = pushButton("resetGrid_Bttn", QStringLiteral("Reset Steps"));
    Usewzrd_Bttn = pushButton("Usewzrd_Bttn", QStringLiteral("Use Template Wizard  "),
                              QStringLiteral("Build new template by using template wizard. "));
    UseExistingTemp_Bttn = pushButton("UseExistingTemp_Bttn", QStringLiteral("Use Existing Templates"),
                                      QStringLiteral("Build new template by structure of existing template "));
    SaveTest_Button = pushButton("SaveTest_Button", QStringLiteral("Save Template "));
    ChckBx_overwrite = new QCheckBox(QStringLiteral("Overwrite loaded template"));
    ChckBx_overwrite->setObjectName(QStringLiteral("ChckBx_overwrite"));
    // The name; below it what the template is, on a row of its own and cut where it would not fit; then the
    // commands, side by side where the page is wide enough and on further rows where it is not. Whatever
    // the caption says, the commands keep their places.
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Quick Steps Template Name:")));
    nameRow->addWidget(Test_Name_Edit);
    nameRow->addStretch(1);
    v->addLayout(nameRow);
    auto *captionRow = new QHBoxLayout;
    captionRow->addWidget(Label22);
    captionRow->addWidget(Label23, 1);
    v->addLayout(captionRow);
    auto *commands = new FlowLayout;
    commands->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w : std::initializer_list<QWidget *>{AddStep_Bttn, InsertStep_Bttn, DeleteStep_Bttn, resetGrid_Bttn,
                                                       Usewzrd_Bttn, UseExistingTemp_Bttn, SaveTest_Button, ChckBx_overwrite})
        commands->addWidget(w, w == Usewzrd_Bttn || w == SaveTest_Button ? 12 : 0);
    v->addLayout(commands);

    main_pnl = new QGroupBox(QStringLiteral("Create New Step Template"));
    main_pnl->setObjectName(QStringLiteral("main_pnl"));
    auto *gl = new QVBoxLayout(main_pnl);
    gl->setContentsMargins(2, 2, 2, 2);
    gl->addWidget(buildGenerator());
    // The generator starts hidden; Usewzrd_Bttn shows and hides the scroll area that holds it.
    main_pnl->setVisible(false);

    // Thirteen columns. Column 0 is hidden and holds the step number, column 1 the name, then
    // qsStepValueCaptions. A grid column here is the same column number given to editCell and
    // setCheck.
    StepList_Grid = new QTableWidget(0, 13);
    StepList_Grid->setObjectName(QStringLiteral("StepList_Grid"));
    QStringList eh{QString(), QStringLiteral("Test Name")};
    for (const char *h : qsStepValueCaptions)
        eh << QString::fromUtf8(h);
    StepList_Grid->setHorizontalHeaderLabels(eh);
    StepList_Grid->setColumnHidden(0, true);
    editorCells_ = new TimeCellDelegate(StepList_Grid);
    // Column 5, the hold, takes three two-digit fields, and column 11, the interval, takes two.
    editorCells_->setColumnMask(5, QStringLiteral("99:99:99;1; "));
    editorCells_->setColumnMask(11, QStringLiteral("99:99;1; "));
    StepList_Grid->setItemDelegate(editorCells_);
    // AnyKeyPressed lets typing start an edit without a double click.
    StepList_Grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                   QAbstractItemView::AnyKeyPressed);
    // refuseEntry shows here why an edit was refused.
    notes_ = new SmartMessage(StepList_Grid, TimerSource::system());
    // A dragged row is moved in the editor's rows first, then the grid is redrawn from them.
    makeRowsDraggable(StepList_Grid, [this](int from, int to) {
        list_.editor().moveRow(from, to);
        fillEditor();
    });
    StepList_Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    StepList_Grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StepList_Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto *split = new QSplitter(Qt::Vertical);
    auto *scroll = new QScrollArea;
    scroll->setWidget(main_pnl);
    scroll->setWidgetResizable(true);
    scroll->setObjectName(QStringLiteral("main_pnl_scroll"));
    scroll->setVisible(false);
    // Kept so GenerateSteps_BttnClick can hide the panel once steps exist.
    generatorArea_ = scroll;
    split->addWidget(scroll);
    split->addWidget(StepList_Grid);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    v->addWidget(split, 1);

    // textEdited fires only for the user's typing, not for fillEditor's setText, so a redraw does
    // not feed the name back into the editor.
    connect(Test_Name_Edit, &QLineEdit::textEdited, this, [this](const QString &t) {
        list_.editor().setName(t);
        fillEditor();
    });
    const auto selectedRange = [this] {
        // Turns the selected grid rows into a 1-based first and last step, with 0 meaning no
        // selection. Grid rows 2 to 4 give {3, 5}. ContiguousSelection keeps the range free of
        // gaps.
        int first = 0, last = 0;
        for (const QModelIndex &i : StepList_Grid->selectionModel()->selectedRows()) {
            first = first == 0 ? i.row() + 1 : std::min(first, i.row() + 1);
            last = std::max(last, i.row() + 1);
        }
        return std::pair{first, last};
    };
    connect(AddStep_Bttn, &QPushButton::clicked, this, [this] {
        // addStep returns the new step's number counted from 1, so its grid row is r-1.
        const int r = list_.editor().addStep();
        fillEditor();
        StepList_Grid->selectRow(r - 1);
    });
    connect(InsertStep_Bttn, &QPushButton::clicked, this, [this, selectedRange] {
        // Inserts at the first selected step, or passes 0 when nothing is selected; a result of 0
        // or less selects no row.
        const int r = list_.editor().insertStep(selectedRange().first);
        fillEditor();
        if (r > 0)
            StepList_Grid->selectRow(r - 1);
    });
    connect(DeleteStep_Bttn, &QPushButton::clicked, this, [this, selectedRange] {
        const auto [first, last] = selectedRange();
        // With no selection nothing is deleted, but the editor is still redrawn.
        if (first > 0)
            list_.editor().deleteSteps(first, last);
        fillEditor();
    });
    connect(resetGrid_Bttn, &QPushButton::clicked, this, [this] {
        // Asks first; a No leaves the rows as they are.
        if (dialogs_.askYesNo(qs_reset_question)) {
            list_.editor().resetRows();
            fillEditor();
        }
    });
    // Only shows or hides the generator; its entries stay.
    connect(Usewzrd_Bttn, &QPushButton::clicked, this, [scroll] { scroll->setVisible(!scroll->isVisible()); });
    // Opening or closing the generator, or closing the view, uses no entry: a refused one is dropped.
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{Usewzrd_Bttn, qt_btn4})
        leavesEntryUnused(*b);
    connect(UseExistingTemp_Bttn, &QPushButton::clicked, this, &Tfram_quicksteplist::UseExistingTemp_BttnClick);
    connect(SaveTest_Button, &QPushButton::clicked, this, [this] {
        // A positive result switches to the run page. That tab change reloads the run page through
        // the currentChanged handler, and refresh then redraws.
        if (list_.SaveTest_ButtonClick() > 0) {
            AdvOfficePager1->setCurrentIndex(0);
            refresh();
        }
    });
    // clicked, unlike toggled, fires only for the user's click, so fillEditor's setChecked does
    // not loop back into setOverwrite.
    connect(ChckBx_overwrite, &QCheckBox::clicked, this, [this](bool on) {
        list_.editor().setOverwrite(on);
        fillEditor();
    });
    connect(StepList_Grid, &QTableWidget::itemChanged, this, &Tfram_quicksteplist::editorCellChanged);
    return page;
}

QWidget *Tfram_quicksteplist::buildGenerator()
{
    auto *w = new QWidget;
    auto *grid = new QGridLayout(w);
    grid->setContentsMargins(2, 2, 2, 2);

    auto *ramps = new QFormLayout;
    sedt_numspeeds = new QSpinBox;
    sedt_numspeeds->setObjectName(QStringLiteral("sedt_numspeeds"));
    // At least one speed and one ramp; the speeds grid follows this value through setSpeedRows.
    sedt_numspeeds->setRange(1, 100);
    sedt_numloops = new QSpinBox;
    sedt_numloops->setObjectName(QStringLiteral("sedt_numloops"));
    sedt_numloops->setRange(1, 999);
    mskedt_holdtime = timeEdit("mskedt_holdtime", QStringLiteral("99:99:99;1; "), QStringLiteral("00:00:05"));
    ramps->addRow(QStringLiteral("Number of Speeds:"), sedt_numspeeds);
    ramps->addRow(QStringLiteral("Number Of Ramps:"), sedt_numloops);
    ramps->addRow(QStringLiteral("Hold Time @ Each Speed:"), mskedt_holdtime);
    auto *dc = new QGroupBox(QStringLiteral("Data Collection"));
    auto *dcl = new QVBoxLayout(dc);
    rgrp_datacoll = new QButtonGroup(this);
    // Button ids 0 to 2 follow these captions, and generatorEntries reads the checked id as the
    // ramp's data collection mode.
    const char *items[3] = {"Single Point Per Ramp Speed", "Data Interval Duration", "No Data"};
    for (int i = 0; i < 3; ++i) {
        auto *rb = new QRadioButton(QLatin1String(items[i]));
        rb->setObjectName(QStringLiteral("rgrp_datacoll_%1").arg(i));
        rgrp_datacoll->addButton(rb, i);
        dcl->addWidget(rb);
    }
    // Data Interval is checked at the start.
    rgrp_datacoll->button(1)->setChecked(true);
    edt_dataint = timeEdit("edt_dataint", QStringLiteral("99:99;1; "), QStringLiteral("00:05"));
    dcl->addWidget(edt_dataint);
    // The speeds are steps' speeds: the steps' rule refuses what no step may hold.
    spdsgrid = newSpeedsGrid(1, nullptr, [this](int column, const QString &text) { return speedsGridRefusal(column, text, st_.geometry.src); });
    spdsgrid->setObjectName(QStringLiteral("spdsgrid"));
    spdsgrid->setHorizontalHeaderLabels({QString(), QStringLiteral("RPM"), QStringLiteral("Seconds"), QStringLiteral("1/sec")});
    spdsgrid->setColumnWidth(0, 30);
    spdsgrid->setMinimumHeight(120);
    auto *left = new QVBoxLayout;
    left->addLayout(ramps);
    left->addWidget(dc);
    grid->addLayout(left, 0, 0);
    grid->addWidget(spdsgrid, 0, 1);

    auto *opts = new QVBoxLayout;
    UseTempControl_ChckBx = new QCheckBox(QStringLiteral("Do You Want to Control Temperature During The Test?"));
    UseTempControl_ChckBx->setObjectName(QStringLiteral("UseTempControl_ChckBx"));
    ckbx_rtbc = new QCheckBox(QStringLiteral("Wait To Reach Setpoint Before Ramping Speed?"));
    ckbx_rtbc->setObjectName(QStringLiteral("ckbx_rtbc"));
    chkbx_powerlaw = new QCheckBox(QStringLiteral("Do You Want To Calculate a Power Law Point After Each Sweep?"));
    chkbx_powerlaw->setObjectName(QStringLiteral("chkbx_powerlaw"));
    cbx_doazero = new QCheckBox(QStringLiteral("Auto-Zero During Test"));
    cbx_doazero->setObjectName(QStringLiteral("cbx_doazero"));
    ckbx_settlespd = new QCheckBox(QStringLiteral("Do You Want To Do a Mix Step At The End Of Each Ramp ?"));
    ckbx_settlespd->setObjectName(QStringLiteral("ckbx_settlespd"));
    for (QCheckBox *c : {UseTempControl_ChckBx, ckbx_rtbc, chkbx_powerlaw, cbx_doazero, ckbx_settlespd})
        opts->addWidget(c);
    auto *note = new QLabel(QStringLiteral("Ramp has to have more than 1 speed in order to calculate Power law. If Power law option is "
                                           "chosen each ramp has to be separated by Auto-Zero or Mix step. Separating step should "
                                           "have PL option off.  "));
    note->setWordWrap(true);
    opts->addWidget(note);
    auto *azNote = new QLabel(QStringLiteral("Auto-Zero is a step with 0 speed & No Data collection option."));
    azNote->setWordWrap(true);
    opts->addWidget(azNote);
    grid->addLayout(opts, 1, 0, 1, 2);

    auto *tmpt = new QFormLayout;
    nedt_rmptmpt = numEdit("nedt_rmptmpt", QStringLiteral("999.9;1; "), qs_min_temperature, qs_max_temperature, 25);
    BathHeatTime = numEdit("BathHeatTime", QStringLiteral("9999999;1; "), 0, 99, 0);
    edt_tmptrpm = numEdit("edt_tmptrpm", QStringLiteral("9999.9;1; "), 0, qs_max_rpm, 0);
    edt_tmptsr = numEdit("edt_tmptsr", QStringLiteral("9999.9;1; "), 0, 2500, 0);
    nedt_trmptime = timeEdit("nedt_trmptime", QStringLiteral("99:99:99;1;"), QStringLiteral("00:00:05"));
    // Kept for the temperature step's hold, never shown.
    nedt_trmptime->setParent(w);
    // It keeps its default "00:00:05" unless code changes it, and generatorEntries reads it as the
    // temperature time.
    nedt_trmptime->setVisible(false);
    tmpt->addRow(QStringLiteral("Temperature: (°C)"), nedt_rmptmpt);
    tmpt->addRow(QStringLiteral("Set Bath Heat Time: (min)"), BathHeatTime);
    tmpt->addRow(QStringLiteral("RPM"), edt_tmptrpm);
    tmpt->addRow(QStringLiteral("or Shear Rate (1/s)"), edt_tmptsr);
    auto *tbox = new QGroupBox(QStringLiteral("Temperature Step"));
    tbox->setLayout(tmpt);
    grid->addWidget(tbox, 2, 0);

    auto *mix = new QFormLayout;
    medt_azerotime = timeEdit("medt_azerotime", QStringLiteral("00:00;1; "), QStringLiteral("00:30"));
    nedt_settlespd = numEdit("nedt_settlespd", QStringLiteral("9999.9;1; "), 0, qs_max_rpm, 0);
    nedt_settlesr = numEdit("nedt_settlesr", QStringLiteral("9999.9;1; "), 0, 2500, 0);
    edt_duration = timeEdit("edt_duration", QStringLiteral("99:99:99;1;"), QStringLiteral("00:00:05"));
    edt_mixdataint = timeEdit("edt_mixdataint", QStringLiteral("99:99;1;"), QStringLiteral("00:05"));
    MixTempControl_ChckBx = new QCheckBox(QStringLiteral("Temperature during mix step"));
    MixTempControl_ChckBx->setObjectName(QStringLiteral("MixTempControl_ChckBx"));
    nedt_mixtmpt = numEdit("nedt_mixtmpt", QStringLiteral("999.9;1; "), qs_min_temperature, qs_max_temperature, 25);
    mix->addRow(QStringLiteral("Settle Time Before Zero (mm:ss)"), medt_azerotime);
    mix->addRow(QStringLiteral("Mix RPM"), nedt_settlespd);
    mix->addRow(QStringLiteral("or Shear Rate (1/s)"), nedt_settlesr);
    mix->addRow(QStringLiteral("Mix Step Duration:"), edt_duration);
    mix->addRow(QStringLiteral("Data Interval (mm:ss)"), edt_mixdataint);
    mix->addRow(MixTempControl_ChckBx);
    mix->addRow(QStringLiteral("Temperature: (°C)"), nedt_mixtmpt);
    auto *mbox = new QGroupBox(QStringLiteral("Auto-Zero and Mix Step"));
    mbox->setLayout(mix);
    grid->addWidget(mbox, 2, 1);

    auto *gb = new QHBoxLayout;
    GenerateSteps_Bttn = pushButton("GenerateSteps_Bttn", QStringLiteral("Generate Steps"));
    resetWzrd_Bttn = pushButton("resetWzrd_Bttn", QStringLiteral("Reset Wizard"));
    gb->addWidget(GenerateSteps_Bttn);
    gb->addWidget(resetWzrd_Bttn);
    gb->addStretch(1);
    grid->addLayout(gb, 3, 0, 1, 2);

    // The grid gets its first row before the spin box signal is connected, matching the spin box's
    // starting value of 1.
    setSpeedRows(1);
    connect(sedt_numspeeds, &QSpinBox::valueChanged, this, [this](int n) { setSpeedRows(n); });
    connect(spdsgrid, &QTableWidget::itemChanged, this, &Tfram_quicksteplist::speedsCellChanged);
    connect(GenerateSteps_Bttn, &QPushButton::clicked, this, &Tfram_quicksteplist::GenerateSteps_BttnClick);
    connect(resetWzrd_Bttn, &QPushButton::clicked, this, &Tfram_quicksteplist::resetWzrd_BttnClick);
    // Turning auto-zero on also turns the mix step on, and power law then follows whether either
    // of the two is on. For example, auto-zero on gives mix on and power law on; both off gives
    // power law off.
    connect(cbx_doazero, &QCheckBox::clicked, this, [this](bool on) {
        if (on)
            ckbx_settlespd->setChecked(true);
        chkbx_powerlaw->setChecked(cbx_doazero->isChecked() || ckbx_settlespd->isChecked());
    });
    connect(ckbx_settlespd, &QCheckBox::clicked, this,
            [this] { chkbx_powerlaw->setChecked(cbx_doazero->isChecked() || ckbx_settlespd->isChecked()); });
    // Unchecking changes nothing else. Checking turns the mix step on and moves data collection
    // off No Data to Data Interval.
    connect(chkbx_powerlaw, &QCheckBox::clicked, this, [this](bool on) {
        if (!on)
            return;
        ckbx_settlespd->setChecked(true);
        if (rgrp_datacoll->checkedId() == qs_no_data)
            rgrp_datacoll->button(qs_data_interval)->setChecked(true);
    });
    // The speed and shear-rate pairs follow each other through the geometry, the side being typed leads.
    const auto pair = [this](TNumEdit *rpm, TNumEdit *sr) {
        // rpmTOsr and srTOrpm record which side was typed last. Only text that reads as a number
        // updates the other box, and a shear rate with no RPM from shearRateToRpmText leaves the
        // RPM box as it was.
        connect(rpm, &QLineEdit::textEdited, this, [this, rpm, sr] {
            rpmTOsr = true;
            srTOrpm = false;
            if (const auto v = enteredNumber(rpm->text()))
                sr->setText(rpmToShearRateText(*v, st_.geometry.src));
        });
        connect(sr, &QLineEdit::textEdited, this, [this, rpm, sr] {
            rpmTOsr = false;
            srTOrpm = true;
            if (const auto v = enteredNumber(sr->text()))
                if (const auto r = shearRateToRpmText(*v, st_.geometry.src))
                    rpm->setText(*r);
        });
    };
    pair(edt_tmptrpm, edt_tmptsr);
    pair(nedt_settlespd, nedt_settlesr);
    // The time boxes are read by fields, as the step grids read the same typing, however a box is left: with
    // Enter, or with Tab or a click elsewhere (before the box's own exit fills blank places positionally).
    timeRules_ = {{nedt_trmptime, {true, qs_min_seconds}}, {edt_duration, {true, qs_min_seconds}},
                  {mskedt_holdtime, {true, qs_min_seconds}}, {edt_dataint, {false, qs_min_seconds}},
                  {edt_mixdataint, {false, qs_min_seconds}}, {medt_azerotime, {false, 0}}};
    // Each box is normalised when editing finishes, and through eventFilter when focus leaves it.
    for (const auto &[e, rule] : timeRules_) {
        // A structured binding cannot be captured by name in a C++17 lambda, so e is copied into
        // its own capture.
        connect(e, &QLineEdit::editingFinished, this, [this, e = e] { timeRule(e); });
        e->installEventFilter(this);
    }
    return w;
}

void Tfram_quicksteplist::timeRule(TTimeEdit *e)
{
    // Boxes without a rule are left alone.
    const auto rule = timeRules_.find(e);
    if (rule == timeRules_.end())
        return;
    // Nothing typed: the box's default, as its own exit gives it.
    bool typed = false;
    // Emptiness is judged by digits because a masked box shows its blank places and separators. A
    // box showing only blanks and colons counts as empty, and the default is read instead.
    for (const QChar c : e->displayText())
        typed = typed || c.isDigit();
    const QString text = typed ? e->displayText() : e->DefVal();
    // A time longer than the box shows (99 minutes and 99 seconds) stays as typed; the steps read it by fields.
    if (const auto t = timeByFields(text, rule->second.hours, rule->second.minimum, int(e->displayText().size())))
        e->setText(*t);
    else if (!typed)
        e->setText(text);
}

bool Tfram_quicksteplist::eventFilter(QObject *watched, QEvent *event)
{
    // An event filter sees the FocusOut before the box does, so the rule reads the text as it
    // stands. The event always goes on to the box.
    if (event->type() == QEvent::FocusOut)
        if (auto *e = qobject_cast<TTimeEdit *>(watched))
            timeRule(e);
    return QWidget::eventFilter(watched, event);
}

void Tfram_quicksteplist::setSpeedRows(int n)
{
    // Under filling_, so these writes do not run speedsCellChanged.
    filling_ = true;
    const int old = spdsgrid->rowCount();
    spdsgrid->setRowCount(n);
    for (int r = 0; r < n; ++r) {
        auto *num = new QTableWidgetItem(QString::number(r + 1));
        num->setFlags(Qt::ItemIsEnabled);
        spdsgrid->setItem(r, 0, num);
        // RPM and shear rate are kept on existing rows and set to 0 only on new ones or where the
        // row has no RPM item. Seconds and the read-only row number are rewritten on every row.
        // Going from 2 to 3 rows keeps rows 1 and 2's speeds and adds row 3 as 0 and 0.
        if (r >= old || !spdsgrid->item(r, 1)) {
            spdsgrid->setItem(r, 1, new QTableWidgetItem(QStringLiteral("0")));
            spdsgrid->setItem(r, 3, new QTableWidgetItem(QStringLiteral("0")));
        }
        spdsgrid->setItem(r, 2, new QTableWidgetItem(QStringLiteral("0")));
    }
    filling_ = false;
}

void Tfram_quicksteplist::speedsCellChanged(QTableWidgetItem *item)
{
    if (filling_)
        return;
    // Keeps a row's RPM (column 1) and shear rate (column 3) in step through st_.geometry.src.
    // filling_ stops the write to the other cell from running the reverse conversion. Seconds
    // edits, and text that does not read as a number, change nothing else.
    filling_ = true;
    const int r = item->row();
    const double src = st_.geometry.src;
    if (item->column() == 1) {
        if (const auto v = enteredNumber(item->text()))
            spdsgrid->item(r, 3)->setText(rpmToShearRateText(*v, src));
    } else if (item->column() == 3) {
        if (const auto v = enteredNumber(item->text()))
            if (const auto rpm = shearRateToRpmText(*v, src))
                spdsgrid->item(r, 1)->setText(*rpm);
    }
    filling_ = false;
}

StepGeneratorEntries Tfram_quicksteplist::generatorEntries() const
{
    // Copies every generator control into StepGeneratorEntries: times as the displayed text and
    // numbers as cText, so parsing is left to the editor's generate.
    StepGeneratorEntries e;
    TRampRec &r = e.ramp;
    r.numspds = sedt_numspeeds->value();
    r.numloops = sedt_numloops->value();
    // checkedId is -1 when no button is checked, and max turns that into 0.
    r.dcoll = std::max(0, rgrp_datacoll->checkedId());
    r.do_azero = cbx_doazero->isChecked();
    r.wait_for_tmpt = ckbx_rtbc->isChecked();
    r.use_temp_control = UseTempControl_ChckBx->isChecked();
    r.power_law = chkbx_powerlaw->isChecked();
    r.settle_stp = ckbx_settlespd->isChecked();
    r.azero_time = medt_azerotime->displayText();
    r.settle_spd = nedt_settlespd->cText();
    r.settle_time = edt_duration->displayText();
    r.settle_sr = nedt_settlesr->cText();
    r.temp_spd = edt_tmptrpm->cText();
    r.temp_sr = edt_tmptsr->cText();
    r.settle_datatime = edt_mixdataint->displayText();
    r.hldtime = mskedt_holdtime->displayText();
    r.datatime = edt_dataint->displayText();
    e.tmpttime = nedt_trmptime->displayText();
    e.bathheatuptime = BathHeatTime->cText();
    e.stptmpt = nedt_rmptmpt->cText();
    e.mixTempControl = MixTempControl_ChckBx->isChecked();
    e.mixTemperature = nedt_mixtmpt->cText();
    // Each speeds row gives its RPM, seconds and shear rate text, with empty text where a cell has
    // no item.
    for (int row = 0; row < spdsgrid->rowCount(); ++row)
        e.speeds.push_back({cellText(spdsgrid, row, 1), cellText(spdsgrid, row, 2), cellText(spdsgrid, row, 3)});
    return e;
}

void Tfram_quicksteplist::GenerateSteps_BttnClick()
{
    // generate returns a reason when it refuses; the reason is shown as a warning, the panel stays
    // open and the grid is not redrawn.
    if (const auto why = list_.editor().generate(generatorEntries(), st_.geometry.src)) {
        dialogs_.warning(*why);
        return;
    }
    fillEditor();
    // The rows now exist: they get the room, and "Use Template Wizard" opens the panel again.
    generatorArea_->setVisible(false);
}

void Tfram_quicksteplist::fitNameEdit()
{
    // The default name ("QS_" and the time) shows whole.
    QLineEdit *e = Test_Name_Edit;
    const QFontMetrics fm = e->fontMetrics();
    const QMargins m = e->textMargins();
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.lineWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e);
    // The sample has the default name's shape, with 8 in each digit place. Adding the text margins
    // and two average characters, then letting the style add the frame, makes the minimum width
    // follow the current font.
    const QSize text(fm.horizontalAdvance(QStringLiteral("QS_88_88_88_88:88:88")) + m.left() + m.right() + 2 * fm.averageCharWidth(),
                     fm.height());
    e->setMinimumWidth(e->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, text, e).width());
}

void Tfram_quicksteplist::resetWzrd_BttnClick()
{
    // Puts every generator control back to its starting value.
    sedt_numspeeds->setValue(1);
    setSpeedRows(1);
    // setSpeedRows keeps an existing row 1's speeds, so they are cleared here under filling_. The
    // seconds cell is left empty, where setSpeedRows writes 0.
    filling_ = true;
    spdsgrid->item(0, 1)->setText(QStringLiteral("0"));
    spdsgrid->item(0, 2)->setText(QString());
    spdsgrid->item(0, 3)->setText(QStringLiteral("0"));
    filling_ = false;
    mskedt_holdtime->setText(QStringLiteral("00:00:05"));
    UseTempControl_ChckBx->setChecked(false);
    nedt_rmptmpt->setValue(25);
    ckbx_rtbc->setChecked(false);
    edt_tmptrpm->setValue(0);
    edt_tmptsr->setValue(0);
    BathHeatTime->setValue(0);
    cbx_doazero->setChecked(false);
    medt_azerotime->setText(QStringLiteral("00:00"));
    ckbx_settlespd->setChecked(false);
    edt_mixdataint->setText(QStringLiteral("00:05"));
    edt_duration->setText(QStringLiteral("00:00:05"));
    nedt_settlespd->setValue(0);
    nedt_settlesr->setValue(0);
    rgrp_datacoll->button(qs_data_interval)->setChecked(true);
    edt_dataint->setText(QStringLiteral("00:05"));
    sedt_numloops->setValue(1);
    chkbx_powerlaw->setChecked(false);
}

void Tfram_quicksteplist::fillEditor()
{
    QuickStepsEditor &ed = list_.editor();
    filling_ = true;
    // The name box is set only when its text differs, so a redraw does not move the cursor while
    // the user types in it.
    if (Test_Name_Edit->text() != ed.name())
        Test_Name_Edit->setText(ed.name());
    Label22->setText(ed.Label22);
    Label23->setText(ed.name());
    ChckBx_overwrite->setChecked(ed.overwriteChecked);
    ChckBx_overwrite->setEnabled(ed.overwriteEnabled);
    // Only what changed is drawn again: an open cell, the data-mode lists and the selection stay.
    if (StepList_Grid->rowCount() != ed.rowCount())
        StepList_Grid->setRowCount(ed.rowCount());
    // Rows are numbered from 1 in the editor and from 0 in the grid; showEditorRow converts.
    for (int r = 1; r <= ed.rowCount(); ++r)
        showEditorRow(r);
    filling_ = false;
}

void Tfram_quicksteplist::showEditorRow(int r)
{
    // Draws step r, counted from 1, at grid row r-1. Check columns get only a check state. Text
    // columns from 2 on are editable except 10, so the step number and name are read-only.
    // showGridCell is given the index of any open cell editor.
    const QuickStep &s = list_.editor().row(r);
    const QString texts[13] = {QString::number(s.stpindex), s.name, s.rpm, s.srate, s.spd_time, s.hold, QString(), QString(),
                               s.temperature, s.temp_ramp, QString(), s.interval, QString()};
    const bool checks[13] = {false, false, false, false, false, false, s.temp_control, s.waitfor_temp, false, false, false, false,
                             s.powerlaw};
    const QModelIndex open = editorCells_->editing();
    for (int c = 0; c < 13; ++c) {
        GridCell cell;
        if (editorCheckColumn(c)) {
            cell.checked = checks[c];
            cell.flags |= Qt::ItemIsUserCheckable;
        } else {
            cell.text = texts[c];
            if (c >= 2 && c != 10)
                cell.flags |= Qt::ItemIsEditable;
        }
        showGridCell(StepList_Grid, r - 1, c, cell, open);
    }
    // Built once, on first use, from dataModeItems and shared by every row.
    static const QStringList modes = [] {
        QStringList l;
        for (const char *m : dataModeItems)
            l << QLatin1String(m);
        return l;
    }();
    // Column 10 is a list of the three modes. A choice goes to setDataMode with the row converted
    // back to a step number, and the editor is then redrawn.
    showChoiceCell(StepList_Grid, r - 1, 10, modes, s.datamode, true, [this](int row, int index) {
        list_.editor().setDataMode(row + 1, index);
        fillEditor();
    });
}

void Tfram_quicksteplist::editorCellChanged(QTableWidgetItem *item)
{
    if (filling_)
        return;
    // The grid row becomes a step number counted from 1. The column is passed as it stands,
    // because the grid's columns match the editor's.
    const int r = item->row() + 1, c = item->column();
    QuickStepsEditor &ed = list_.editor();
    QString why;
    // Check columns go to setCheck. Any other column goes to editCell with the geometry for speed
    // and rate conversion, and editCell fills why when it refuses.
    const bool done = editorCheckColumn(c) ? ed.setCheck(r, c, item->checkState() == Qt::Checked)
                                           : ed.editCell(r, c, item->text(), st_.geometry.src, &why);
    // The row at once: a cell whose editor Tab opens next starts from what the rules made of it. The cell
    // just left is drawn once its editor has closed; a refused entry then shows the step as it was.
    filling_ = true;
    showEditorRow(r);
    filling_ = false;
    // A refusal with no reason shows no note; the row has already been redrawn from the editor's
    // step either way.
    if (!done && !why.isEmpty())
        refuseEntry(*notes_, why);
    // The full redraw is queued on the event loop, so it runs after the cell's editor has closed.
    QTimer::singleShot(0, this, [this] { fillEditor(); });
}

void Tfram_quicksteplist::fillTemplates()
{
    // Fills DBAdvGrid1 from list_.templates() in list order, with the date as day/month/year and
    // time.
    filling_ = true;
    const auto &ts = list_.templates();
    DBAdvGrid1->setRowCount(int(ts.size()));
    for (int r = 0; r < int(ts.size()); ++r) {
        const QuickStepsTemplate &t = ts[size_t(r)];
        const QString cells[6] = {QString::number(t.testid), t.name, t.CreateDate.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                                  t.CreatedBy, flag(t.Used), flag(t.Show)};
        for (int c = 0; c < 6; ++c)
            DBAdvGrid1->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    DBAdvGrid1->resizeColumnsToContents();
    // The current row is restored from selectedIndex under filling_, so the currentCellChanged
    // handler does not select the template again.
    if (list_.selectedIndex() >= 0)
        DBAdvGrid1->setCurrentCell(list_.selectedIndex(), 0);
    filling_ = false;
}

void Tfram_quicksteplist::showSelection()
{
    // Draws everything that depends on the chosen template: its steps, the captions, the delete
    // caption, the rename box, its runs and the button states.
    fillStepsGrid(DBAdvGrid2, list_.steps());
    Label29->setText(list_.Label29());
    Label24->setText(list_.Label24());
    DeleteQST_Btn->setText(list_.DeleteQST_BtnCaption());
    changeName_edit->setText(list_.changeName_edit);
    fillRunsGrid(TestData_Grid, list_.runs());
    updateRunButton();
}

void Tfram_quicksteplist::refresh()
{
    // Order matters: the box first under filling_, then the template list, which restores the
    // current row, then the panels that depend on that row, then the editor.
    filling_ = true;
    ShowHiddenTempChckBx->setChecked(list_.showHidden);
    filling_ = false;
    fillTemplates();
    showSelection();
    fillEditor();
}

void Tfram_quicksteplist::updateRunButton()
{
    // Run needs both the list's permission and a chosen template, and favourites also need
    // setFavoritesTaken. With no template chosen, Run, Rename, Delete and Favourites are all off.
    qStepsTest_btn->setEnabled(list_.canRunTest() && list_.selectedTemplate());
    RenameTemplate_Btn->setEnabled(list_.selectedTemplate() != nullptr);
    DeleteQST_Btn->setEnabled(list_.selectedTemplate() != nullptr);
    qst_fav_btn->setEnabled(favoritesTaken_ && list_.selectedTemplate() != nullptr);
}

void Tfram_quicksteplist::changeEvent(QEvent *event)
{
    // The base handling runs first. A style or font change refits the name box, and becoming
    // enabled checks the buttons again.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        fitNameEdit();
    if (event->type() == QEvent::EnabledChange && isEnabled())
        updateRunButton();
}

std::optional<int> Tfram_quicksteplist::showHeaderDialog(int testType)
{
    // runModal, when set, is passed on and used in place of the dialog's own modal run.
    return askTestHeader(st_, dialogs_, list_.dataModule(), clock_, this, testType, runModal);
}

void Tfram_quicksteplist::qStepsTest_btnClick()
{
    // A headerDialog set on the view is used in place of the real one; otherwise showHeaderDialog
    // is wrapped. The view redraws whether or not a run started.
    const QuickStepsList::HeaderDialog header =
        headerDialog ? headerDialog : QuickStepsList::HeaderDialog([this](int t) { return showHeaderDialog(t); });
    list_.qStepsTest_btnClick(header);
    refresh();
}

bool Tfram_quicksteplist::runTemplate(int testid)
{
    const QuickStepsList::HeaderDialog header =
        headerDialog ? headerDialog : QuickStepsList::HeaderDialog([this](int t) { return showHeaderDialog(t); });
    // An id of 0 or less never reaches the list and gives false, but the view is still redrawn.
    const bool started = testid > 0 && list_.qStepsTest_btnClick(header, testid);
    refresh();
    return started;
}

void Tfram_quicksteplist::DeleteQST_BtnClick()
{
    list_.DeleteQST_BtnClick();
    refresh();
}

// Stores the flag that updateRunButton needs to enable the favourites button.
void Tfram_quicksteplist::setFavoritesTaken(bool on)
{
    favoritesTaken_ = on;
    updateRunButton();
}

void Tfram_quicksteplist::UseExistingTemp_BttnClick()
{
    // With no template to pick, only an information message is shown and no dialog opens.
    if (list_.pickerTemplates().empty()) {
        dialogs_.information(QStringLiteral("There is no existing template."));
        return;
    }
    TLoadExistingTemplates dlg(list_, this);
    // picker_ points at the dialog only while it runs, because dlg is a local object that ends
    // when this method returns.
    picker_ = &dlg;
    dlg.FormShow();
    const int result = runModal ? runModal(dlg) : dlg.exec();
    picker_ = nullptr;
    // A cancel, or a chosen id of 0 or less, changes nothing. Otherwise Loadtest gets the id and
    // whether to copy it into a new template, and the editor is redrawn only if the load
    // succeeded.
    if (result != QDialog::Accepted || dlg.selectedtestID <= 0)
        return;
    if (list_.Loadtest(dlg.selectedtestID, dlg.BuildnewTemplate))
        fillEditor();
}

} // namespace kv
