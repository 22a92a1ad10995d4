#pragma once
// Program-wide constants, label tables, record types and the small number and time routines.
#include <QLocale>
#include <QString>
#include <QTime>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

namespace kv {

// Extended arithmetic where the instrument formulas call for it.
static_assert(std::numeric_limits<long double>::digits == 64, "long double must be 80-bit extended precision");

// ---- window messages (WM_USER + 1 .. + 11) ----
inline constexpr int WM_USER = 1024;
inline constexpr int wm_showtests = 1025;
inline constexpr int wm_writemem = 1026;
inline constexpr int wm_executetest = 1027;
inline constexpr int wm_testcomplete = 1028;
inline constexpr int wm_gototmpt = 1029;
inline constexpr int wm_closewindow = 1030;
inline constexpr int wm_startfavtest = 1031;
inline constexpr int wm_startlinchk = 1032;
inline constexpr int wm_ResendReadMem = 1033;
inline constexpr int wm_Execframe = 1034;
inline constexpr int wm_updatePIDpar = 1035;

// ---- named numbers and texts ----
inline constexpr int num_shrates = 4;
inline constexpr int secspermin = 60;
inline constexpr int secsperhr = 3600;
inline constexpr const char *defpltcfgfile = "def~plt.cfg";
inline constexpr const char *userpltcfgfile = "user~plt.cfg";
// The report library's file name on this platform.
inline constexpr const char *vktflexviewdll = "libdravix.so";

// ---- label tables (index ranges as the program uses them; unused slots are empty) ----
inline constexpr const char *TestTypes[4] = {"", "Quick Test", "KESTUN Program", "Quick Steps"};
inline constexpr const char *QTestStats[6] = {"Preparing Test", "Ramping to Temperature", "Running Speed Ramps",
                                              "Performing Mix Step", "Auto-Zeroing", "Quick Test Complete"};
inline constexpr const char *KznStats[1] = {"KESTUN Program Complete"};
inline constexpr const char *LogCats[3] = {"Tests", "Calculation", "Calibration"};
inline constexpr const char *LogSubCats[9] = {"Quick Test",        "KESTUN Test", "Power Law",
                                              "Linearity Check",   "Torque Multiplier", "Torque Cal",
                                              "Temperature Cal",   "Pressure Cal", "Bounce Check"};
inline constexpr const char *MeasSystem[2] = {"CGS", "SI"};
// [0] viscosity, [1] shear stress; second index 0 SI, 1 CGS.
inline constexpr const char *MeasLabels[2][2] = {{"mPas", "cP"}, {"N/m²", "D/cm²"}};
inline constexpr const char *SpeedSystem[2] = {"RPM", "SR"};
inline constexpr const char *TmptLabels[2] = {"°C", "°F"};
inline constexpr char TmptSystem[2] = {'C', 'F'};
inline constexpr const char *FalseTrue[2] = {"0", "1"};
// [1] minimum, [2] maximum.
inline constexpr double MinMaxSpeed[3] = {0.0, 0.0, 1000.0};
// [unit 0 C / 1 F][1 minimum, 2 maximum]
inline constexpr double MinMaxTmpt[2][3] = {{0.0, -22.0, 280.0}, {0.0, -7.6, 504.0}};
inline constexpr double MinMaxStTmpt[2][3] = {{0.0, -22.0, 340.0}, {0.0, -7.6, 644.0}};

// ---- shared record types ----

// An array indexed from 1, as the instrument tables and live values are numbered.
template <typename T, int N>
struct OneBased {
    std::array<T, N> v{};
    T &operator[](int i) { return v.at(std::size_t(i - 1)); }
    const T &operator[](int i) const { return v.at(std::size_t(i - 1)); }
};

// 1 torque %, 2 speed rpm, 3 sample temperature C, 4 pressure psi, 5 viscosity, 6 shear stress,
// 7 shear rate, 8 bath temperature, 9 bath set point.
using TLiveData = OneBased<double, 9>;
// 1 torque, 2 thermometer, 3 pressure counts.
using TLiveAdc = OneBased<quint16, 3>;
using TShearRates = OneBased<double, 4>;

struct TGeometryRec {
    float src = 0;  // shear rate per rpm
    float smc = 0;  // shear-stress constant
    QString bob;
};

struct TTorqueMultCalRec {
    int pntcnt = 0;
    double tqtotal = 0;
    bool incalc = false;
};

struct TCalibrationRec {
    double offset = 0, scale = 0, lopnt = 0, hipnt = 0;
    bool incal = false;
};

struct TPL_point {
    double xdata = 0, ydata = 0, tdata = 0;
};

struct TQTestRec {
    int phase = 0;
    int do_tmpt = 0;
    int wait_tmpt = 0;
    int dataint = 0;
    int Step_Counter = 0;
    int rampcnt = 0;
    int datamode = 0;
    int mx_time = 0;
    int hld_time = 0;
    int azero_time = 0;
    // The speed hold time parked while an auto-zero uses hld_time (its own field: the Quick Test list's
    // last shown template is another value).
    int last_tst = 0;
    double tmpt_tol = 0;
    double total_testtime = 0;
    double start_testtime = 0;
    double last_holdtime = 0;
    QString datatime;
    bool calc_pl = false;
    bool do_pl = false;
    bool do_mix = false;
    bool mixing = false;
    bool mix_done = false;
    bool tmpt_rchd = false;
    bool azero = false;
    bool azeroing = false;
    bool azero_done = false;
    bool skip_step = false;
    bool singlepointtaken = false;
    bool lastramp = false;
};

struct TRampRec {
    int numspds = 1;
    int numloops = 1;
    int dcoll = 1;
    bool do_azero = false;
    bool wait_for_tmpt = false;
    bool use_temp_control = false;
    bool power_law = false;
    bool settle_stp = false;
    QString azero_time;
    QString settle_spd;
    QString settle_time;
    QString settle_sr;
    QString temp_spd;
    QString temp_sr;
    QString settle_datatime;
    QString hldtime;
    QString datatime;
};

struct TSealTimer {
    int ls_reminder = 0;
    int ls_days = 0;
    QString ls_chdate;
    QString ls_hhmmss;
    QString ls_sealnum;
    bool ls_setup = false;
};

// The instrument's memory block decoded (fields in the block's declared order).
struct TMemRec {
    quint8 CheckSum = 0, Channel = 0, Direction = 0, Windings = 0;
    quint16 TorqueMult = 0, SampRate = 0;
    QString IDString, FWVer, HWVer, PCBSerNo, UnitSerNo, ManfDate, CalDate, CalChkDate;
    float RTDScale = 0, RTDOff = 0, TqScale = 0, TqOff = 0, PulseRate = 0, AccRate = 0, PSIscale = 0, PSIOff = 0;
};

struct AccessoryRecord {
    int acc_bath_type = 0;
    int acc_max_baths = 0;
    int data_interval = 0;
    bool acc_ostrel = false;
    bool acc_ostrel_new = false;
    bool reset_done = false;
    bool acc_autodetect = false;
    bool acc_connected = false;
    QString acc_ID;
};

struct TFastHeatRec {
    double epsilon = 0, gainlimit = 0, curnt_stpt = 0, orig_stpt = 0, actual_stpt = 0;
    bool dofastheat = false, docoarseadj = false;
    float Pcoeff = 0, Icoeff = 0, Dcoeff = 0;
    int counter = 0;
};

// Clears the in-calibration flag, offset and scale; the low and high points stay.
void InitCalibrationRec(TCalibrationRec &rec);

// ---- number routines ----
inline int Imax(int a, int b) { return a > b ? a : b; }
inline int Imin(int a, int b) { return a < b ? a : b; }
inline double Rmax(double v1, double v2) { return v1 > v2 ? v1 : v2; }
inline double Rmin(double v1, double v2) { return v1 >= v2 ? v2 : v1; }

// Rounds to `places` decimals, halves away from zero, judged on the exact stored value; places < 0 does nothing.
void Round_Off(double &number, int places, bool roff = false);
// Convenience form returning the rounded value.
double RoundedOff(double number, int places);
int Decimal_Precision(double rdata, int limit, bool hundreths);
// Display text in the user's locale with Decimal_Precision decimals.
QString FormatData(double rdata, int limit, bool hundreths);

// ---- time routines ----
double TimeToSeconds(double intime_days);
// "hh:mm:ss" / "mm:ss" text of a number of seconds; "--:--" when negative, not finite or 2^63 or more.
QString TimeInterval(double intime, bool largetime, bool micro, bool dohours);
// The longest stored time read as a run time: the seconds an int holds (about 68 years). A longer text is
// not a run time but damage, and is refused.
inline constexpr qint64 max_run_seconds = std::numeric_limits<int>::max();
// Seconds of an "hh:mm:ss" (dohrs) or "mm:ss" text, read by fields (blanks of unfilled mask digits are
// dropped, a blank field counts as 0); nullopt when the text is empty, a field is not a number (a sign
// included) or the time is longer than max_run_seconds.
std::optional<int> ReadTimeText(const QString &intime, bool dohrs);
// ReadTimeText, with 0 for a text that does not read.
int ReverseTime(const QString &intime, bool dohrs, bool micro = false);
// A time typed in a masked box or cell, or written in a description, read by fields: "5:00" is five minutes,
// "2:00:00" two hours, blanks of unfilled mask places are dropped. It is raised to `minimum` seconds and
// written by fields, as "hh:mm:ss" (hours) or "mm:ss". nullopt when it does not read as a time (no ":",
// anything but digits, blanks and ":", or more seconds than an int holds) or when its text is longer than
// `width`, the column it is stored in.
std::optional<QString> timeByFields(const QString &text, bool hours, int minimum, int width);

// A time in the locale's long format without its time-zone field (log lines).
QString LongTimeText(const QLocale &locale, const QTime &time);

// The folder of inPath when it exists, else startupPath; it becomes the current folder too.
QString CheckPath(const QString &inPath, const QString &startupPath);

} // namespace kv
