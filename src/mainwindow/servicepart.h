#pragma once
// The service tools in the main window: the torque-multiplier view (view tag 4) with the linearity
// check, the ribbon's torque-multiplier drop-down, the lip seal's usage on the "Lip Seal" ribbon page and
// its history window. Program installs it as the window's service part:
//
//   ServicePanel service(st, dialogs, clock, timers, window);
//   window.installParts({... .service = &service});
#include "mainwindow/mainwindowparts.h"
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

class ServicePanel final : public ServicePart, public SealDisplay {
public:
    ServicePanel(SharedState &st, Dialogs &dialogs, Clock &clock, TimerSource &timers, Ttms_MainForm &window);
    ~ServicePanel() override;

    void attach(Ttms_MainForm &window) override;

    // ---- ServicePart ----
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
    // The ribbon button: the view, its chart set up.
    void AdvTRQ_GlowBttnClick();
    void advglwbtn_sealhistClick();
    void advglwbtn_sealresetClick() { seal_.advglwbtn_sealresetClick(); }
    // wm_startlinchk: the progress note of a check.
    void WMStartLinCheck(qintptr wParam, qintptr lParam);

    TorqueMultCalculator &calculator() { return calc_; }
    CheckSequence &checks() { return checks_; }
    LipSealKeeper &seal() { return seal_; }
    // nullptr before attach.
    Tfram_TqMGraph *view() const { return view_; }
    TqMultDropDown *dropDown() const { return dropDown_; }

private:
    // The seal table on the data module's connection while it is open.
    SealStore *sealStore();
    bool torqueMultViewVisible() const;

    SharedState &st_;
    Dialogs &dialogs_;
    Ttms_MainForm &window_;
    TorqueMultCalculator calc_;
    CheckSequence checks_;
    LipSealKeeper seal_;
    std::unique_ptr<SealStore> store_;
    Tfram_TqMGraph *view_ = nullptr;        // owned by the window
    TqMultDropDown *dropDown_ = nullptr;    // owned by the window
    bool attached_ = false;
};

} // namespace kv
