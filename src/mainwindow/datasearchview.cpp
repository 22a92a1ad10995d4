/*
 * Builds the search result view, a tool bar with the delete and close buttons above a table bound
 * to the search's grid model, and keeps the table's column widths fitted to its viewport. The
 * buttons and a double-click pass straight to the search object, and an edit refused by the model
 * is reported through the dialogs. fitColumns runs after every model reset, on show and on resize,
 * so the widths follow both the data and the window. It first sizes every column to its content,
 * then takes width back only while the columns together are wider than the viewport.
 */
#include "mainwindow/datasearchview.h"

#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kv {

Tfram_datatree::Tfram_datatree(StoredRunSearch &search, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent), search_(search), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("Tfram_datatree"));
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);

    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("SearchResultBar"));
    bar->addWidget(new QLabel(QStringLiteral("Search Result"), bar));
    close_btn = new QToolButton(bar);
    close_btn->setObjectName(QStringLiteral("close_btn"));
    close_btn->setText(QStringLiteral("X"));
    close_btn->setToolTip(QStringLiteral("Close Window"));
    deldata_btn = new QToolButton(bar);
    deldata_btn->setObjectName(QStringLiteral("deldata_btn"));
    deldata_btn->setText(QStringLiteral("Delete Data"));
    bar->addWidget(deldata_btn);
    auto *spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    bar->addWidget(close_btn);
    top->addWidget(bar);

    DBAdvGrid1 = new QTableView(this);
    DBAdvGrid1->setObjectName(QStringLiteral("DBAdvGrid1"));
    DBAdvGrid1->setModel(&search_.grid());
    DBAdvGrid1->verticalHeader()->hide();
    // The fixed column gets a narrow 12-pixel section, and fitColumns sets it again after each
    // content resize because resizeColumnsToContents would widen it too.
    DBAdvGrid1->horizontalHeader()->resizeSection(SearchGridModel::Fixed, 12);
    DBAdvGrid1->horizontalHeader()->setStretchLastSection(true);
    DBAdvGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter | Qt::Alignment(Qt::TextWordWrap));
    // A double-click shows the run, so editing starts with a key or a second click on the current cell.
    DBAdvGrid1->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked | QAbstractItemView::AnyKeyPressed);
    DBAdvGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBAdvGrid1->setWordWrap(false);
    DBAdvGrid1->horizontalHeader()->setResizeContentsPrecision(200); // widths from the first rows only
    top->addWidget(DBAdvGrid1);

    // Refitting on each reset makes the widths follow a new result's content rather than the
    // previous one's.
    connect(&search_.grid(), &QAbstractItemModel::modelReset, this, &Tfram_datatree::fitColumns);
    connect(DBAdvGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex &i) { search_.openRun(i.row(), i.column()); });
    connect(&search_.grid(), &SearchGridModel::editRefused, this,
            [this](const QString &reason) { dialogs_.error(QStringLiteral("The change was not stored: ") + reason); });
    connect(deldata_btn, &QToolButton::clicked, this, [this] { search_.deleteTicked(); });
    // The search is closed before the view hides, and closed is emitted last, so whoever handles
    // it finds the view already hidden.
    connect(close_btn, &QToolButton::clicked, this, [this] {
        search_.close();
        hide();
        emit closed();
    });
}

// Works against excess, the sum of all section widths minus the viewport width, recomputed at each
// use. The stages are content widths, then caption wrapping, then shrinking the free texts, and
// each stage stops once excess is zero or less.
void Tfram_datatree::fitColumns()
{
    DBAdvGrid1->resizeColumnsToContents();
    DBAdvGrid1->setColumnWidth(SearchGridModel::Fixed, 12);
    QHeaderView *h = DBAdvGrid1->horizontalHeader();
    // Resets the header height so that a result which now fits does not keep the two-line height
    // from an earlier fit.
    h->setMinimumHeight(0);
    auto excess = [&] {
        int total = 0;
        for (int c = 0; c < h->count(); ++c)
            total += h->sectionSize(c);
        return total - DBAdvGrid1->viewport()->width();
    };
    if (excess() <= 0)
        return;
    const QFontMetrics fm(h->font());
    // pad is both header margins plus 6 pixels; it is added to each caption word's width and to
    // the two-line header height.
    const int pad = 2 * DBAdvGrid1->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h) + 6;
    // The widest word of a caption: below it the caption would be cut rather than wrapped.
    auto captionWord = [&](int c) {
        int w = 0;
        for (const QString &word : h->model()->headerData(c, Qt::Horizontal).toString().split(QLatin1Char(' ')))
            w = std::max(w, fm.horizontalAdvance(word));
        return w + pad;
    };
    // The captions wrap onto a second line down to their cells' width.
    bool wrapped = false;
    // From SerNum on, each column gives up at most its width above the larger of its content hint
    // and its widest caption word. Example: with excess 50, a 120-pixel column whose floor is 90
    // gives 30, leaving excess 20 for the next column.
    for (int c = SearchGridModel::SerNum; c < SearchGridModel::ColumnCount && excess() > 0; ++c) {
        // The call goes through QAbstractItemView, where sizeHintForColumn is public.
        const int floor = std::max(static_cast<QAbstractItemView *>(DBAdvGrid1)->sizeHintForColumn(c), captionWord(c));
        const int give = std::min(excess(), h->sectionSize(c) - floor);
        if (give > 0) {
            h->resizeSection(c, h->sectionSize(c) - give);
            wrapped = true;
        }
    }
    // Any column that was narrowed may now wrap its caption, so the header gets room for two
    // lines.
    if (wrapped)
        h->setMinimumHeight(2 * fm.height() + pad);
    // Then only a long free text gives way (its tip shows it whole): the widest first, never below what
    // an ordinary product, customer or fluid name needs. What is still too wide scrolls sideways.
    const int keep = 24 * DBAdvGrid1->fontMetrics().averageCharWidth();
    while (excess() > 0) {
        int widest = -1;
        for (int c = SearchGridModel::Product; c <= SearchGridModel::CreatedBy; ++c)
            if (h->sectionSize(c) > std::max(keep, captionWord(c)) && (widest < 0 || h->sectionSize(c) > h->sectionSize(widest)))
                widest = c;
        // No free text is above its floor any more; leaving the loop here is what ends it while
        // excess stays positive.
        if (widest < 0)
            break;
        // The target is the larger of keep, the caption word and the widest other free text
        // narrower than this one, so the widest column shrinks only to the runner-up and the
        // columns are levelled in turn.
        int next = std::max(keep, captionWord(widest));
        for (int c = SearchGridModel::Product; c <= SearchGridModel::CreatedBy; ++c)
            if (c != widest && h->sectionSize(c) < h->sectionSize(widest))
                next = std::max(next, h->sectionSize(c));
        // Example with keep 168, excess 100 and widths 300, 220, 150: the first pass takes 300 to
        // max(220, 200) = 220, leaving excess 20. The next pass takes the first 220 to max(168,
        // 200) = 200, and excess reaches 0.
        h->resizeSection(widest, std::max(next, h->sectionSize(widest) - excess()));
    }
}

void Tfram_datatree::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The viewport has its real width only once shown, so the columns are fitted again here.
    fitColumns();
}

void Tfram_datatree::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitColumns();
}

} // namespace kv
