/*
 * Builds and drives the Quick Test list view: a wrapping tool bar, the template cards, the speeds
 * grid of the chosen card and the runs grid below, all filled from QuickTestList. User actions go
 * to QuickTestList first. Then refresh() rebuilds the cards and calls showSelection(), which
 * refills the speeds, runs and captions. The filling_ flag keeps that rebuild from re-entering
 * selectCard. Two helper objects are parented to the widget they serve: one sets the runs grid's
 * pointer and hint, and one calls a callback every 500 ms while a view is shown, keeping Run Test
 * current.
 */
#include "testdef/qtestlistview.h"

#include "testdef/testheaderdialog.h"
#include "widgets/flowlayout.h"

#include <QEvent>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// Card items shown only with "Show More/Less Parameters" down.
bool moreItem(int i) { return i == 0 || i == 2 || i == 4 || i == 5 || i == 6 || i == 9 || i == 10 || i == 11 || i == 12 || i == 14; }

// Headers of the runs grid in column order. The last one is the tick column that fillRunsGrid
// fills and that deleteColumn (14) points at, so the array and the constant must change together.
const char *const runColumns[15] = {"VKT S/N", "Test #", "DataID", "Product", "Customer", "Location", "Fluid", "Bath",
                                    "Geometry", "Trq.Mult.", "Created By", "Created On", "Test Type", "Test Temp. ID",
                                    "Delete Data"};
constexpr int deleteColumn = 14;

// Makes a text-only tool button parented to bar, so the bar's widget tree owns and deletes it. An
// empty hint leaves the button without a tooltip text.
QToolButton *toolButton(QWidget *bar, const char *name, const QString &text, const QString &hint)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

} // namespace

// Rebuilds every row from runs. The row count becomes runs.size(), the text cells go into the
// columns before the last, and the last column always gets a fresh unchecked tick. With the 15
// columns of runColumns, the 14 texts fill columns 0..13 and the tick lands in column 14. A grid
// with fewer columns drops the trailing texts, because the loop stops at the tick column.
void fillRunsGrid(QTableWidget *grid, const std::vector<TestHeaderRow> &runs)
{
    const int tickColumn = grid->columnCount() - 1;
    grid->setRowCount(int(runs.size()));
    for (int r = 0; r < int(runs.size()); ++r) {
        const TestHeaderRow &h = runs[size_t(r)];
        // The bath cell is blank when bht holds no value; otherwise it has one decimal (25 gives
        // "25.0"). The date is day-first with seconds.
        const QString cells[14] = {h.ser_num,
                                   h.test_num,
                                   QString::number(h.DataID),
                                   h.product,
                                   h.customer,
                                   h.location,
                                   h.fluid,
                                   h.bht ? QString::number(*h.bht, 'f', 1) : QString(),
                                   h.geometry,
                                   QString::number(h.tqmult, 'f', 1),
                                   h.CreatedBy,
                                   h.CreateDate.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                                   QString::number(h.testtype),
                                   QString::number(h.TestId)};
        for (int c = 0; c < 14 && c < tickColumn; ++c)
            grid->setItem(r, c, new QTableWidgetItem(cells[c]));
        // The tick is enabled and checkable but neither selectable nor editable, so a click only
        // toggles it. DeleteData_BtnClick later reads its check state.
        auto *tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        tick->setCheckState(Qt::Unchecked);
        grid->setItem(r, tickColumn, tick);
    }
    // Widths are fitted once, after every row has its cells.
    grid->resizeColumnsToContents();
}

