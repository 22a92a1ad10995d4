#pragma once
// "Test Header Parameters" (TTestHeaderForm): the operator picks the product, customer and fluid from the
// lookup lists and types the location and the BHT; OK checks the entries and creates the run's header
// row (testheader.h). The caller sets tst_type, runs it modally and reads tst_index after OK.
#include "core/dialogs.h"
#include "core/sharedstate.h"
#include "datastore/datamodule.h"
#include "testdef/testheader.h"

#include <QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace kv {

class Clock;
class LookupListModel;

class TTestHeaderForm final : public QDialog {
    Q_OBJECT
public:
    TTestHeaderForm(SharedState &st, Dialogs &dialogs, TQorDataModule1 &dm, const Clock &clock, QWidget *parent = nullptr);
    ~TTestHeaderForm() override;

    int tst_type = 0;
    // DataID of the row created (after OK).
    int tst_index = 0;

    // FormShow: the lookup lists and the new row's automatic values. False (message shown) when the
    // database cannot give them.
    bool FormShow();
    const TestHeaderRow &row() const { return row_; }
    HeaderEntries entries() const;

    QComboBox *DBLookupComboBox1 = nullptr; // Product/System
    QComboBox *DBLookupComboBox2 = nullptr; // Customer
    QComboBox *DBLookupComboBox3 = nullptr; // Fluid
    QLineEdit *DBEdit1 = nullptr;           // Location
    QLineEdit *DBEdit2 = nullptr;           // BHT
    QPushButton *btn_ok = nullptr;
    QPushButton *btn_cancel = nullptr;

    void btn_okClick();
    void btn_cancelClick();
    // The lookup tables are closed (their connection is not held once the dialog has closed).
    void CloseTables();
    void done(int r) override;

private:
    SharedState &st_;
    Dialogs &dialogs_;
    TQorDataModule1 &dm_;
    const Clock &clock_;
    TestHeaderRow row_;
    std::vector<LookupListModel *> lookups_;
};

// Run Test's header dialog for a run of testType, run modally (or by runModal when set): the new run's
// DataID, or nullopt when there is no database, its lists cannot be read or the operator cancels.
std::optional<int> askTestHeader(SharedState &st, Dialogs &dialogs, TQorDataModule1 *dm, const Clock &clock, QWidget *parent,
                                 int testType, const std::function<int(QDialog &)> &runModal);

} // namespace kv
