#pragma once
// "   Test Header Data Setup": the four lookup lists that test headers offer, edited in a grid, and the
// company's address. Works on the data module's connection.
#include "core/dialogs.h"
#include "core/formpolicy.h"
#include "datastore/datamodule.h"
#include "datastore/lookuplists.h"

#include <QDialog>

#include <array>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace kv {

class TDBSetupForm : public QDialog {
    Q_OBJECT
public:
    TDBSetupForm(TQorDataModule1 &dm, Dialogs &dialogs, QWidget *parent = nullptr);
    ~TDBSetupForm() override;

    // Fills the grid with list i of qry_dbsetup (what choosing it in "Data Type" does).
    void showList(int i);
    LookupListModel *model() const { return model_.get(); }

    void done(int r) override; // writes the grid's pending edits first (a refusal is shown)

    // Asked before a change is written to the database. A refused change is dropped and the dialog
    // closes: its user may no longer use it.
    PolicyCheck policyCheck;

private:
    // Writes the grid's changed and new rows (a new row left empty is dropped); false when the database
    // refused them (the message was shown; the rows stay as typed).
    bool writeRows();
    void rowLeft(int previous, int current);
    void changeCompanyInfo();
    bool mayChange();

    TQorDataModule1 &dm_;
    Dialogs &dialogs_;
    std::unique_ptr<LookupListModel> model_;
    int newRow_ = -1; // the row Insert added, until it is written
    bool writing_ = false;
    bool writePending_ = false; // a write after leaving a row is queued
    bool closing_ = false;

    QComboBox *cb_tables = nullptr;
    QTableView *DBGrid1 = nullptr;
    std::array<QLineEdit *, 4> DBAdvEdit{};
    QPushButton *DBAdvGlowButton1 = nullptr;
    QPushButton *AdvGlowButton1 = nullptr;
};

} // namespace kv