namespace {

// The pointer over a runs grid: the hand and the double-click hint over the rows' indicator column.
class RunsGridPointer final : public QObject {
public:
    // Parented to the grid, so it is deleted with it. st_ is a reference, so the SharedState must
    // outlive the grid.
    RunsGridPointer(QTableWidget *grid, const SharedState &st) : QObject(grid), grid_(grid), st_(st) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only pointer moves look at the grid (other events come while it is being taken down too).
        if (event->type() != QEvent::MouseMove)
            return QObject::eventFilter(watched, event);
        QHeaderView *indicator = grid_->verticalHeader();
        if (watched == indicator || watched == grid_->viewport()) {
            // The hand appears only over the row indicator, and only while drgflag is set. Over
            // the cells, or with drgflag clear, the pointer is the arrow.
            const bool hand = st_.drgflag && watched == indicator;
            const QString hint = hand ? QStringLiteral("Double click to view selected data.")
                                      : QStringLiteral("Data associated with selected template.");
            indicator->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
            // Both tooltips get the same text, so the hint matches wherever the pointer rests.
            grid_->setToolTip(hint);
            indicator->setToolTip(hint);
        }
        // Returning the base result lets the move go on to the watched widget as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    QTableWidget *grid_;
    const SharedState &st_;
};

// Runs update on a timer while the view it watches is shown.
class WhileShown final : public QObject {
public:
    // Parented to view, so it lives and dies with it and needs no other owner.
    WhileShown(QWidget *view, std::function<void()> update) : QObject(view), update_(std::move(update))
    {
        timer_.setInterval(500);
        // The lambda's context is this, so no tick reaches update_ after the object is destroyed.
        connect(&timer_, &QTimer::timeout, this, [this] { update_(); });
        view->installEventFilter(this);
        // An already visible view sends no Show event, so the timer starts here. In that case
        // update_ first runs at the first tick, 500 ms later.
        if (view->isVisible())
            timer_.start();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // On Show, the update runs at once instead of waiting 500 ms for the first tick.
        if (event->type() == QEvent::Show) {
            update_();
            timer_.start();
        } else if (event->type() == QEvent::Hide) {
            // Stopping on Hide keeps update_ from running while the view is hidden.
            timer_.stop();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> update_;
    QTimer timer_;
};

} // namespace

void makeRunsGridShowRuns(QTableWidget *grid, const SharedState &st, std::function<void(int row)> show)
{
    grid->setToolTip(QStringLiteral("Data associated with selected template."));
    grid->verticalHeader()->setVisible(true);
    // A double-click on a cell and a double-click on the row's header section both pass the same
    // row index to show. The column is ignored.
    QObject::connect(grid, &QTableWidget::cellDoubleClicked, grid, [show](int row, int) { show(row); });
    QObject::connect(grid->verticalHeader(), &QHeaderView::sectionDoubleClicked, grid, [show](int row) { show(row); });
    // One filter serves both the row header and the viewport. It is parented to the grid.
    auto *pointer = new RunsGridPointer(grid, st);
    for (QWidget *w : {static_cast<QWidget *>(grid->verticalHeader()), grid->viewport()}) {
        // Mouse tracking makes MouseMove arrive with no button held, which the filter needs to set
        // the cursor as the pointer moves.
        w->setMouseTracking(true);
        w->installEventFilter(pointer);
    }
}

// The object is not kept anywhere: its parent, view, owns it.
void followWhileShown(QWidget *view, std::function<void()> update) { new WhileShown(view, std::move(update)); }

// Builds the widgets top to bottom, connects them, and ends with refresh() so the cards show what
// list holds from the start. list, st, dialogs and clock are held by reference and must outlive
// the view.
Tfram_testlist::Tfram_testlist(QuickTestList &list, SharedState &st, Dialogs &dialogs, const Clock &clock, QWidget *parent)
    : QWidget(parent), list_(list), st_(st), dialogs_(dialogs), clock_(clock)
{
    setObjectName(QStringLiteral("fram_testlist1"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    // "Quick Test Actions": its commands side by side where the view is wide enough and on further rows
    // where it is not, so that none is cut off or hidden in a narrow window.
    qt_tlbr = new QWidget(this);
    qt_tlbr->setObjectName(QStringLiteral("qt_tlbr"));
    qt_tlbr->setToolTip(QStringLiteral("Quick Test Actions"));
    auto *group1 = new QLabel(QStringLiteral("Template Management  "), qt_tlbr);
    group1->setObjectName(QStringLiteral("lbl_tmplmgmt"));
    ShowHiddenTestChckBx = new QCheckBox(QStringLiteral("Show Hidden Template"), qt_tlbr);
    ShowHiddenTestChckBx->setObjectName(QStringLiteral("ShowHiddenTestChckBx"));
    qt_Delete = toolButton(qt_tlbr, "qt_Delete", QStringLiteral("Delete Selected Test Template"), {});
    qt_btn2 = toolButton(qt_tlbr, "qt_btn2", QStringLiteral("More/Less"), QStringLiteral("Show More/Less Parameters"));
    qt_btn2->setCheckable(true);
    // The run group stays together: its caption never ends a row without its buttons.
    auto *runGroup = new QWidget(qt_tlbr);
    auto *rh = new QHBoxLayout(runGroup);
    rh->setContentsMargins(0, 0, 0, 0);
    rh->setSpacing(2);
    auto *group2 = new QLabel(QStringLiteral(" Run/Close/Fav. "), runGroup);
    group2->setObjectName(QStringLiteral("lbl_runclosefav"));
    rh->addWidget(group2);
    qt_btn1 = toolButton(runGroup, "qt_btn1", QStringLiteral("Run Test"), QStringLiteral("Run Test"));
    qt_btn4 = toolButton(runGroup, "qt_btn4", QStringLiteral("Close"), QStringLiteral("Close Test Window"));
    qt_btn3 = toolButton(runGroup, "qt_btn3", QStringLiteral("Favorite"), QStringLiteral("Add Test to Favorites"));
    for (QToolButton *b : {qt_btn1, qt_btn4, qt_btn3})
        rh->addWidget(b);
    // FlowLayout places the entries left to right and moves whatever does not fit onto a further
    // row. The run group goes in as one widget, so its caption and three buttons move together.
    auto *bar = new FlowLayout(qt_tlbr);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(group1, 0);
    bar->addWidget(ShowHiddenTestChckBx, 0);
    bar->addWidget(qt_Delete, 0);
    bar->addWidget(qt_btn2, 0);
    bar->addWidget(runGroup, 12);
    v->addWidget(qt_tlbr);

    // A vertical splitter: cards and speeds side by side on top, and the runs grid with its delete
    // button below.
    auto *split = new QSplitter(Qt::Vertical, this);
    auto *top = new QSplitter(Qt::Horizontal, split);
    dbcrd_testlist = new QListWidget(top);
    dbcrd_testlist->setObjectName(QStringLiteral("dbcrd_testlist"));
    dbcrd_testlist->setToolTip(QStringLiteral("Quick Test Parameters"));
    dbcrd_testlist->setFlow(QListView::LeftToRight);
    dbcrd_testlist->setWrapping(true);
    dbcrd_testlist->setResizeMode(QListView::Adjust);
    // This 6-pixel spacing is the 2 * 6 in the minimum width below. With a 16-pixel scroll bar and
    // a 1-pixel frame, that width is 250 + 12 + 16 + 2 = 280.
    dbcrd_testlist->setSpacing(6);
    // Long values ("Data Collection Mode: Data Interval Between Speeds") wrap inside the card.
    dbcrd_testlist->setWordWrap(true);
    dbcrd_testlist->setTextElideMode(Qt::ElideNone);
    // Room for a whole card beside the speeds, which give up width (and scroll) in a narrow window.
    dbcrd_testlist->setMinimumWidth(cardWidth + 2 * 6 + dbcrd_testlist->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                                    2 * dbcrd_testlist->frameWidth());
    dbcrd_testlist->setSelectionMode(QAbstractItemView::SingleSelection);
    // Three read-only columns filled by fillSpeeds. Whole rows are selected, so setRunningRow can
    // mark one step.
    spdsgrid_testlist = new QTableWidget(0, 3, top);
    spdsgrid_testlist->setObjectName(QStringLiteral("spdsgrid_testlist"));
    spdsgrid_testlist->setHorizontalHeaderLabels({QStringLiteral("RPM"), QStringLiteral("Ramp Time"), QStringLiteral("Shear Rate")});
    spdsgrid_testlist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    spdsgrid_testlist->setSelectionBehavior(QAbstractItemView::SelectRows);
    spdsgrid_testlist->setSelectionMode(QAbstractItemView::SingleSelection);
    QFont hf = spdsgrid_testlist->horizontalHeader()->font();
    hf.setBold(true);
    spdsgrid_testlist->horizontalHeader()->setFont(hf);
    // Three 82-pixel columns take 246 pixels, inside the 100..300 width range set next.
    for (int c = 0; c < 3; ++c)
        spdsgrid_testlist->setColumnWidth(c, 82);
    spdsgrid_testlist->setMinimumWidth(100);
    spdsgrid_testlist->setMaximumWidth(300);
    top->addWidget(dbcrd_testlist);
    top->addWidget(spdsgrid_testlist);
    // Only the card list takes extra width. The speeds grid keeps its size, and neither pane can
    // be collapsed to nothing.
    top->setStretchFactor(0, 1);
    top->setStretchFactor(1, 0);
    top->setChildrenCollapsible(false);
    // The speeds their full 300 pixels wherever the window has the room.
    top->setSizes({3 * cardWidth, 300});

    auto *bottom = new QWidget(split);
    auto *bv = new QVBoxLayout(bottom);
    bv->setContentsMargins(0, 0, 0, 0);
    Label24 = new QLabel(QStringLiteral("Data associated with selected template:"), bottom);
    Label24->setObjectName(QStringLiteral("Label24"));
    bv->addWidget(Label24);
    // One column per runColumns entry, so fillRunsGrid's tick column is 14, the same as
    // deleteColumn.
    TestData_Grid = new QTableWidget(0, 15, bottom);
    TestData_Grid->setObjectName(QStringLiteral("TestData_Grid"));
    QStringList headers;
    for (const char *c : runColumns)
        headers << QLatin1String(c);
    TestData_Grid->setHorizontalHeaderLabels(headers);
    TestData_Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TestData_Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    TestData_Grid->setToolTip(QStringLiteral("Data associated with selected template."));
    bv->addWidget(TestData_Grid, 1);
    DeleteData_Btn = new QPushButton(QStringLiteral("Delete Test Data"), bottom);
    DeleteData_Btn->setObjectName(QStringLiteral("DeleteData_Btn"));
    auto *bh = new QHBoxLayout;
    bh->addWidget(DeleteData_Btn);
    bh->addStretch(1);
    bv->addLayout(bh);
    split->addWidget(top);
    split->addWidget(bottom);
    // Extra height is shared 3 to 2 between the cards/speeds pane and the runs pane.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    v->addWidget(split, 1);

    // clear(), adding items and setCurrentRow inside fillCards all emit currentRowChanged.
    // filling_ drops those signals, so only a change of card made outside the rebuild reaches
    // selectCard.
    connect(dbcrd_testlist, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_)
            selectCard(row);
    });
    // A double-click runs the test only while no run is in progress. The Run Test button itself
    // follows updateRunButton.
    connect(dbcrd_testlist, &QListWidget::itemDoubleClicked, this, [this] {
        if (!st_.test_running)
            qt_btn1Click();
    });
    connect(qt_btn1, &QToolButton::clicked, this, &Tfram_testlist::qt_btn1Click);
    connect(qt_Delete, &QToolButton::clicked, this, &Tfram_testlist::qt_DeleteClick);
    qt_btn3->setProperty("tag", 1);
    // Toggling More/Less only rebuilds the card texts. The selection, speeds and runs stay as they
    // are.
    connect(qt_btn2, &QToolButton::toggled, this, [this] { fillCards(); });
    // The list drops its test data first, so the refresh shows the view emptied before it hides
    // and emits closed.
    connect(qt_btn4, &QToolButton::clicked, this, [this] {
        list_.CloseTestData();
        refresh();
        hide();
        emit closed();
    });
    // The choice is stored in st_ before listing, because the listing reads it. When listTemplates
    // is set, it does the listing and any refresh. Otherwise the cards are filled again with the
    // name filter last used.
    connect(ShowHiddenTestChckBx, &QCheckBox::toggled, this, [this](bool on) {
        st_.ShowHiddenQTest = on;
        if (listTemplates) {
            listTemplates();
            return;
        }
        list_.FillTestCards(list_.nameFilter());
        refresh();
    });
    connect(DeleteData_Btn, &QPushButton::clicked, this, &Tfram_testlist::DeleteData_BtnClick);
    // A double-click on a run row opens that run through the list, by the grid's row index.
    makeRunsGridShowRuns(TestData_Grid, st_, [this](int row) { list_.showRun(row); });
    // Run Test is recomputed every 500 ms while the view is shown, because its conditions change
    // outside the view.
    followWhileShown(this, [this] { updateRunButton(); });
    refresh();
}

// The first line is the template name, followed by one "caption: value" line per item of
// templateCardItems. With More/Less up, the ten items moreItem marks are left out, so 11 of the 21
// items show. With it down, all 21 show.
QString Tfram_testlist::cardText(const QuickTestTemplate &t) const
{
    QStringList lines;
    lines << t.name;
    const bool more = qt_btn2->isChecked();
    for (int i = 0; i < int(std::size(templateCardItems)); ++i)
        if (more || !moreItem(i))
            lines << QStringLiteral("%1: %2").arg(QLatin1String(templateCardItems[i].caption), templateCardValue(t, i));
    return lines.join(QLatin1Char('\n'));
}

void Tfram_testlist::fillCards()
{
    // Set before clear() so the rebuild's currentRowChanged signals are ignored. It is reset only
    // after the current row is restored.
    filling_ = true;
    dbcrd_testlist->clear();
    const QFontMetrics fm(dbcrd_testlist->font());
    for (const QuickTestTemplate &t : list_.cards()) {
        const QString text = cardText(t);
        auto *item = new QListWidgetItem(text, dbcrd_testlist);
        // As high as the text wrapped in the card (less a margin the item's drawing keeps at each side).
        const QRect wrapped = fm.boundingRect(QRect(0, 0, cardWidth - 2 * cardTextMargin, 100000), Qt::TextWordWrap, text);
        // The text wraps in 250 - 2 * 8 = 234 pixels. The 100000 height lets it take as many lines
        // as it needs, and 12 pixels are added to the wrapped height.
        item->setSizeHint(QSize(cardWidth, wrapped.height() + 12));
        QFont f = dbcrd_testlist->font();
        item->setFont(f);
        // The template's testid is kept on the item under Qt::UserRole.
        item->setData(Qt::UserRole, t.testid);
    }
    // Restores the list's selection. This emits currentRowChanged, which filling_ still drops.
    dbcrd_testlist->setCurrentRow(list_.selectedIndex());
    filling_ = false;
}

void Tfram_testlist::fillSpeeds()
{
    // One row per speed of the chosen template. Speed and shear rate have two decimals (600 gives
    // "600.00"), and the ramp time is a whole number. An empty speed list leaves zero rows.
    const auto &speeds = list_.speeds();
    spdsgrid_testlist->setRowCount(int(speeds.size()));
    for (int r = 0; r < int(speeds.size()); ++r) {
        const QuickTestSpeed &s = speeds[size_t(r)];
        const QString cells[3] = {QString::number(s.speed, 'f', 2), QString::number(s.spdint), QString::number(s.srate, 'f', 2)};
        for (int c = 0; c < 3; ++c)
            spdsgrid_testlist->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

void Tfram_testlist::fillRuns() { fillRunsGrid(TestData_Grid, list_.runs()); }

void Tfram_testlist::refresh()
{
    // Cards come first, so the restored current row is in place before showSelection fills the
    // speeds, runs and captions.
    fillCards();
    showSelection();
}

void Tfram_testlist::showSelection()
{
    // Every caption and enabled state here comes from the list, which holds the current choice.
    // The favorites button also needs setFavoritesTaken(true).
    fillSpeeds();
    fillRuns();
    Label24->setText(list_.Label24());
    qt_Delete->setText(list_.qt_DeleteCaption());
    qt_Delete->setEnabled(list_.qt_DeleteEnabled());
    qt_btn3->setEnabled(favoritesTaken_ && list_.selectedTemplate());
    updateRunButton();
}

void Tfram_testlist::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Run Test is recomputed only when the view becomes enabled. Disabling changes nothing here.
    if (event->type() == QEvent::EnabledChange && isEnabled())
        updateRunButton();
}

// Both conditions must hold: the list must allow a run and a template must be chosen.
void Tfram_testlist::updateRunButton() { qt_btn1->setEnabled(list_.canRunTest() && list_.selectedTemplate()); }

void Tfram_testlist::selectCard(int index)
{
    // The list records the choice. The view then shows that card's speeds and runs without
    // rebuilding the cards.
    list_.selectCard(index);
    showSelection();
}

void Tfram_testlist::setRunningRow(int row)
{
    // row is 1-based, so row 1 selects grid row 0. A row of 0, a negative row or a row past the
    // last is ignored.
    if (row >= 1 && row <= spdsgrid_testlist->rowCount())
        spdsgrid_testlist->selectRow(row - 1);
}

std::optional<int> Tfram_testlist::showHeaderDialog(int testType)
{
    // This is the default dialog. runModal is passed through as it stands, so a caller can set how
    // the dialog is run.
    return askTestHeader(st_, dialogs_, list_.dataModule(), clock_, this, testType, runModal);
}

void Tfram_testlist::qt_btn1Click()
{
    // An injected headerDialog is used when set; otherwise the default one on this view.
    const QuickTestList::HeaderDialog header =
        headerDialog ? headerDialog : QuickTestList::HeaderDialog([this](int t) { return showHeaderDialog(t); });
    // On a true result the same card is selected again, so the list reloads its runs, which now
    // include the new run.
    if (list_.qt_btn1Click(header, 1))
        list_.selectCard(list_.selectedIndex()); // the new run is listed
    refresh();
}

void Tfram_testlist::qt_DeleteClick()
{
    // The list decides whether the chosen template is unhidden, hidden or deleted.
    list_.qt_DeleteClick();
    refresh();
    // An unhide unticks the box, whose handler lists again.
    ShowHiddenTestChckBx->setChecked(st_.ShowHiddenQTest);
}

void Tfram_testlist::setFavoritesTaken(bool on)
{
    // The flag is stored so showSelection applies the same rule at every later change of card.
    favoritesTaken_ = on;
    qt_btn3->setEnabled(favoritesTaken_ && list_.selectedTemplate());
}

void Tfram_testlist::DeleteData_BtnClick()
{
    // Collects the indices of ticked rows in ascending order, skipping rows without an item in the
    // tick column. With rows 0 and 2 ticked, {0, 2} is passed.
    std::vector<int> rows;
    for (int r = 0; r < TestData_Grid->rowCount(); ++r)
        if (QTableWidgetItem *i = TestData_Grid->item(r, deleteColumn); i && i->checkState() == Qt::Checked)
            rows.push_back(r);
    list_.DeleteData_BtnClick(rows);
    // The refresh rebuilds the runs grid from the list, so deleted rows go and every tick starts
    // unchecked again.
    refresh();
}

} // namespace kv
