#pragma once
// The temperature accessory's protocol: the command table, the command builder, the reply classifier,
// the set-point path with its limits and the heater's two set-point adjustments.
//
// Accessory commands go out as "AW" + command; the instrument relays them to the bath and its answer
// comes back as a reply that starts with "AW". Numbers in commands and classifier results are C-locale
// text; reply fields are read with "." or ",".
#include "core/sharedstate.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace kv {

struct ImdCmdRecord {
    const char *ICmd;    // the tag a reply to this command is recognised by
    const char *ICmdFmt; // the command, a pattern where it takes a value
    int IRespLen;        // length of the reply's value field
    int IMult;           // scale factor of the value
};

inline constexpr int num_tmpt_cmds = 9;
// Row 0 the circulator protocol, row 1 the heater controller's; entries 1..9 (slot 0 unused).
inline constexpr ImdCmdRecord TmptCommands[2][num_tmpt_cmds + 1] = {
    {{"", "", 0, 0},
     {"I", "I", 6, 1},
     {"T", "T", 4, 10},
     {"S", "S", 4, 10},
     {"RS", "RS%4.4d%1s", 4, 10},
     {"RA", "RA%1.1d", 1, 1},
     {"M", "M", 4, 10},
     {"RM", "RM%4.4d%1s", 4, 10},
     {"NUL", "NUL", 1, 1},
     {"?", "?", 1, 1}},
    {{"", "", 0, 0},
     {"!", "SE0", 1, 1},
     {"RT", "RT", 5, 1},
     {".", "RS", 5, 1},
     {"!", "SS%1.2f", 6, 1},
     {"!", "SO1", 1, 1},
     {"!", "SO1", 1, 1},
     {"!", "SO1", 1, 1},
     {"!", "SO0", 1, 1},
     {"?", "?", 1, 1}},
};

// Entries of the table by what they do.
enum TmptCmd { tc_identify = 1, tc_readtemp = 2, tc_readsetpt = 3, tc_writesetpt = 4, tc_startstop = 5, tc_ramp = 7 };

inline constexpr const char *acc_names[4] = {"Julabo F26(w/ramping)", "Julabo F26", "OstrelBath", "PIDBath"};
// Texts of the accessory error codes 3..5.
inline constexpr const char *acc_errors[3] = {"Probe has been disconnected from the controller.",
                                              "Probe has been removed from the OstrelBath container.",
                                              "OstrelBath has exceed temperature limits."};
// The text of an accessory error code (codes without a text of their own get a general one).
QString AccessoryErrorText(int code);

// The command body (without "AW") of table entry indx (outside 1..9: entry 2) for bath type btype
// (row 1 for type 2, else row 0); empty for a negative type.
QByteArray ProcessCommAndOutput(int indx, int btype, double value_in, const QByteArray &units_in);

// Classifies one bath reply (without "AW"). result:
//   "NA"        nothing to act on (negative type)
//   "?"         not recognised: the command is to be sent again
//   "E" + code  the heater reports error code 3..9
//   "A" + code  a circulator reports an alarm on its temperature reading (no value)
//   "I" + name  identification; tsel becomes whether it is the OstrelBath ("JV-10" or "JV-40")
//   "T" + value, "S" + value   temperature, set point in degrees C with one decimal; a field that is
//               not a number is passed on as it is, so it reads as no number
//   else        the first 30 characters of the reply (answers to the other commands; the heater's
//               from its "!")
// tsel is the OstrelBath flag: its replies carry error codes, and in degrees F (is_F) its values are in F.
void ProcessCommAndResponse(int btype, const QByteArray &resp_in, const QByteArray &lastsent, QByteArray &result,
                            bool &tsel, bool is_F);

// The record as at program start: nothing connected, auto-detect off, bath type 0 of at most 1.
void ClearAccRec(AccessoryRecord &arec);
// The bath flags of an accessory list index: 1 type 0; 2 type 1; 3 type 0 OstrelBath; 4 type 0 OstrelBath
// with PID control; 0 and others type 0 without OstrelBath.
void SetAccessoryIndexFlags(AccessoryRecord &arec, int index);

bool IsAtTemperature(double cur, double setpt, double tol);

// The set-point path. Holds the PID adjustment's state between calls.
class TmptControl {
public:
    explicit TmptControl(SharedState &st) : st_(st) {}

    // Called after the heater's P, I and D changed (the dashboard shows them: WM_USER+11).
    std::function<void()> pidParametersChanged;

    // Sends a new target temperature (display unit) to the bath: ramp (circulator with ramping), set
    // point, set-point read, start.
    void ControlToTmpt(double intmpt, int intime);
    // intmpt within the set-point limits of the accessory and unit.
    double LimitTemperature(double intmpt) const;
    // The older heater controller's set point for curr_stpt, for a sample at curr_tmpt (display unit).
    double AdjustSetpoint(TFastHeatRec &inheat, double curr_stpt, double curr_tmpt) const;
    // The newer heater controller's set point: a PID step towards inheat.orig_stpt.
    double PIDAdjSetpoint(TFastHeatRec &inheat, double instpt);
    // Resets the fast-heat record to the stand-by temperature and the default coefficients.
    void ClearHeatRec(TFastHeatRec &inheat);

private:
    bool isF() const { return st_.tmpt_units == QLatin1Char('F'); }
    void announcePid();

    SharedState &st_;
    // PID state of the newer heater controller.
    double terr_old_ = 0;
    double start_temp_ = 0;
    double Old_Setpoint_ = 0;
    double orig_dif_ = 0;
    double integral_ = 0;
};

} // namespace kv
