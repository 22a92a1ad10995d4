#pragma once
// "Seal History": the seals of the connected instrument, newest first, with their install date and
// running time; only the reminder can be changed, and a change is stored at once (and reaches the seal
// being counted when it is the current one).
#include "core/dialogs.h"
#include "service/sealstore.h"

#include <QDialog>

#include <vector>

class QTableWidget;
class QTableWidgetItem;

namespace kv {

class LipSealKeeper;

// The ribbon's reminder box shows 0 to 30 days.
inline constexpr int max_reminder_days = 30;

class TSealHistory : public QDialog {
    Q_OBJECT
public:
    // The usage counted so far is stored first, so the window shows it. store may be nullptr (no
    // database): the grid stays empty.
    TSealHistory(SealStore *store, LipSealKeeper &keeper, const QString &serial, Dialogs &dialogs,
                 QWidget *parent = nullptr);

    QTableWidget *grid() const { return grid_; }

private:
    void load();
    void reminderChanged(QTableWidgetItem *item);

    SealStore *store_;
    LipSealKeeper &keeper_;
    QString serial_;
    Dialogs &dialogs_;
    QTableWidget *grid_ = nullptr;
    std::vector<SealRow> rows_;
    bool loading_ = false;
};

} // namespace kv
