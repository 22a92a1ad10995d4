/*
 * A dialog that lists the templates from QuickStepsList::pickerTemplates in a sortable, searchable
 * grid, with the current row's steps from stepsOf shown below it. FormShow resets selectedtestID,
 * BuildnewTemplate and Flagc, fills the grid and selects the first row. Flagc stays false while
 * rows are filled, so the cell-change signals fired meanwhile load no steps. Loading needs a
 * chosen template, and after acceptance selectedtestID and BuildnewTemplate hold its id and
 * whether it was used.
 */
#include "testdef/qstepspickerdialog.h"

#include "testdef/qstepsview.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

namespace {

const char *const templateColumns[5] = {"ID", "Tenplate Name", "Used ", "Date Created", "Created By"};

// Columns as wide as their cells and their header with the sort arrow, whichever column the user sorts by.
void fitColumnsWithSortArrow(QTableWidget *grid)
{
    // Sorting is switched off during the sweep so that moving the indicator to each column does
    // not re-sort the rows. Each column takes the larger of its content width and its header hint
    // measured with the arrow shown. The user's section and order, then the sorting state, are
    // restored.
    QHeaderView *head = grid->horizontalHeader();
    const bool sorting = grid->isSortingEnabled();
    grid->setSortingEnabled(false);
    const int section = head->sortIndicatorSection();
    const Qt::SortOrder order = head->sortIndicatorOrder();
    head->setSortIndicatorShown(true);
    grid->resizeColumnsToContents();
    for (int c = 0; c < grid->columnCount(); ++c) {
        head->setSortIndicator(c, Qt::AscendingOrder);
        grid->setColumnWidth(c, std::max(grid->columnWidth(c), head->sectionSizeHint(c)));
    }
    head->setSortIndicator(section, order);
    grid->setSortingEnabled(sorting);
}

} // namespace

TLoadExistingTemplates::TLoadExistingTemplates(QuickStepsList &list, QWidget *parent) : QDialog(parent), list_(list)
{
    setObjectName(QStringLiteral("LoadExistingTemplates"));
    setWindowTitle(QStringLiteral("Existing Templates"));
    resize(780, 560);
    // The five columns match templateColumns and the five cells FormShow writes.
    DBAdvGrid1 = new QTableWidget(0, 5, this);
    DBAdvGrid1->setObjectName(QStringLiteral("DBAdvGrid1"));
    QStringList headers;
    for (const char *h : templateColumns)
        headers << QLatin1String(h);
    DBAdvGrid1->setHorizontalHeaderLabels(headers);
    DBAdvGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBAdvGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBAdvGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBAdvGrid1->setSortingEnabled(true);
    DBAdvGrid1->verticalHeader()->setVisible(false);
    DBAdvGrid1->horizontalHeader()->setStretchLastSection(true);
    DBAdvGrid2 = new QTableWidget(this);
    DBAdvGrid2->setObjectName(QStringLiteral("DBAdvGrid2"));
    setupStepsGrid(DBAdvGrid2);

    auto *top = new QWidget;
    auto *tv = new QVBoxLayout(top);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->addWidget(new QLabel(QStringLiteral("Exiting  Step Test Template Grid")));
    auto *hint = new QLabel(QStringLiteral("Templates associated with data are highlighted in red.        Click column header in order "
                                           "to sort by desired field.          Use button bar in order to search all fields for "
                                           "a particular string.   "));
    hint->setWordWrap(true);
    tv->addWidget(hint);
    tv->addWidget(DBAdvGrid1, 1);
    // The search bar at the grid's foot: rows with the text in any field stay.
    auto *search = new QLineEdit;
    search->setObjectName(QStringLiteral("edt_search"));
    search->setPlaceholderText(QStringLiteral("Search"));
    search->setClearButtonEnabled(true);
    tv->addWidget(search);
    connect(search, &QLineEdit::textChanged, this, [this](const QString &text) {
        for (int r = 0; r < DBAdvGrid1->rowCount(); ++r) {
            // Blank text shows every row. Otherwise a row stays visible when any cell contains the
            // trimmed text, ignoring case. Rows are hidden, not removed, so their items and ids
            // stay in place.
            bool hit = text.trimmed().isEmpty();
            for (int c = 0; c < DBAdvGrid1->columnCount() && !hit; ++c)
                hit = DBAdvGrid1->item(r, c) && DBAdvGrid1->item(r, c)->text().contains(text.trimmed(), Qt::CaseInsensitive);
            DBAdvGrid1->setRowHidden(r, !hit);
        }
    });
    auto *bottom = new QWidget;
    auto *bv = new QVBoxLayout(bottom);
    bv->setContentsMargins(0, 0, 0, 0);
    bv->addWidget(new QLabel(QStringLiteral("Steps Grid")));
    bv->addWidget(new QLabel(QStringLiteral("Displaying steps for currently selected template.     ")));
    bv->addWidget(DBAdvGrid2, 1);
    auto *split = new QSplitter(Qt::Vertical);
    split->addWidget(top);
    split->addWidget(bottom);

    btn_Cancel = new QPushButton(QStringLiteral("&Cancel"));
    btn_Cancel->setObjectName(QStringLiteral("btn_Cancel"));
    btn_Usewzrd = new QPushButton(QStringLiteral("Load Selected Template "));
    btn_Usewzrd->setObjectName(QStringLiteral("btn_Usewzrd"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn_Usewzrd);
    buttons->addWidget(btn_Cancel);
    auto *v = new QVBoxLayout(this);
    v->addWidget(split, 1);
    v->addLayout(buttons);

    connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_Usewzrd, &QPushButton::clicked, this, [this] {
        // With no template chosen (id 0), the button does nothing.
        if (selectedtestID <= 0)
            return;
        // Cleared before accept, so selectRow ignores further cell changes until FormShow runs
        // again.
        Flagc = false;
        accept();
    });
    // Only the new row, the first argument of currentCellChanged, is used.
    connect(DBAdvGrid1, &QTableWidget::currentCellChanged, this, [this](int row) { selectRow(row); });
}

