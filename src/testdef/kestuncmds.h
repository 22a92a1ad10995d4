#pragma once
// The KESTUN program language: the 18 command definitions (17 commands and the end entry NUL), their
// parameter masks, limits and kinds. The editor, the program check, the legacy import and the
// interpreter all read one table. The two temperature commands copy their command pictures, parameter
// count and scale from the bath protocol row in use, so there is one table per bath row.
#include <QChar>
#include <QString>
#include <QStringList>

#include <QtGlobal>

#include <array>
#include <optional>
#include <vector>

namespace kv {

enum class ActionType { ViscCmd, ThCtrlCmd, DTimerCmd, UTimerCmd, CfgCmd, DataCmd, MsgCmd, FileCmd, LoopCmd, NullCmd };
enum class ParameterType { SpeedParm, TemperatureParm, TimeParm, TorqueParm, DataParm, TextParm, NullParm };

struct KznRecord {
    QString BCmd;         // "WTI": the text a program step holds
    QString BCmdCat;      // one of kestuncats; empty for NUL
    QString BCmdName;     // description in the command list
    QString BUnitText;
    QString BExecuteText; // status text while a step of this command runs
    QString BParamFmt1;   // edit masks (one of KestunMasks), empty when there is no parameter
    QString BParamFmt2;
    QString BPortCmd;     // picture of the instrument command the step sends; empty when none
    int BLoLimit = 0;     // limits of a parameter value times BMultiplier; both 0: no range
    int BHiLimit = 0;
    int BParamCount = 0;
    int BMultiplier = 1;
    ActionType BAction = ActionType::NullCmd;
    ParameterType BParamType1 = ParameterType::NullParm;
    ParameterType BParamType2 = ParameterType::NullParm;

    bool hasLimits() const { return BLoLimit != 0 || BHiLimit != 0; }
    double lowValue() const { return double(BLoLimit) / BMultiplier; }
    double highValue() const { return double(BHiLimit) / BMultiplier; }
    // Edit mask of parameter column 2 or 3 of a program grid (as the editor asks for it).
    QString maskForColumn(int column) const { return BParamCount == 1 || column < 3 ? BParamFmt1 : BParamFmt2; }
};

inline const std::array<QString, 4> kestuncats = {QStringLiteral("WAIT"), QStringLiteral("SET"), QStringLiteral("DATA"),
                                                   QStringLiteral("LOOP")};

// The parameter masks: "0" a required digit, "9" an optional digit, "#" an optional digit or sign; the
// decimal point is the user's separator when the program started. A mask also tells how a parameter is read.
struct KestunMasks {
    QString lngtime_form; // "00:00:00;1; "  hh:mm:ss
    QString time_form;    // "00:00;1; "     mm:ss
    QString int_form;     // "9999;1; "
    QString tramp_form;   // "99;1; "
    QString tmptramp_form;// "999;1; "
    QString gennum_form;  // "9999.99;1; "
    QString ngennum_form; // "#999.99;1; "
};
inline const QString hex_form = QStringLiteral("ssss");
inline const QString bits_form = QStringLiteral("ss");
KestunMasks makeKestunMasks(QChar decimalSeparator);
// The masks of this program run (the locale's separator, read once).
const KestunMasks &kestunMasks();

// How a parameter is read, by its mask.
enum class ParamForm { None, Number, Ramp, Minutes, Hours, Other };
ParamForm paramForm(const QString &mask, const KestunMasks &m = kestunMasks());

inline constexpr int kzn_null_index = 18;
inline constexpr int maxloops = 5;

class KestunTable {
public:
    explicit KestunTable(int bathIndex = 0, const KestunMasks &masks = kestunMasks());

    // Fills all 18 entries for bath protocol row bathIndex (negative counts as 0, above 1 as 1).
    void InitKESTUNCmds(int bathIndex);
    // Entry indx (1..18); any other index gives NUL.
    const KznRecord &GetKestinRecord(int indx) const;
    // Index (1..18) of the command named cmd (letter case ignored, blanks not trimmed); 18 for none.
    int GetKestinRecordIndex(const QString &cmd) const;
    // The entry of a step's command text; NUL for an unknown or empty text.
    const KznRecord &record(const QString &cmd) const { return GetKestinRecord(GetKestinRecordIndex(cmd)); }
    static constexpr int GetNumberKestinCmds() { return 18; }
    // How many parameters of entry indx a program keeps: its count on either bath row (an STM or STI
    // ramp stays with its step while a bath on row 1 does not use it).
    int keptParamCount(int indx) const;
    int bathRow() const { return bath_; }
    const KestunMasks &masks() const { return masks_; }

private:
    KestunMasks masks_;
    std::array<KznRecord, 19> cmds_; // 1..18; 0 unused
    std::array<int, 19> keptCounts_{};
    int bath_ = 0;
};

// The table for the bath protocol row in use (AccInfo.acc_bath_type; 0 or 1): auto-detection moving to
// the other bath type changes the temperature commands of every reader at once.
const KestunTable &KznCommands(int bathRow);

// The command list of the editor: the categories in table order with their commands (NUL not listed).
struct KestunCommandGroup {
    QString category;
    std::vector<int> indexes;
};
std::vector<KestunCommandGroup> kestunCommandGroups(const KestunTable &t);

// The text without its blanks and tabs (masked cells hold blanks for empty places).
QString withoutBlanks(QString text);
// A parameter text read as a number: blanks removed, "." or "," as the decimal point; 0 when the text
// is empty or no number.
double GetNumberParam(const QString &text);
// The number the editor keeps when a cell of a command with limits is left: read as GetNumberParam,
// held within the command's limits, written back in shortest form ("100", "-200", "12.5"). Texts of
// commands without limits come back with their blanks removed.
QString limitParamText(const KznRecord &r, const QString &text);

// Milliseconds of a data interval "mm:ss" or "mm:ss.t" (tenths); nullopt when it is not such a text.
std::optional<qint64> intervalMs(const QString &text);
// Seconds of a duration "hh:mm:ss" (or fewer fields); nullopt when it is not such a text.
std::optional<qint64> durationSeconds(const QString &text);

// All decimal digits of the text in order ("Program ID:12" gives "12").
QString ExtractNumberInString(const QString &sChaine);

} // namespace kv
