#pragma once
// "Kelvora Test Wizard" (TTestWizForm): seven pages that make a Quick Test template; Finish stores it with
// its speeds. The rules are qtestwizardlogic.h's; this is the window.
#include "core/dialogs.h"
#include "core/formpolicy.h"
#include "core/sharedstate.h"
#include "testdef/qtestwizardlogic.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;

namespace kv {

class Clock;
class QuickTestStore;
class TNumEdit;
class TTimeEdit;

// Why a text typed in a column of a speeds grid cannot stand (nullopt: it can).
using SpeedCheck = std::function<std::optional<QString>(int column, const QString &text)>;
// The speeds grid of the wizard and of the Quick Steps generator (row number, "RPM", "Seconds" kept hidden,
// "1/sec"): Enter and Tab go on to the next speed cell, the speeds take digits with one decimal separator and
// "Seconds" whole numbers. An empty speed, or a text `check` refuses, is never stored: a key that would leave
// the cell keeps its editor, a click elsewhere leaves the cell its value, and a note says why.
QTableWidget *newSpeedsGrid(int rows, QWidget *parent = nullptr, SpeedCheck check = {});

class TTestWizForm final : public QDialog {
    Q_OBJECT
public:
    // store: where Finish writes the template (called at Finish; nullptr: not connected).
    TTestWizForm(SharedState &st, Dialogs &dialogs, const Clock &clock, std::function<QuickTestStore *()> store,
                 QWidget *parent = nullptr);
    ~TTestWizForm() override;

    void FormShow();
    // The page shown, 1 to 7.
    int page() const;
    void setPage(int page);
    // Next: the page's checks; false (and the page stays) when they refuse.
    bool nextPage();
    void backPage();
    // Finish on page 7: stores the template; its id, or 0 when nothing was stored.
    int wizpage7FinishButtonClick();
    int savedTemplateId() const { return savedId_; }
    // Asked at Finish before anything is stored (a template names the logged-in user); empty: not asked.
    PolicyCheck storeCheck;

    WizardEntries entries() const;

    // ---- controls ----
    QStackedWidget *TestWizard = nullptr;
    QLabel *lbl_title = nullptr;
    QLabel *lbl_subtitle = nullptr;
    QLabel *lbl_welcome = nullptr;
    QSpinBox *numspdsedt = nullptr;
    TTimeEdit *mskedt_holdtime = nullptr;
    QTableWidget *spdsgrid = nullptr;
    QCheckBox *chk_domix = nullptr;
    QWidget *pnl_mix = nullptr;
    TNumEdit *edt_mixrpm = nullptr;
    TNumEdit *edt_sr = nullptr;
    TTimeEdit *edt_duration = nullptr;
    TTimeEdit *edt_mixdataint = nullptr;
    QCheckBox *ck_dotmpt = nullptr;
    QWidget *pnl_tmpt = nullptr;
    TNumEdit *edt_tmpt = nullptr;
    QLabel *lbl_deg = nullptr;
    TNumEdit *edt_tmptrmp = nullptr;
    QCheckBox *ck_waitmpt = nullptr;
    TNumEdit *edt_tmptrpm = nullptr;
    TNumEdit *edt_tmptsr = nullptr;
    TTimeEdit *edt_tmptdataint = nullptr;
    QLabel *lbl_tmptnote = nullptr;
    QGroupBox *rgrp_datacollection = nullptr;
    QRadioButton *rb_data[3] = {nullptr, nullptr, nullptr};
    TTimeEdit *edt_dataint = nullptr;
    QCheckBox *ck_plaw = nullptr;
    QSpinBox *spn_loops = nullptr;
    QLabel *lbl_ramptime = nullptr;
    QLabel *lbl_totaltime = nullptr;
    QLineEdit *edt_testname = nullptr;
    QPushButton *btn_start = nullptr;
    QPushButton *btn_last = nullptr;
    QPushButton *btn_back = nullptr;
    QPushButton *btn_next = nullptr;
    QPushButton *btn_finish = nullptr;
    QPushButton *btn_cancel = nullptr;
    QPushButton *btn_help = nullptr;

    // The speed grid's rows as typed.
    std::vector<SpeedCells> speedCells() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildWelcome();
    QWidget *buildSpeeds();
    QWidget *buildMix();
    QWidget *buildTemperature();
    QWidget *buildDataCollection();
    QWidget *buildRamps();
    QWidget *buildName();
    void numspdsedtChange(int count);
    void spdsgridCellChanged(int row, int column);
    void speedPairChanged(TNumEdit *rpm, TNumEdit *sr, bool rpmSide);
    void wizpage6EnterPage();
    void spn_loopsChange();
    void updateButtons();

    SharedState &st_;
    Dialogs &dialogs_;
    const Clock &clock_;
    std::function<QuickTestStore *()> store_;
    bool rpmTOsr = false;
    bool srTOrpm = false;
    bool gridBusy_ = false;
    int savedId_ = 0;
};

} // namespace kv
