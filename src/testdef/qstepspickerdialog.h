#pragma once
// "Existing Templates": the editor's picker of an existing Quick Steps template. Every template is
// listed, hidden ones too; those with runs are red and can only be copied into a new template.
#include "testdef/qstepslist.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

namespace kv {

class TLoadExistingTemplates final : public QDialog {
    Q_OBJECT
public:
    TLoadExistingTemplates(QuickStepsList &list, QWidget *parent = nullptr);

    // FormShow: the templates listed, the first chosen.
    void FormShow();
    // DBAdvGrid1SelectCell.
    void selectRow(int row);

    // The results read after OK: the chosen template, and whether it has runs (then it is copied).
    int selectedtestID = 0;
    bool BuildnewTemplate = false;

    QTableWidget *DBAdvGrid1 = nullptr;
    QTableWidget *DBAdvGrid2 = nullptr;
    QPushButton *btn_Usewzrd = nullptr;
    QPushButton *btn_Cancel = nullptr;

private:
    QuickStepsList &list_;
    std::vector<QuickStepsTemplate> templates_;
    bool Flagc = false;
};

} // namespace kv
