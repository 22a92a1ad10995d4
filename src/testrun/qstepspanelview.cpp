#include "testrun/qstepspanelview.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "widgets/gridrows.h"
#include "widgets/rowdrag.h"
#include "widgets/entryrefusal.h"
#include "widgets/smartmessage.h"
#include "widgets/timeedit.h"

namespace kv {

namespace {

// The longest text the engine writes in a status label.
const char *const widestLabel = "Single point data mode: one data point per step is collected; ";
const char *const labelCaptions[8] = {"Test Statues:", "Stem Number:", "Current Speed:", "Current Target Temperature:",
                                      "Wait for temperature:", "Data Mode:", "Next Step in: ", "PL Statues:"};

bool isCheckColumn(int c) { return c == qs_col_tempctrl || c == qs_col_wait || c == qs_col_pl; }

QPushButton *button(const char *name, const QString &text, const QString &hint = {})
{
    auto *b = new QPushButton(text);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    return b;
}

} // namespace

QuickStepsPanel::QuickStepsPanel(QuickStepsEngine &engine, SharedState &st, QWidget *parent)
    : QWidget(parent), engine_(engine), st_(st)
{
    setObjectName(QStringLiteral("QStepsRunPanel"));
    Exe_StepList_Grid = new QTableWidget(0, qs_run_columns, this);
    Exe_StepList_Grid->setObjectName(QStringLiteral("Exe_StepList_Grid"));
    Exe_StepList_Grid->setHorizontalHeaderLabels(qsRunHeaders());
    // The step numbers at the left are the drag handles; column 0 is theirs.
    Exe_StepList_Grid->setColumnHidden(0, true);
    makeRowsDraggable(Exe_StepList_Grid, [this](int from, int to) {
        if (!engine_.runList().moveRow(from, to))
            refresh();
    });
    Exe_StepList_Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Exe_StepList_Grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    Exe_StepList_Grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                       QAbstractItemView::AnyKeyPressed);
    Exe_StepList_Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    cells_ = new TimeCellDelegate(Exe_StepList_Grid);
    cells_->setColumnMask(qs_col_hold, QStringLiteral("99:99:99"));
    cells_->setColumnMask(qs_col_interval, QStringLiteral("99:99"));
    Exe_StepList_Grid->setItemDelegate(cells_);
    notes_ = new SmartMessage(Exe_StepList_Grid, TimerSource::system());

    ChangeTemplate_TgleBtn = button("ChangeTemplate_TgleBtn", QString::fromLatin1(edit_template_caption));
    ChangeTemplate_TgleBtn->setCheckable(true);
    AddStep_Bttn = button("AddStep_Bttn", QStringLiteral("Add Step"), QStringLiteral("Add new step to the bottom of the grid."));
    InsertStep_Bttn = button("InsertStep_Bttn", QStringLiteral("Insert Step"), QStringLiteral("Insert new step below highlighted step."));
    DeleteStep_Bttn = button("DeleteStep_Bttn", QStringLiteral("Delete Step"), QStringLiteral("Delete highlighted step."));
    AdvGlowButton1 = button("AdvGlowButton1", QStringLiteral("Skip Current Step"));

    // The buttons in a block of two columns beside the step list, which is taller than three buttons.
    auto *buttons = new QGridLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    int at = 0;
    for (QPushButton *b : {ChangeTemplate_TgleBtn, AddStep_Bttn, InsertStep_Bttn, DeleteStep_Bttn, AdvGlowButton1}) {
        buttons->addWidget(b, at / 2, at % 2);
        ++at;
    }
    buttons->setRowStretch(3, 1);

    // The engine's texts run long ("Single point data mode: ..."): in as many columns as they fit whole,
    // and wrapped rather than cut where even two columns are too narrow (see placeLabels).
    labels_ = new QGridLayout;
    labels_->setContentsMargins(0, 0, 0, 0);
    labels_->setVerticalSpacing(0);
    for (int i = 0; i < 8; ++i) {
        QLabel *l = new QLabel(QString::fromLatin1(labelCaptions[i]));
        l->setObjectName(i == 0 ? QStringLiteral("Test_Statues_lbl") : QStringLiteral("Test_Statues_lbl%1").arg(i));
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        Test_Statues_lbl[size_t(i)] = l;
    }

    // The buttons beside the step list where the panel is wide enough, above it where it is not.
    auto *steps = steps_ = new QBoxLayout(QBoxLayout::LeftToRight);
    steps->setContentsMargins(0, 0, 0, 0);
    buttons_ = buttons;
    steps->addLayout(buttons);
    steps->addWidget(Exe_StepList_Grid, 1);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(3);
    v->addLayout(labels_);
    v->addLayout(steps, 1);
    placeLabels(std::numeric_limits<int>::max());
    keepRowsInView();
    // A new style reaches the grid's scroll bar after the panel: the room for it is measured again then.
    Exe_StepList_Grid->horizontalScrollBar()->installEventFilter(this);

