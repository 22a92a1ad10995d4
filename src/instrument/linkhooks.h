#pragma once
// What the link controller hands to the parts of the program built around it. Every call has a default
// that does nothing, so the link runs on its own (tests, tools) and each part plugs in what it owns.
#include "core/globalvars.h"

#include <QByteArray>
#include <QString>

namespace kv {

// The main window: dashboard, controls, captions, help and the service views it shows.
class LinkWindowHooks {
public:
    virtual ~LinkWindowHooks() = default;

    enum class Led { Instrument, Accessory };
    virtual void SetLED(Led, bool /*on*/) {}
    // Clears the dashboard's live values.
    virtual void ClearDashBoard() {}
    // Shows livedata after a live record.
    virtual void DisplayLiveData() {}
    // Enables or disables the commands that need an instrument; disabling also turns the LEDs off and
    // clears the dashboard.
    virtual void CommCtrlSetup(bool /*enabled*/) {}
    // After a reply has been handled and before the next command goes out: the debug panel (comms_delay,
    // max_comms_delay, the reply body, lastcmd) and the stand-by temperature controls.
    virtual void replyHandled(const QByteArray & /*body*/) {}
    // A memory block was decoded: the torque-multiplier drop-down shows currentMemRec.TorqueMult and the
    // instrument LED vktconnected; accepted enables the linearity and torque-multiplier commands, else
    // the drop-down is disabled.
    virtual void memoryBlockShown(bool /*accepted*/) {}
    // A memory write was read back and matched: the drop-down shows the new torque multiplier.
    virtual void memoryWritten() {}
    virtual bool torqueMultViewShowing() const { return false; }
    // A torque-multiplier sample (while tqmultiplier.incalc and the motor turns).
    virtual void addTRQM_GridRow(double /*torque*/, double /*speed*/, double /*temperature*/, double /*pressure*/,
                                 double /*viscosity*/, double /*shearStress*/, int /*pntcnt*/) {}
    virtual void LipSealSetup(bool /*show*/) {}
    // Options of the instrument now connected.
    virtual void VKTsettingsAplication() {}
    // Ribbon and window caption.
    virtual void setCaption(const QString & /*caption*/) {}
    // The instrument-name label.
    virtual void clearInstrumentName() {}
    virtual void openHelp(int /*context*/) {}
    // The memory-log viewer, modal.
    virtual void showMemoryLogViewer() {}
    // A fault shown once is repeating (status bar).
    virtual void repeatedFault(const QString & /*text*/, int /*count*/) {}
    // A window message to the main window (wm_updatePIDpar from the accessory), handled before the call
    // returns.
    virtual void sendMessage(int /*msg*/, qintptr /*wParam*/ = 0, qintptr /*lParam*/ = 0) {}
};

// The run's data taking, asked on every live record while a test runs.
class DataTakingHooks {
public:
    virtual ~DataTakingHooks() = default;
    // Every live record of a run, first.
    virtual void liveRecordInRun() {}
    // The data-point rules, asked in this order until one is true; not asked for a record the instrument
    // sent before it answered the speed command last queued (a point due then waits for the next record).
    virtual bool TakeQTData() { return false; }
    virtual bool TakeKZNData() { return false; }
    virtual bool TakeQStepsTestData() { return false; }
    // A point is due: the raw-data row is stored and plotted (for test type 3 the Quick Test list's test
    // number takes the Quick Steps view's data id first).
    virtual void storeDataPoint() {}
    // A power-law point of the stored record (x shear rate, y shear stress, t temperature).
    virtual void addPowerLawPoint(const TPL_point & /*point*/) {}
    // QkTestInfo.calc_pl is set: fit the collected points, store the row, empty the list.
    virtual void calcPowerLaw() {}
};

// The temperature accessory behind the instrument. The implementation holds the link controller and
// uses its public members (acc_comm_err_cnt, last_aw_sent, CommErrorCount) and the transmit queue.
class AccessoryHooks {
public:
    virtual ~AccessoryHooks() = default;
    // A reply that starts with "AW"; `reply` is the rest after "AW" (trailer removed).
    virtual void accessoryReply(const QByteArray & /*reply*/) {}
    // The bath's temperature query without "AW", for the periodic query (60 records with a bath
    // connected); empty sends "RC" instead.
    virtual QByteArray temperatureQuery() { return {}; }
    // Auto-detect moved on to AccInfo.acc_bath_type (already counted up): rebuild what depends on the
    // type and return its identification command without "AW" (it becomes last_aw_sent).
    virtual QByteArray bathTypeChanged() { return {}; }
    // Repeated failures: the accessory record is cleared and connected again by its name (acc_ID).
    virtual void resetAccessory() {}
    // The instrument was lost: auto-detect is switched off.
    virtual void instrumentLost() {}
    // After a live record (set-point bookkeeping and the heater refresh).
    virtual void liveRecordHandled() {}
};

} // namespace kv
