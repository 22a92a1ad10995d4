/*
 * Edits the four lookup lists in a grid backed by a LookupListModel, and the company address in
 * four line edits. Grid edits are held in the model and written in one batch by writeRows: when
 * the cursor leaves a row (deferred to the event loop), when another list is chosen, before Insert
 * adds a row, and when the dialog closes. newRow_ tracks the row Insert added so an unnamed one
 * can be dropped, and writing_ keeps writes from nesting. mayChange runs policyCheck before every
 * write; a refusal discards all pending edits and closes the dialog. Without a connection at
 * construction model_ stays null, so every method that writes returns at once.
 */
#include "mainwindow/dbsetupdialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace kv {

namespace {

// Prefix of every database error message this dialog shows.
const QString kDbError = QStringLiteral("Header Info Database Error: ");

// Name cells take no more characters than the list's column holds.
class NameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Applies to any cell whose default editor is a QLineEdit; if the editor is some other widget,
    // or the model is not a LookupListModel, it is returned unchanged.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
        auto *edit = qobject_cast<QLineEdit *>(w);
        const auto *model = qobject_cast<const LookupListModel *>(index.model());
        if (edit && model)
            edit->setMaxLength(model->nameLimit());
        return w;
    }
};

} // namespace

TDBSetupForm::TDBSetupForm(TQorDataModule1 &dm, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), dm_(dm), dialogs_(dialogs)
{
    setWindowTitle(QStringLiteral("   Test Header Data Setup"));
    auto *layout = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    cb_tables = new QComboBox;
    cb_tables->setObjectName(QStringLiteral("cb_tables"));
    cb_tables->addItems({QStringLiteral("Products/System"), QStringLiteral("Customers"), QStringLiteral("Fluids"),
                         QStringLiteral("Chemicals")});
    top->addWidget(new QLabel(QStringLiteral("Data Type")));
    top->addWidget(cb_tables, 1);
    layout->addLayout(top);

    DBGrid1 = new QTableView;
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setItemDelegate(new NameDelegate(DBGrid1));
    // One cell at a time, and AllEditTriggers starts editing as soon as a cell is clicked or typed
    // into.
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    DBGrid1->setTabKeyNavigation(true);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->verticalHeader()->hide();
    layout->addWidget(DBGrid1, 1);

    // The navigator.
    auto *nav = new QHBoxLayout;
    auto navButton = [&](const char *name, const QString &text) {
        auto *b = new QPushButton(text);
        b->setObjectName(QLatin1String(name));
        nav->addWidget(b);
        return b;
    };
    QPushButton *first = navButton("navFirst", QStringLiteral("First"));
    QPushButton *prior = navButton("navPrior", QStringLiteral("Prior"));
    QPushButton *next = navButton("navNext", QStringLiteral("Next"));
    QPushButton *last = navButton("navLast", QStringLiteral("Last"));
    QPushButton *insert = navButton("navInsert", QStringLiteral("Insert"));
    QPushButton *remove = navButton("navDelete", QStringLiteral("Delete"));
    nav->addStretch();
    layout->addLayout(nav);

    layout->addWidget(new QLabel(QStringLiteral("Company Info")));
    auto *company = new QFormLayout;
    const QString captions[] = {QStringLiteral("Company Name:"), QStringLiteral("Address 1:"), QStringLiteral("Address 2:"),
                                QStringLiteral("City/State/Prov")};
    for (size_t i = 0; i < DBAdvEdit.size(); ++i) {
        DBAdvEdit[i] = new QLineEdit;
        DBAdvEdit[i]->setObjectName(QStringLiteral("DBAdvEdit%1").arg(i + 1));
        DBAdvEdit[i]->setMaxLength(40);
        company->addRow(captions[i], DBAdvEdit[i]);
    }
    layout->addLayout(company);

    auto *buttons = new QHBoxLayout;
    DBAdvGlowButton1 = new QPushButton(QStringLiteral("Change Company Information"));
    DBAdvGlowButton1->setObjectName(QStringLiteral("DBAdvGlowButton1"));
    AdvGlowButton1 = new QPushButton(QStringLiteral("&Close"));
    AdvGlowButton1->setObjectName(QStringLiteral("AdvGlowButton1"));
    buttons->addWidget(DBAdvGlowButton1);
    buttons->addStretch();
    buttons->addWidget(AdvGlowButton1);
    layout->addLayout(buttons);

    connect(DBAdvGlowButton1, &QPushButton::clicked, this, &TDBSetupForm::changeCompanyInfo);
    connect(AdvGlowButton1, &QPushButton::clicked, this, &QDialog::accept);

    // The widgets stay usable, but model_ stays null and nothing below is connected, so the
    // navigator does nothing and the address fields stay empty.
    if (!dm_.isConnected()) {
        dialogs_.error(kDbError + QStringLiteral("The database is not connected."));
        return;
    }
    model_ = std::make_unique<LookupListModel>(dm_.connection(), *dm_.dialect());
    DBGrid1->setModel(model_.get());
    // selectionModel() exists only once a model is set, so this connection has to follow setModel.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) { rowLeft(previous.row(), current.row()); });
    connect(cb_tables, &QComboBox::currentIndexChanged, this, &TDBSetupForm::showList);

    // Each navigator button supplies a function from (current row, row count) to a target row, and
    // the result is clamped to 0..rows-1. Example with 5 rows: Next on row 4 gives 5, clamped to
    // 4; Prior with no current cell gives -2, clamped to 0. The cursor lands in column 1, the
    // column writeRows checks for a name.
    auto moveTo = [this](auto row) {
        return [this, row] {
            const int rows = model_->rowCount();
            if (rows == 0)
                return;
            const int r = std::clamp(row(DBGrid1->currentIndex().row(), rows), 0, rows - 1);
            DBGrid1->setCurrentIndex(model_->index(r, 1));
        };
    };
    connect(first, &QPushButton::clicked, this, moveTo([](int, int) { return 0; }));
    connect(prior, &QPushButton::clicked, this, moveTo([](int r, int) { return r - 1; }));
    connect(next, &QPushButton::clicked, this, moveTo([](int r, int) { return r + 1; }));
    connect(last, &QPushButton::clicked, this, moveTo([](int, int rows) { return rows - 1; }));
    // Pending edits are written first, and a refusal or failure cancels the insert. The new row is
    // appended after the last row.
    connect(insert, &QPushButton::clicked, this, [this] {
        if (!writeRows())
            return;
        const int row = model_->rowCount();
        if (!model_->insertRow(row))
            return;
        newRow_ = row;
        DBGrid1->setCurrentIndex(model_->index(row, 1)); // the editor opens with the cursor
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        const int row = DBGrid1->currentIndex().row();
        if (row < 0)
            return;
        // Deleting the row Insert added only reverts it: nothing has been stored, so no permission
        // is asked.
        if (row == newRow_) {
            model_->revertRow(row);
            newRow_ = -1;
            return;
        }
        if (!mayChange())
            return;
        // submitAll writes the removal together with any other pending edits; on failure revertAll
        // discards all of them, not just the removal.
        model_->removeRow(row);
        if (!model_->submitAll()) {
            dialogs_.error(kDbError + errorText(model_->lastError()));
            model_->revertAll();
        }
    });

    // A read error leaves the four fields empty and the dialog open.
    try {
        const CompanyInfo c = readCompanyInfo(dm_.connection(), *dm_.dialect());
        const QString values[] = {c.company, c.address1, c.address2, c.city_state};
        for (size_t i = 0; i < DBAdvEdit.size(); ++i)
            DBAdvEdit[i]->setText(values[i]);
    } catch (const DbError &e) {
        dialogs_.error(kDbError + e.text());
    }
    // The combo is already at 0, so its signal does not fire; the first list has to be loaded
    // explicitly.
    showList(0);
}