    QuickStepsRunList &list = engine_.runList();
    connect(ChangeTemplate_TgleBtn, &QPushButton::clicked, this, [&list] { list.toggleLock(); });
    connect(AddStep_Bttn, &QPushButton::clicked, this, [this, &list] {
        if (const int r = list.addStep())
            selectRow(r);
    });
    connect(InsertStep_Bttn, &QPushButton::clicked, this, [this, &list] {
        if (const int r = list.insertStep(selectedRows().first))
            selectRow(r);
    });
    connect(DeleteStep_Bttn, &QPushButton::clicked, this, [this, &list] {
        const auto [first, last] = selectedRows();
        if (first > 0)
            list.deleteSteps(first, last);
    });
    connect(AdvGlowButton1, &QPushButton::clicked, this, [&list] { list.skipStep(); });
    connect(Exe_StepList_Grid, &QTableWidget::itemChanged, this, &QuickStepsPanel::cellChanged);
    // The list and the labels change inside the grid's own signals and at every tick: the panel is drawn
    // again once control is back in the event loop.
    const auto later = [this] {
        if (pending_)
            return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] { refresh(); });
    };
    list.changed = later;
    engine_.labelsChanged = later;
    refresh();
}

QuickStepsPanel::~QuickStepsPanel()
{
    // The engine outlives the view.
    engine_.runList().changed = nullptr;
    engine_.labelsChanged = nullptr;
}

std::pair<int, int> QuickStepsPanel::selectedRows() const
{
    int first = 0, last = 0;
    for (const QModelIndex &i : Exe_StepList_Grid->selectionModel()->selectedRows()) {
        const int r = i.row() + 1;
        first = first == 0 ? r : std::min(first, r);
        last = std::max(last, r);
    }
    return {first, last};
}

void QuickStepsPanel::selectRow(int r)
{
    if (r >= 1 && r <= Exe_StepList_Grid->rowCount())
        Exe_StepList_Grid->selectRow(r - 1);
}

void QuickStepsPanel::syncRow(int r)
{
    const QuickStepsRunList &list = engine_.runList();
    QTableWidget *g = Exe_StepList_Grid;
    const auto state = list.rowState(r);
    GridCell cell;
    cell.background = state == QuickStepsRunList::RowState::Finished  ? QVariant(QBrush(QColor(128, 128, 128)))
                      : state == QuickStepsRunList::RowState::Running ? QVariant(QBrush(QColor(255, 0, 0)))
                                                                      : QVariant();
    cell.foreground = cell.background.isValid() ? QVariant(QBrush(Qt::white)) : QVariant();
    const QModelIndex open = cells_->editing();
    for (int c = 0; c < qs_run_columns; ++c) {
        const bool editable = list.cellEditable(r, c);
        cell.flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        cell.checked.reset();
        if (isCheckColumn(c)) {
            cell.checked = list.cellText(r, c) == QLatin1String("True");
            if (editable)
                cell.flags |= Qt::ItemIsUserCheckable;
        } else {
            cell.text = c == 0 ? QString::number(r) : list.cellText(r, c);
            if (editable && c != qs_col_mode)
                cell.flags |= Qt::ItemIsEditable;
        }
        showGridCell(g, r - 1, c, cell, open);
    }
    // The data mode is chosen from its list while the step can still change; the list stays while it does.
    static const QStringList modes = [] {
        QStringList l;
        for (const char *m : qsRunDataModes)
            l << QLatin1String(m);
        return l;
    }();
    showChoiceCell(g, r - 1, qs_col_mode, modes, list.row(r).datamode, list.cellEditable(r, qs_col_mode), [this](int row, int index) {
        QString why;
        if (!engine_.runList().setDataMode(row + 1, index, &why))
            refused(why);
    });
}