void TLoadExistingTemplates::FormShow()
{
    selectedtestID = 0;
    BuildnewTemplate = false;
    Flagc = false;
    templates_ = list_.pickerTemplates();
    // Filling with sorting on would move rows as each item is set, sending later setItem calls to
    // the wrong rows.
    DBAdvGrid1->setSortingEnabled(false);
    DBAdvGrid1->setRowCount(int(templates_.size()));
    for (int r = 0; r < int(templates_.size()); ++r) {
        const QuickStepsTemplate &t = templates_[size_t(r)];
        const QString cells[5] = {QString::number(t.testid), t.name, t.Used ? QStringLiteral("True") : QStringLiteral("False"),
                                  t.CreateDate.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), t.CreatedBy};
        // Used templates are red with white text, and the others are pale green.
        const QColor colour = t.Used ? QColor(255, 0, 0) : QColor(192, 220, 192);
        for (int c = 0; c < 5; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            if (c == 0)
                item->setData(Qt::DisplayRole, t.testid); // sorts as a number
            // Each cell carries the id, and selectRow reads it from column 0 whatever the sort
            // order.
            item->setData(Qt::UserRole, t.testid);
            item->setBackground(colour);
            if (t.Used)
                item->setForeground(Qt::white);
            DBAdvGrid1->setItem(r, c, item);
        }
    }
    fitColumnsWithSortArrow(DBAdvGrid1);
    DBAdvGrid1->sortByColumn(0, Qt::AscendingOrder);
    DBAdvGrid1->setSortingEnabled(true);
    // Set only now, so that only the selections made from here on load steps.
    Flagc = true;
    btn_Usewzrd->setEnabled(!templates_.empty());
    if (!templates_.empty()) {
        DBAdvGrid1->setCurrentCell(0, 0);
        // Called directly because setCurrentCell sends no signal when (0,0) was already current.
        selectRow(0);
    }
}

void TLoadExistingTemplates::selectRow(int row)
{
    // Ignored while Flagc is false, for rows outside the grid, or when column 0 has no item.
    if (!Flagc || row < 0 || row >= DBAdvGrid1->rowCount() || !DBAdvGrid1->item(row, 0))
        return;
    const int id = DBAdvGrid1->item(row, 0)->data(Qt::UserRole).toInt();
    if (id <= 0)
        return;
    selectedtestID = id;
    // Read from the "True" text FormShow wrote. A used template sets BuildnewTemplate and its
    // button offers only a new template built from it.
    const bool used = DBAdvGrid1->item(row, 2)->text() == QLatin1String("True");
    BuildnewTemplate = used;
    btn_Usewzrd->setText(used ? QStringLiteral("Build New Template Based on Selected Template")
                              : QStringLiteral("Edit or Build New Based Selected Template"));
    fillStepsGrid(DBAdvGrid2, list_.stepsOf(id));
}

} // namespace kv