TDBSetupForm::~TDBSetupForm() = default;

void TDBSetupForm::showList(int i)
{
    if (!model_)
        return;
    // The result is not checked, so the new list is loaded whatever the write did.
    writeRows();
    // Called from code, the combo is moved to match. The blocker stops currentIndexChanged from
    // calling showList a second time.
    if (cb_tables->currentIndex() != i) {
        const QSignalBlocker block(cb_tables);
        cb_tables->setCurrentIndex(i);
    }
    // The list is reloaded, so any remembered inserted row no longer exists.
    newRow_ = -1;
    try {
        model_->setList(i);
    } catch (const DbError &e) {
        dialogs_.error(kDbError + e.text());
    }
}

bool TDBSetupForm::writeRows()
{
    // Returning true while writing_ is set lets calls raised during submitAll (for example through
    // rowLeft) pass without writing again.
    if (!model_ || writing_)
        return true;
    // A new row left without a name is dropped, not stored empty.
    if (newRow_ >= 0 && newRow_ < model_->rowCount() && model_->index(newRow_, 1).data().toString().trimmed().isEmpty())
        model_->revertRow(newRow_);
    newRow_ = -1;
    // With nothing changed, no permission is asked.
    if (!model_->isDirty())
        return true;
    if (!mayChange())
        return false;
    // submitAll reads the list again and resets the grid, which can emit currentRowChanged;
    // writing_ makes rowLeft ignore that signal.
    writing_ = true;
    const bool ok = model_->submitAll();
    writing_ = false;
    if (!ok)
        dialogs_.error(kDbError + errorText(model_->lastError()));
    return ok;
}