void QuickStepsPanel::refused(const QString &why)
{
    if (!why.isEmpty())
        refuseEntry(*notes_, why);
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void QuickStepsPanel::refresh()
{
    pending_ = false;
    const QuickStepsRunList &list = engine_.runList();
    // Only what changed is drawn again: an open cell, the data-mode lists and the selection stay.
    filling_ = true;
    if (Exe_StepList_Grid->rowCount() != list.rowCount())
        Exe_StepList_Grid->setRowCount(list.rowCount());
    for (int r = 1; r <= list.rowCount(); ++r)
        syncRow(r);
    filling_ = false;

    ChangeTemplate_TgleBtn->setEnabled(list.toggleEnabled());
    ChangeTemplate_TgleBtn->setChecked(list.unlocked());
    ChangeTemplate_TgleBtn->setText(list.toggleCaption());
    for (QPushButton *b : {AddStep_Bttn, InsertStep_Bttn, DeleteStep_Bttn})
        b->setEnabled(list.stepButtonsEnabled());
    AdvGlowButton1->setEnabled(list.toggleEnabled() && st_.test_running);
    const QuickStepsLabels &texts = engine_.labels();
    bool any = false;
    for (const QString &t : texts)
        any = any || !t.isEmpty();
    for (int i = 0; i < 8; ++i) {
        const QString text = any ? texts[size_t(i)] : QString::fromLatin1(labelCaptions[i]);
        if (Test_Statues_lbl[size_t(i)]->text() != text)
            Test_Statues_lbl[size_t(i)]->setText(text);
    }
}

void QuickStepsPanel::placeLabels(int width)
{
    // Three columns where the longest text the engine writes fits one, else two.
    const int gap = std::max(0, labels_->horizontalSpacing());
    const int widest = Test_Statues_lbl[0]->fontMetrics().horizontalAdvance(QString::fromLatin1(widestLabel));
    const int columns = width >= 3 * widest + 2 * gap ? 3 : 2;
    if (columns == labelColumns_)
        return;
    labelColumns_ = columns;
    for (QLabel *l : Test_Statues_lbl)
        labels_->removeWidget(l);
    for (int c = 0; c < 3; ++c)
        labels_->setColumnStretch(c, c < columns ? 1 : 0);
    // Down each column, as the captions are numbered.
    const int rows = (8 + columns - 1) / columns;
    for (int i = 0; i < 8; ++i)
        labels_->addWidget(Test_Statues_lbl[size_t(i)], i % rows, i / rows);
}

void QuickStepsPanel::keepRowsInView()
{
    QTableWidget *g = Exe_StepList_Grid;
    // Rows as tall as the text needs (the style's default wastes height the graph above needs).
    g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 8);
    g->setMinimumHeight(heightForRows(g, shownSteps));
    minHeight_ = -1;
    updateGeometry();
}

QSize QuickStepsPanel::minimumSizeHint() const
{
    // Wrapped labels and the button rows need more height as the panel narrows; the splitter holding the
    // panel asks only this.
    QSize s = QWidget::minimumSizeHint();
    if (layout() && width() > 0)
        s.setHeight(std::max(s.height(), layout()->minimumHeightForWidth(width())));
    return s;
}

void QuickStepsPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() == event->oldSize().width())
        return;
    placeLabels(event->size().width());
    placeButtons(event->size().width());
    followMinimum();
}

void QuickStepsPanel::placeButtons(int width)
{
    const int beside = buttons_->sizeHint().width() + std::max(0, steps_->spacing()) + minGridBesideButtons;
    const auto direction = width >= beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (steps_->direction() != direction)
        steps_->setDirection(direction);
}

bool QuickStepsPanel::event(QEvent *event)
{
    const bool done = QWidget::event(event);
    // A label's new text may wrap to more lines.
    if (event->type() == QEvent::LayoutRequest)
        followMinimum();
    return done;
}

void QuickStepsPanel::followMinimum()
{
    const int needs = minimumSizeHint().height();
    if (needs != minHeight_) {
        minHeight_ = needs;
        updateGeometry();
    }
}

void QuickStepsPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        labelColumns_ = 0;
        placeLabels(width() > 0 ? width() : std::numeric_limits<int>::max());
        keepRowsInView();
    }
}

bool QuickStepsPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Exe_StepList_Grid->horizontalScrollBar() &&
        (event->type() == QEvent::StyleChange || event->type() == QEvent::Polish))
        keepRowsInView();
    return QWidget::eventFilter(watched, event);
}

void QuickStepsPanel::cellChanged(QTableWidgetItem *item)
{
    if (filling_)
        return;
    const int r = item->row() + 1, c = item->column();
    QuickStepsRunList &list = engine_.runList();
    QString why;
    const bool done = isCheckColumn(c) ? list.setCheck(r, c, item->checkState() == Qt::Checked, &why)
                                       : list.editCell(r, c, item->text(), st_.geometry.src, &why);
    // The row at once: a cell whose editor Tab opens next starts from what the rules made of it.
    filling_ = true;
    syncRow(r);
    filling_ = false;
    // A refused entry says why and shows the step as it is.
    if (!done)
        refused(why);
}

} // namespace kv
