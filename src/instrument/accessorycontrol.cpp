/*
 * Drives the temperature bath for the main window, keeping the bath's state in st_.AccInfo and the
 * window's control fields here, and emitting controlsChanged after each handler. Bath commands are
 * framed and appended to the shared transmit queue through queueBath, and link_.last_aw_sent holds
 * the last one so that a '?' reply can resend it. The link calls the AccessoryHooks methods from
 * its command/reply loop. accessoryReply dispatches on the first character of the processed reply.
 * An identification reply leads to AccessoryConnect, which sets the control fields and the
 * stand-by temperature, and then to a set-point send through tmpt_.
 */
#include "instrument/accessorycontrol.h"

#include "core/datalibs.h"
#include "core/numtext.h"
#include "instrument/vktcomms.h"

namespace kv {

namespace {

// Bath replies and time-outs in a row after which the queue of bath commands is given up.
constexpr int max_bath_retries = 5;
// The heater's set point is worked out again every this many live records.
constexpr int heater_refresh_records = 55;
// The dashboard label used whenever no bath is connected; it is the same text as acc_label's
// default.
const QString noBath = QStringLiteral("No Bath");

} // namespace

AccessoryController::AccessoryController(SharedState &st, Dialogs &dialogs, LinkController &link, QObject *parent)
    : QObject(parent), st_(st), dialogs_(dialogs), link_(link), tmpt_(st)
{
    ClearAccRec(st_.AccInfo);
    // Changed PID parameters reach the window as wm_updatePIDpar through the link's window hooks.
    tmpt_.pidParametersChanged = [this] { link_.windowHooks().sendMessage(wm_updatePIDpar); };
    link_.setAccessoryHooks(this);
}

// Unhooking makes the link fall back to its do-nothing accessory hooks, so the link never calls a
// destroyed controller.
AccessoryController::~AccessoryController() { link_.setAccessoryHooks(nullptr); }

void AccessoryController::queueBath(const QByteArray &command)
{
    // The link takes the head of the transmit queue before its own routine query, so the bath
    // command goes out after the next reply.
    Add_To_Transmit(st_, FrameCommand(vktcmds[5] + command));
}

// ---- the main window's handlers ----

void AccessoryController::ckbox_autodetectClick(bool checked)
{
    AccessoryRecord &acc = st_.AccInfo;
    autodetect_checked = checked;
    acctype_enabled = !checked;
    // A search starts only when the record's flag really changes; a click that repeats the value
    // only refreshes the control fields.
    if (checked != acc.acc_autodetect) {
        acc.acc_autodetect = checked;
        if (checked) {
            emit statusMessage(QStringLiteral("Auto-detecting Temperature Bath"), 2000);
            // The search begins at type 0. On failed replies the link's CommErrorCount steps
            // acc_bath_type up, as far as acc_max_baths.
            acc.acc_bath_type = 0;
            // Failures of an earlier search must not cut this one short.
            link_.acc_comm_err_cnt = 0;
            link_.last_aw_sent = ProcessCommAndOutput(tc_identify, 0, 0, {});
            queueBath(link_.last_aw_sent);
        }
    }
    // While st_.zkstarting is set, the change is not recorded as an options change.
    if (!st_.zkstarting)
        st_.optschanged = true;
    emit controlsChanged();
}

void AccessoryController::advcbx_acctypeChange(int index)
{
    AccessoryRecord &acc = st_.AccInfo;
    acctype_index = index;
    // This matches the list position against the record, as AccessoryConnect computes it. For
    // example, type 0 with acc_ostrel set gives 0 + 2×1 = 2, which is index 3, and that selection
    // does nothing.
    if (index - 1 != acc.acc_bath_type + 2 * int(acc.acc_ostrel)) {
        link_.acc_comm_err_cnt = 0;
        // "None" sends a stop to the current type with argument 2 and then drops the connection.
        // The nested ckbox_autodetectClick emits controlsChanged once more.
        if (index == 0 && acc.acc_bath_type >= 0) {
            queueBath(ProcessCommAndOutput(tc_startstop, acc.acc_bath_type, 2, {}));
            acc.acc_connected = false;
            acc.acc_bath_type = 0;
            ckbox_autodetectClick(false);
            link_.windowHooks().SetLED(LinkWindowHooks::Led::Accessory, false);
            acc_label = noBath;
            pid_panel_visible = false;
        }
    }
    emit controlsChanged();
}

void AccessoryController::AccessoryConnect(const QString &name)
{
    AccessoryRecord &acc = st_.AccInfo;
    TFastHeatRec &heat = st_.FastHeat;
    acc.acc_ID = name;
    acc.acc_connected = !name.isEmpty();
    link_.windowHooks().SetLED(LinkWindowHooks::Led::Accessory, acc.acc_connected);
    if (acc.acc_connected) {
        acc_label = name;
        // A bath flagged acc_ostrel_new always selects index 4; otherwise the index is type + 1 +
        // 2 × acc_ostrel.
        acctype_index = acc.acc_ostrel_new ? 4 : acc.acc_bath_type + 1 + 2 * int(acc.acc_ostrel);
        pid_panel_visible = acc.acc_ostrel_new;
        tmpt_.ClearHeatRec(heat);
        // The box is in percent and the record holds a fraction: 23 becomes 0.23.
        heat.gainlimit = gainlimit_value * 0.01;
        // Both Ostrel entries stand by at the MinMaxTmpt value for the unit (row 1 for F, row 0
        // for C). Copying it into def_tsetpoint makes the send after identification target it.
        if (acctype_index == 3 || acctype_index == 4) {
            // The heater stands by switched off.
            st_.curr_temperature = isF() ? MinMaxTmpt[1][1] : MinMaxTmpt[0][1];
            st_.def_tsetpoint = st_.curr_temperature;
        } else {
            // 77 °F is 25 °C, so both units start at the same room value.
            st_.curr_temperature = isF() ? 77 : 25;
        }
    } else {
        pid_panel_visible = false;
        acc_label = noBath;
        ckbox_autodetectClick(false);
        acctype_index = 0;
        st_.optschanged = true;
    }
    // Fast heat is kept only for index 3: a disconnect (index 0) or the PID entry clears it.
    heat.dofastheat = acctype_index == 3;
    fastheat_checked = heat.dofastheat;
    emit controlsChanged();
}

bool AccessoryController::handleMessage(int msg, qintptr, qintptr)
{
    if (msg != wm_gototmpt)
        return false;
    WMGoToTemperature();
    return true;
}

// ---- the link's hooks ----

void AccessoryController::accessoryReply(const QByteArray &reply)
{
    AccessoryRecord &acc = st_.AccInfo;
    QByteArray result;
    // result is built from the reply and the last bath command sent, and its first character
    // selects the case below.
    ProcessCommAndResponse(acc.acc_bath_type, reply, link_.last_aw_sent, result, acc.acc_ostrel, isF());
    const char kind = result.at(0);
    // The failure counts against the accessory, not the instrument, and lets auto-detect move on.
    // At 2 failures CommErrorCount steps to the next bath type and resets the count.
    if (kind == '?') {
        link_.CommErrorCount(link_.acc_comm_err_cnt, false, true);
        if (link_.acc_comm_err_cnt > max_bath_retries)
            Add_To_Transmit(st_, {});
        else if (!link_.last_aw_sent.isEmpty()) // nothing to repeat after the accessory was reset
            queueBath(link_.last_aw_sent);
        return;
    }
    // An "NA" result changes nothing, not even the failure count.
    if (result == "NA")
        return;
    // The bath answered: failures are counted in a row.
    link_.acc_comm_err_cnt = 0;
    const std::optional<double> value = parseNumber(QString::fromLatin1(result.mid(1)));
    // Converts a Celsius value to the display unit.
    auto displayed = [&](double c) { return isF() ? CtoF(c) : c; };

    switch (kind) {
    case 'E':
        showBathError(AccessoryErrorText(result.mid(1).toInt()));
        break;
    case 'A':
        // 999 is the same value written when a temperature reply does not parse.
        st_.livedata[8] = 999;
        emit statusMessage(QStringLiteral("Temperature bath alarm %1: the bath temperature cannot be read.")
                               .arg(QString::fromLatin1(result.mid(1))),
                           2000);
        break;
    case 'I': {
        // For bath type 1 an identification reply is ignored.
        if (acc.acc_bath_type == 1)
            break;
        shown_.clear();
        QString name = QString::fromLatin1(result.mid(1, 30));
        // The raw reply, not the processed result, is compared, and only an exact match sets the
        // flag and replaces the name.
        acc.acc_ostrel_new = reply == "IJV-406";
        if (acc.acc_ostrel_new)
            name = QStringLiteral("ROV EveRozo");
        AccessoryConnect(name);
        // After AccessoryConnect, def_tsetpoint holds the stand-by value for Ostrel baths, so that
        // is the first target sent.
        st_.curr_temperature = st_.def_tsetpoint;
        ControlToTmpt(st_.curr_temperature, 0);
        break;
    }
    case 'T':
        shown_.clear();
        st_.livedata[8] = value ? displayed(*value) : 999;
        break;
    case 'S':
        shown_.clear();
        if (value) {
            st_.FastHeat.actual_stpt = displayed(*value);
            // The row shows the commanded temperature; the parsed set point is kept only in
            // FastHeat.actual_stpt.
            st_.livedata[9] = st_.curr_temperature;
        } else {
            st_.livedata[9] = 999;
        }
        break;
    default:
        break;
    }
}

QByteArray AccessoryController::temperatureQuery()
{
    return ProcessCommAndOutput(tc_readtemp, st_.AccInfo.acc_bath_type, 0, unitLetter());
}

QByteArray AccessoryController::bathTypeChanged()
{
    emit bathTypeStepped(st_.AccInfo.acc_bath_type);
    // The link stores the identify command built here as last_aw_sent.
    return ProcessCommAndOutput(tc_identify, st_.AccInfo.acc_bath_type, 0, {});
}

void AccessoryController::resetAccessory()
{
    ClearAccRec(st_.AccInfo);
    // The connection state is applied again from the cleared record's acc_ID.
    AccessoryConnect(st_.AccInfo.acc_ID);
}

void AccessoryController::instrumentLost() { ckbox_autodetectClick(false); }

void AccessoryController::liveRecordHandled()
{
    // The link counts one per live record while a bath is connected and resets the count to 0 once
    // it reaches 60 and a temperature query goes out. So n hits 55 once per query cycle, and 110
    // only if no query was sent.
    const int n = link_.get_tmpt_cnt;
    // The heater is live on index 3 with fast heat on, or always on index 4.
    const bool heater = (acctype_index == 3 && st_.FastHeat.dofastheat) || acctype_index == 4;
    if (heater && st_.AccInfo.acc_connected && n > 0 && n % heater_refresh_records == 0)
        ControlToTmpt(st_.curr_temperature, 0);
}

void AccessoryController::showBathError(const QString &text)
{
    // Counts per exact text: the first occurrence opens a dialog, and later ones (n = 2, 3, …)
    // only log and go to the window's repeatedFault.
    const int n = ++shown_[text];
    if (n == 1) {
        dialogs_.error(text);
        return;
    }
    qWarning("temperature accessory: repeated (%d): %s", n, qPrintable(text));
    link_.windowHooks().repeatedFault(text, n);
}

} // namespace kv