void TDBSetupForm::rowLeft(int previous, int current)
{
    // Ignored while writing or with a write already queued, on the first placement of the cursor
    // (previous -1), and on moves within a row.
    if (writing_ || writePending_ || previous < 0 || previous == current)
        return;
    // Written once the view has finished moving. Writing reads the list again, which resets the grid, so
    // the cursor is put back where the user went.
    writePending_ = true;
    // rereads is taken before writing because only a dirty model is written, and only a write
    // resets the grid. Example: the cursor was at row 7, column 0, and the list now has 5 rows; it
    // is put back at row 4, column 1.
    QTimer::singleShot(0, this, [this] {
        writePending_ = false;
        const QModelIndex at = DBGrid1->currentIndex();
        const bool rereads = model_->isDirty();
        if (writeRows() && rereads && at.isValid() && model_->rowCount() > 0)
            DBGrid1->setCurrentIndex(model_->index(std::min(at.row(), model_->rowCount() - 1), std::max(at.column(), 1)));
    });
}

bool TDBSetupForm::mayChange()
{
    // When the check passes, nothing is touched.
    if (permitted(policyCheck))
        return true;
    if (model_)
        model_->revertAll();
    newRow_ = -1;
    // Rejecting is deferred so the caller can finish first. It is skipped while closing, because
    // done() is already closing the dialog.
    if (!closing_)
        QTimer::singleShot(0, this, &QDialog::reject);
    return false;
}

void TDBSetupForm::changeCompanyInfo()
{
    // Needs the connection the model was built on, and permission.
    if (!model_ || !mayChange())
        return;
    // The fields are passed in the order company, address 1, address 2, city/state.
    const CompanyInfo c{DBAdvEdit[0]->text(), DBAdvEdit[1]->text(), DBAdvEdit[2]->text(), DBAdvEdit[3]->text()};
    try {
        if (updateCompanyInfo(dm_.connection(), *dm_.dialect(), c) == CompanyUpdate::Updated)
            dialogs_.information(QStringLiteral("Address was updated."));
        else
            dialogs_.warning(QStringLiteral("None of address fields were changed."));
    } catch (const DbError &e) {
        dialogs_.error(kDbError + e.text());
        return;
    }
    // Both outcomes close the dialog through accept, which passes through done(); only a database
    // error keeps it open.
    accept();
}

void TDBSetupForm::done(int r)
{
    // Set first, so a refusal inside writeRows does not queue a second reject.
    closing_ = true;
    writeRows(); // a refusal has been shown; the dialog closes all the same
    QDialog::done(r);
}

} // namespace kv
