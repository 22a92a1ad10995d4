#pragma once
// The temperature accessory as the main window drives it: auto-detection through the bath types, the
// connection, the set-point path, the bath's replies and the periodic query and heater refresh of the
// command/reply loop. Widget-free: the state of the window's accessory controls is kept here and
// announced by controlsChanged(); the window binds its widgets to it and forwards the user's changes.
//
//   AccessoryController acc(st, dialogs, link);   // after the link; hooks itself into it
//   acc.ckbox_autodetectClick(true);              // probes the bath; an answer connects it
#include "core/dialogs.h"
#include "core/sharedstate.h"
#include "instrument/linkcontroller.h"
#include "instrument/linkhooks.h"
#include "instrument/tmptcontrol.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

namespace kv {

class AccessoryController : public QObject, public AccessoryHooks {
    Q_OBJECT
public:
    // Clears the accessory record (program start) and becomes the link's accessory hooks until it is
    // destroyed; it must not outlive the link.
    AccessoryController(SharedState &st, Dialogs &dialogs, LinkController &link, QObject *parent = nullptr);
    ~AccessoryController() override;

    TmptControl &tmpt() { return tmpt_; }
    // Sends a new target temperature (display unit) to the bath.
    void ControlToTmpt(double intmpt, int intime) { tmpt_.ControlToTmpt(intmpt, intime); }

    // ---- the main window's handlers ----
    // "Auto Detect Bath" set to `checked`: switching it on probes the bath from type 0 on.
    void ckbox_autodetectClick(bool checked);
    // The accessory list moved to `index` ("None" stops the bath and disconnects it).
    void advcbx_acctypeChange(int index);
    // The accessory answered to `name`, or (empty) is gone: connection state, controls, stand-by
    // temperature, fast-heat record.
    void AccessoryConnect(const QString &name);
    // WM_USER+5: the bath goes to curr_temperature.
    void WMGoToTemperature() { ControlToTmpt(st_.curr_temperature, 0); }
    // The window messages the accessory handles (wm_gototmpt); false for others.
    bool handleMessage(int msg, qintptr wParam = 0, qintptr lParam = 0);

    // ---- AccessoryHooks ----
    void accessoryReply(const QByteArray &reply) override;
    QByteArray temperatureQuery() override;
    QByteArray bathTypeChanged() override;
    void resetAccessory() override;
    void instrumentLost() override;
    void liveRecordHandled() override;

    // ---- the window's accessory controls ----
    int acctype_index = 0;            // the accessory list: "None", "Julabo F26 w/ramping", "Julabo F26",
                                      // "OstrelBath", "OstrelBath W/PID"
    bool acctype_enabled = true;      // the list is disabled while auto-detect is on
    bool autodetect_checked = false;  // "Auto Detect Bath"
    bool fastheat_checked = false;    // "Fast Heat Mode"
    bool pid_panel_visible = false;   // the dashboard's PID panel
    QString acc_label = QStringLiteral("No Bath"); // the dashboard's accessory label
    // The dashboard's gain-limit box in percent; the dashboard keeps it up to date.
    double gainlimit_value = 23;

signals:
    // One or more of the control fields above changed.
    void controlsChanged();
    // A transient status message for ms milliseconds.
    void statusMessage(const QString &text, int ms);
    // Auto-detect moved on to this bath type: what depends on the type (the program command table) is
    // to be built again.
    void bathTypeStepped(int type);

private:
    bool isF() const { return st_.tmpt_units == QLatin1Char('F'); }
    QByteArray unitLetter() const { return isF() ? "F" : "C"; }
    void queueBath(const QByteArray &command);
    // An accessory error shows once until the bath answers normally again; repeats are counted.
    void showBathError(const QString &text);

    SharedState &st_;
    Dialogs &dialogs_;
    LinkController &link_;
    TmptControl tmpt_;
    QHash<QString, int> shown_;
};

} // namespace kv
