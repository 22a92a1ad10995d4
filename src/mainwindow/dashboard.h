#pragma once
// The dashboard: live values of the instrument and the bath, the two status lights, and the operator's
// entries (speed, target temperature, motor stop, stand-by, torque zero, pressure baseline, bob, PID
// output gain and automatic tuning). It reaches the instrument only through the transmit queue
// (GotoSpeed) and the window message wm_gototmpt; nothing is stored by the view itself.
//
//   Tfram_dashboard dash(st, dialogs, dispatcher);
//   dash.setTmptControl(&accessory.tmpt());       // for the PID reset of "Automatic PID tuning: Off"
//   link hooks: DisplayLiveData() -> dash.DisplayLiveData(), ClearDashBoard(), SetLED(...)
//   wm_updatePIDpar -> dash.updatePIDBoxes()
#include "core/dialogs.h"
#include "core/dispatcher.h"
#include "core/sharedstate.h"
#include "mainwindow/displayunits.h"

#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QDoubleSpinBox;
class QToolButton;

namespace kv {

class TNumEdit;
class TmptControl;

class Tfram_dashboard : public QWidget, public UnitsView {
    Q_OBJECT
public:
    Tfram_dashboard(SharedState &st, Dialogs &dialogs, Dispatcher &dispatcher, QWidget *parent = nullptr);
    ~Tfram_dashboard() override;

    void setTmptControl(TmptControl *tmpt) { tmpt_ = tmpt; }

    // ---- called by the window ----
    // Shows livedata (every live record).
    void DisplayLiveData();
    // Empties the nine value labels.
    void ClearDashBoard();
    // The debug panel's link fields after a reply (only while the panel shows): the inter-command delay
    // and its maximum in ms, the reply's body and the command sent next.
    void showLinkDebug(int delay, int maxDelay, const QByteArray &received, const QByteArray &sending);
    enum class Light { Instrument, Bath };
    void SetLED(Light light, bool ison);
    bool ledOn(Light light) const;
    // ---- UnitsView: unit labels and the temperature entry ----
    void setUnitLabels(bool cgs, bool fahrenheit) override;
    void setSpeedEntryUnit(bool shearRate) override;
    std::optional<double> temperatureEntry() override { return boxNumber(advedtbtn_tmpt); }
    // With the box's one decimal ("77.0").
    void setTemperatureEntry(double v) override;
    // The P, I and D boxes show FastHeat's coefficients (wm_updatePIDpar).
    void updatePIDBoxes();
    // The bath label ("No Bath", the accessory's name).
    void setBathLabel(const QString &text);

    // ---- the view's own handlers ----
    // "Set Speed" (tag 1) or "Set Temperature" (tag 2).
    void advedtbtn_rpmClickBtn(int tag);
    // "Set Zero RPM" (tag 1) or "Go To Stand-by Temperature" (tag 2).
    void btn_stoprpmClick(int tag);
    void tqzero_btnClick();
    // The three baseline radio buttons and the custom pressure's button, by the control that fired.
    void RadioButton_defPresClick(QObject *sender);
    void Gainlimit_SlideChange(int position);
    void Gainlimit_spinChange(int value);
    void ResetPIDoutputBtnClick();
    void P_SpinEditChange();
    void I_SpinEditChange();
    void D_SpinEditChange();
    void Epsilon_SlideChange(int position);
    // The automatic-tuning switch moved to value (0 Off, else On).
    void AdvSmoothSlider1StateChanged(int value);
    // One of the three toggle buttons was clicked: all three take its state; the entry column shows
    // while the speed or the temperature button is down.
    void fram_dashboard1rpm_btnClick(QToolButton *clicked);
    // The entry column is shown.
    bool entryColumnShown() const;

    // The text shown for a number: fixed notation with `decimals` in the user's locale.
    static QString shown(double v, int decimals);

    // ---- controls (object names as the window and the policy gate know them) ----
    QLabel *vktlights, *acc_lights, *acc_label;
    QLabel *smthlbl_torq, *smthlbl_visc, *smthlbl_speed, *smthlbl_stress, *smthlbl_srate, *smthlbl_tmpt,
        *smthlbl_bathstpt, *smthlbl_bathtmpt, *smthlbl_press;
    QLabel *visclabel, *speedlabel, *stresslabel, *tmptlabel1, *tmptlabel2, *tmptlabel3;
    // Units of the entry column's number boxes.
    QLabel *lbl_rpmunit = nullptr, *lbl_tmptunit = nullptr, *lbl_custpressunit = nullptr;
    QComboBox *geom_cb;
    QToolButton *rpm_btn, *tmpt_btn, *prsrZero_btn;
    QWidget *entryColumn;
    TNumEdit *advedtbtn_rpm, *advedtbtn_tmpt, *AdvEditBtn_custPress;
    QPushButton *advedtbtn_rpm_btn, *advedtbtn_tmpt_btn, *AdvEditBtn_custPress_btn;
    QPushButton *btn_stoprpm, *btn_stoptmpt, *tqzero_btn;
    QRadioButton *RadioButton_defPres, *RadioButton_zeroPress, *RadioButton_custPress;
    QGroupBox *PID_Ctrl_Panel;
    QSlider *Gainlimit_Slide, *Epsilon_Slide;
    QSpinBox *Gainlimit_spin;
    QPushButton *ResetPIDoutputBtn;
    QSlider *AdvSmoothSlider1; // 0 Off, 1 On
    QDoubleSpinBox *P_SpinEdit, *I_SpinEdit, *D_SpinEdit;
    QLabel *PVal_lbl, *IVal_lbl, *DVal_lbl, *EpsilonVal_lbl;
    QGroupBox *pnl_debug;
    QLabel *lbl_dbg1, *lbl_txdelay, *lbl_maxtxdelay, *lbl_lastrcvd, *lbl_sending;

signals:
    // The entry column was shown or hidden (the navigation bar widens to 510 or narrows to 390).
    void entryColumnChanged(bool shown);

private:
    // The number in a box; a text that is not a number shows the conversion error and gives nullopt.
    std::optional<double> boxNumber(TNumEdit *box);
    void build();

    SharedState &st_;
    Dialogs &dialogs_;
    Dispatcher &dispatcher_;
    TmptControl *tmpt_ = nullptr;
    // Used until the accessory's is handed over (the PID history belongs to the accessory's).
    std::unique_ptr<TmptControl> ownTmpt_;
    bool inPidSync_ = false;
};

// The refusal of a shear-rate entry while the chosen bob has no shear-rate constant.
QString noShearRateConstantText(const QString &bob);

} // namespace kv
