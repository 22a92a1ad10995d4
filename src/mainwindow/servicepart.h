#pragma once
// The service tools on the main window: the memory parameter window behind the quick-access button
// "VKT", the calibration wizard behind the (hidden) "Calibrate" tool bar, the memory log viewer the link
// opens after repeated bad memory blocks, the torque-multiplier view (view tag 4) with the linearity
// check, the ribbon's torque-multiplier drop-down, and the lip seal's usage on the "Lip Seal" ribbon
// page with its history window. Each service window is created per use, shown modally and freed.
//
//   ServicePanel service(st, dialogs, clock, timers, window);
//   window.installParts({... .service = &service});
#include "mainwindow/mainwindowparts.h"
#include "service/calibration.h"
#include "service/lincheck.h"
#include "service/lipseal.h"
#include "service/sealstore.h"
#include "service/torquemult.h"

#include <memory>

namespace kv {

class Clock;
class Dialogs;
class TimerSource;
class Tfram_TqMGraph;
class TqMultDropDown;
class Ttms_MainForm;

class ServicePanel final : public ServicePart, public SealDisplay {
public:
    ServicePanel(SharedState &st, Dialogs &dialogs, Clock &clock, TimerSource &timers, Ttms_MainForm &window);
    ~ServicePanel() override;

    void attach(Ttms_MainForm &window) override;

    // ---- ServicePart ----
    void showMemoryLogViewer() override;
    void memoryBlockShown(bool accepted) override;
    void memoryWritten() override;
    void addTRQM_GridRow(double torque, double speed, double temperature, double pressure, double viscosity,
                         double shearStress, int pntcnt) override;
    void LipSealSetup(bool newseal) override;
    void storeSealUsage() override;
    void sealTick() override;
    void runEnded() override;

    // ---- SealDisplay ----
    void showSeal(const TSealTimer &timer) override;
    void showUsage(const QString &hhmmss, int days) override;
    void showReminder(int days) override;
    void setResetEnabled(bool enabled) override;
    void showMessage(const QString &text, int ms) override;

    // ---- commands ----
    // The quick-access button "VKT": the memory parameter window. After a confirmed restore the program
    // ends.
    void btn_qkaccessClick();
    // A Calibrate button by its tag (1 torque, 2 temperature, 3 pressure): the calibration wizard.
    void advglwbtn_caltqmultClick(int tag);
    // "Linearity" (tag 1) or "Bounce" (tag 2): the check window, for the bobs B1 and B5 only.
    void advglwbtn_callinearityClick(int tag);
    // The ribbon button: the torque-multiplier view, its chart set up.
    void AdvTRQ_GlowBttnClick();
    void advglwbtn_sealhistClick();
    void advglwbtn_sealresetClick();
    // wm_startlinchk: the progress note of a check.
    void WMStartLinCheck(qintptr wParam, qintptr lParam);

    CalibrationModule &calibration() { return calibration_; }
    TorqueMultCalculator &calculator() { return calc_; }
    CheckSequence &checks() { return checks_; }
    LipSealKeeper &seal() { return seal_; }
    // Drops the seal store and its connection handle (before the data module's connection closes).
    void releaseSealStore() { store_.reset(); }
    // nullptr before attach.
    Tfram_TqMGraph *view() const { return view_; }
    TqMultDropDown *dropDown() const { return dropDown_; }

private:
    // The seal table on the data module's connection while it is open.
    SealStore *sealStore();
    bool torqueMultViewVisible() const;
    // After a change of user: what runs in the torque-multiplier view or its drop-down (a calculation, a
    // linearity check) for a function the user may not use is stopped.
    void stopWithheld();
    // The ribbon's box: the multiplier of the instrument's block.
    void showInstrumentMultiplier();

    SharedState &st_;
    Dialogs &dialogs_;
    Ttms_MainForm *window_;
    CalibrationModule calibration_;
    TorqueMultCalculator calc_;
    CheckSequence checks_;
    LipSealKeeper seal_;
    std::unique_ptr<SealStore> store_;
    Tfram_TqMGraph *view_ = nullptr;     // owned by the window
    TqMultDropDown *dropDown_ = nullptr; // owned by the window
    bool attached_ = false;
    // The command through which the last calculation or accept was asked for (the view's or the drop-down's).
    QString calcCommand_;
};

} // namespace kv
