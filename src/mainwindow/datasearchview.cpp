#include "mainwindow/datasearchview.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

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
    DBAdvGrid1->horizontalHeader()->resizeSection(SearchGridModel::Fixed, 12);
    DBAdvGrid1->horizontalHeader()->setStretchLastSection(true);
    // A double-click shows the run, so editing starts with a key or a second click on the current cell.
    DBAdvGrid1->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked | QAbstractItemView::AnyKeyPressed);
    DBAdvGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBAdvGrid1->setWordWrap(false);
    DBAdvGrid1->horizontalHeader()->setResizeContentsPrecision(200); // widths from the first rows only
    top->addWidget(DBAdvGrid1);

    connect(&search_.grid(), &QAbstractItemModel::modelReset, this, [this] {
        DBAdvGrid1->resizeColumnsToContents();
        DBAdvGrid1->setColumnWidth(SearchGridModel::Fixed, 12);
    });
    connect(DBAdvGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex &i) { search_.openRun(i.row(), i.column()); });
    connect(&search_.grid(), &SearchGridModel::editRefused, this,
            [this](const QString &reason) { dialogs_.error(QStringLiteral("The change was not stored: ") + reason); });
    connect(deldata_btn, &QToolButton::clicked, this, [this] { search_.deleteTicked(); });
    connect(close_btn, &QToolButton::clicked, this, [this] {
        search_.close();
        hide();
        emit closed();
    });
}

} // namespace kv
