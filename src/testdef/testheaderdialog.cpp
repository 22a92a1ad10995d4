/*
 * The header dialog: its five entry fields and two buttons are built once, FormShow fills the
 * three editable boxes from the lookup lists and takes the row's automatic values, and OK hands
 * the entries to createTestHeader. askTestHeader is the usual path: it sets tst_type, calls
 * FormShow, runs the dialog modally and answers tst_index only when accepted. done releases the
 * lookup models on any close but puts the typed texts back, so entries() still reads what was
 * chosen.
 */
#include "testdef/testheaderdialog.h"

#include "core/clock.h"
#include "datastore/lookuplists.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

TTestHeaderForm::TTestHeaderForm(SharedState &st, Dialogs &dialogs, TQorDataModule1 &dm, const Clock &clock, QWidget *parent)
    : QDialog(parent), st_(st), dialogs_(dialogs), dm_(dm), clock_(clock)
{
    setObjectName(QStringLiteral("TestHeaderForm"));
    setWindowTitle(QStringLiteral("Test Header Parameters"));
    auto *form = new QFormLayout;
    // Editable with NoInsert, so a typed name is taken as it stands and never added to the list;
    // the length cap matches the one headerRefusal checks.
    auto combo = [this](const char *name) {
        auto *c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setMinimumWidth(260);
        c->lineEdit()->setMaxLength(header_text_limit);
        return c;
    };
    // Made in the order they are shown, the order Tab takes.
    DBLookupComboBox1 = combo("DBLookupComboBox1");
    DBLookupComboBox2 = combo("DBLookupComboBox2");
    DBEdit1 = new QLineEdit(this);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setMaxLength(header_location_limit);
    DBLookupComboBox3 = combo("DBLookupComboBox3");
    DBEdit2 = new QLineEdit(this);
    DBEdit2->setObjectName(QStringLiteral("DBEdit2"));
    // Only the length is capped here; whether the BHT is a number is checked at OK.
    DBEdit2->setMaxLength(10);
    form->addRow(QStringLiteral("Product/System"), DBLookupComboBox1);
    form->addRow(QStringLiteral("Customer"), DBLookupComboBox2);
    form->addRow(QStringLiteral("Location"), DBEdit1);
    form->addRow(QStringLiteral("Fluid"), DBLookupComboBox3);
    form->addRow(QStringLiteral("BHT"), DBEdit2);
    btn_ok = new QPushButton(QStringLiteral("     &OK"), this);
    btn_ok->setObjectName(QStringLiteral("btn_ok"));
    // Enter in any field presses OK.
    btn_ok->setDefault(true);
    btn_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn_ok);
    buttons->addWidget(btn_cancel);
    auto *v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addLayout(buttons);
    connect(btn_ok, &QPushButton::clicked, this, &TTestHeaderForm::btn_okClick);
    connect(btn_cancel, &QPushButton::clicked, this, &TTestHeaderForm::btn_cancelClick);
}

TTestHeaderForm::~TTestHeaderForm() = default;

bool TTestHeaderForm::FormShow()
{
    // The automatic values, test number and CreateDate among them, are fixed when the dialog
    // opens, not at OK; tst_type must be set before this call.
    row_ = newTestHeader(st_, tst_type, clock_.now());
    if (!dm_.isConnected() || !dm_.dialect()) {
        dialogs_.error(QStringLiteral("Error Creating Test Header:  qor_testhdr  ") + QStringLiteral("no database is connected."));
        return false;
    }
    QComboBox *boxes[] = {DBLookupComboBox1, DBLookupComboBox2, DBLookupComboBox3};
    try {
        for (int i = 0; i < 3; ++i) {
            // Each model is parented to the dialog and also kept in lookups_, which CloseTables
            // deletes; i selects list 0, 1 or 2 for the product, customer and fluid boxes in turn.
            auto *m = new LookupListModel(dm_.connection(), *dm_.dialect(), this);
            m->setList(i);
            // Listed by name for the choice.
            m->setSort(1, Qt::AscendingOrder);
            m->select();
            lookups_.push_back(m);
            boxes[i]->setModel(m);
            // Column 1, the one sorted on, is the text shown and typed.
            boxes[i]->setModelColumn(1);
            // Empty at first: the operator chooses.
            boxes[i]->setCurrentIndex(-1);
            boxes[i]->setEditText({});
        }
    } catch (const DbError &e) {
        dialogs_.error(QStringLiteral("Error Creating Test Header:  qor_testhdr  ") + e.text());
        return false;
    }
    DBEdit1->clear();
    DBEdit2->clear();
    return true;
}

HeaderEntries TTestHeaderForm::entries() const
{
    return {DBLookupComboBox1->currentText(), DBLookupComboBox2->currentText(), DBEdit1->text(),
            DBLookupComboBox3->currentText(), DBEdit2->text()};
}

void TTestHeaderForm::btn_okClick()
{
    HeaderResult r;
    try {
        // A DbError that reaches this call is shown with the same prefix createTestHeader uses for
        // its own.
        r = createTestHeader(st_, dm_.runData(), row_, entries());
    } catch (const DbError &e) {
        r.error = QStringLiteral("Error Creating Test Header:  qor_testhdr  ") + e.text();
    }
    if (!r.ok()) {
        dialogs_.error(r.error);
        // Deleted on another workstation: nothing to run. Otherwise the dialog stays open with what was typed.
        if (r.gone)
            reject();
        return;
    }
    // Read by askTestHeader after the dialog is accepted.
    tst_index = r.dataId;
    accept();
}

void TTestHeaderForm::CloseTables()
{
    for (LookupListModel *m : lookups_)
        delete m;
    lookups_.clear();
}

void TTestHeaderForm::done(int r)
{
    // The texts chosen stay readable after the close.
    const HeaderEntries kept = entries();
    // The texts are read before the models go, then written back as edit text, which needs no
    // model; the two line edits hold no model and are left as they are.
    CloseTables();
    DBLookupComboBox1->setEditText(kept.product);
    DBLookupComboBox2->setEditText(kept.customer);
    DBLookupComboBox3->setEditText(kept.fluid);
    QDialog::done(r);
}

void TTestHeaderForm::btn_cancelClick()
{
    // A cancelled dialog leaves no DataID behind.
    tst_index = 0;
    reject();
}

std::optional<int> askTestHeader(SharedState &st, Dialogs &dialogs, TQorDataModule1 *dm, const Clock &clock, QWidget *parent,
                                 int testType, const std::function<int(QDialog &)> &runModal)
{
    // Without a data module no dialog is shown at all.
    if (!dm)
        return std::nullopt;
    TTestHeaderForm dlg(st, dialogs, *dm, clock, parent);
    dlg.tst_type = testType;
    if (!dlg.FormShow())
        return std::nullopt;
    // When set, runModal takes the place of exec and its answer is read as the dialog's result.
    const int result = runModal ? runModal(dlg) : dlg.exec();
    if (result != QDialog::Accepted)
        return std::nullopt;
    return dlg.tst_index;
}

} // namespace kv
