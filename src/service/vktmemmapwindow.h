#pragma once
// The memory parameter window `TVKTMemMapForm` ("VKT Memory Parameters"): the connected instrument's 22
// parameters, Copy, and, when the program found the block lost or corrupted, the restore from the
// backup of a typed serial number (logic in memoryparams.h).
#include "service/memoryparams.h"
#include "service/memorywrite.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kv {

class LinkController;

class TVKTMemMapForm : public QDialog {
    Q_OBJECT
public:
    TVKTMemMapForm(SharedState &st, Dialogs &dialogs, RegIniSettings &settings, LinkController &link,
                   TimerSource &timers, QWidget *parent = nullptr);

    VKTMemMap &logic() { return logic_; }
    // Copy: the rows to the clipboard, then the note.
    void AdvSmoothButton1Click();

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void fill();
    void refresh();

    Dialogs &dialogs_;
    ConfirmedMemoryWrite writer_;
    VKTMemMap logic_;
    QTableWidget *list_ = nullptr;
    QLabel *serialLabel_ = nullptr;
    QLineEdit *serial_ = nullptr;
    QPushButton *restore_ = nullptr;
    QLabel *status_ = nullptr;
    QPushButton *ok_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *copy_ = nullptr;
    bool shown_ = false;
};

} // namespace kv
