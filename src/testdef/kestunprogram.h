#pragma once
// A KESTUN program as steps (command and two parameter texts), the check that normalises it, the check
// of its values against the command table, and the reading of the legacy ".zkp" program file (four lines
// a step: step number, command, parameter 1, parameter 2). Widget-free.
#include "testdef/kestuncmds.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace kv {

struct KestunStep {
    QString cmd;
    QString param1;
    QString param2;
    bool operator==(const KestunStep &) const = default;
};
using KestunSteps = std::vector<KestunStep>;

struct KestunCheck {
    KestunSteps steps;
    // One text for each step taken out ("Invalid program command detected: " + step + ": " + command).
    QStringList removed;
};
// Removes every step whose command is not in the table (the last one too) and normalises the parameter
// texts of the others (normalisedParam). A parameter the command has on neither bath row is emptied; one
// it has only on the other row (an STM ramp while the bath is on row 1) is kept.
KestunCheck CheckProgram(KestunSteps steps, const KestunTable &t);

// Parameter p (1 or 2) of a step of r as a program keeps it: blanks removed, a number written with "."
// as the decimal point, a WTI time as "hh:mm:ss" by its fields ("5:00" becomes "00:05:00"), a data
// interval as "mm:ss" or "mm:ss.t", an SSN ramp given as "mm:ss" in seconds. A text that does not read
// as its kind, or whose written form would not read back, stays as it is (programProblems names it).
QString normalisedParam(const KznRecord &r, int p, const QString &text, const KestunMasks &m = kestunMasks());

// The longest parameter text a program stores (the width of qor_kestunprogs.param1 and param2).
int kestunParamWidth();

// What stops the program from being saved or run: for each parameter that is no number or time of its
// kind, a text longer than kestunParamWidth(), a time too long to be written so that it reads back, or a
// value outside the command's limits, a text naming the step, the command and the text. A parameter the
// step keeps for the other bath row (an STM ramp with a bath on row 1) is checked too, but for its limits.
// Empty when none.
QStringList programProblems(const KestunSteps &steps, const KestunTable &t);

inline const QString zkp_read_error = QStringLiteral("Error reading file!");

struct ZkpProgram {
    KestunSteps steps;  // checked (CheckProgram)
    QStringList warnings; // steps removed, an incomplete last step left out
};
// Reads a legacy program file's bytes: UTF-8 when valid, else Windows-1252; CRLF or LF. The steps are
// checked (CheckProgram); a parameter that does not read as its command's number or time is kept as it
// stands, for programProblems to name. Only a file that cannot be read as steps is refused: one of one to
// three lines gives zkp_read_error.
std::variant<ZkpProgram, QString> readZkp(const QByteArray &bytes, const KestunTable &t);
// The same for a file; a file that cannot be opened gives zkp_read_error and the system's reason.
std::variant<ZkpProgram, QString> readZkpFile(const QString &path, const KestunTable &t);

// The text of a file: UTF-8 when the bytes are valid UTF-8 (a byte-order mark is dropped), else
// Windows-1252.
QString decodeLegacyText(const QByteArray &bytes);

} // namespace kv
