#pragma once
// The memory parameter window's logic: the 22 parameters of the connected instrument's memory block as
// rows of name and value, their clipboard text, and the restore of the block from the backup kept in the
// settings store under a serial number the operator types (offered only when the program found the
// instrument's block lost or corrupted). The window is vktmemmapwindow.h.
#include "core/dialogs.h"
#include "core/reginisettings.h"
#include "core/sharedstate.h"
#include "service/memorywrite.h"

#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace kv {

inline constexpr int mem_param_rows = 22;
// Row names in list order; keys are matched without regard to case.
inline constexpr const char *memParamNames[mem_param_rows] = {
    "Channel",          "Direction",        "Windings",         "Sample Rate",
    "Pulse Rate",       "Acceleration Rate", "Firmware Version", "Hardware Version",
    "PCB S/N",          "Unit S/N",         "ID",               "Manufacture Date",
    "Last Calibration Date", "Last Calibration Check Date", "RTD Scale", "RTD Offset",
    "Torque Scale",     "Torque Offset",    "Pressure Scale",   "Pressure Offset",
    "Torque Multiplier", "Checksum"};

// The value texts of a block in row order: whole numbers, singles in their shortest form with the user's
// decimal separator, texts (dates too) as stored.
QStringList memParamValues(const TMemRec &m);
// One line per row, "Name=Value".
QString memParamsText(const QStringList &values);

// Stores of the settings file that hold a memory backup and may be serial numbers: not "Database" or
// "NoVKTsettings", at least 6 characters, with a "VKT Memory Parameters" section.
QStringList memoryBackupStores();

// Reads the backup of a store into a copy of `defaults` (a value the backup lacks, or holds unreadably,
// keeps the default). nullopt when the backup holds no raw memory block. The settings store is put back
// on the store that was open before.
std::optional<TMemRec> readMemoryBackup(RegIniSettings &settings, const QString &store, const TMemRec &defaults);

// Shown once a restore is confirmed, before the program ends.
QString restoreCompleteText();

class VKTMemMap : public QObject {
    Q_OBJECT
public:
    VKTMemMap(SharedState &st, Dialogs &dialogs, RegIniSettings &settings, ConfirmedMemoryWrite &writer,
              QObject *parent = nullptr);

    // Fills the rows from the connected instrument's block; prepares restore mode when the program found
    // the block lost or corrupted.
    void FormShow();
    bool restoreMode() const { return restoreMode_; }
    const QStringList &values() const { return values_; }
    QString copyText() const { return memParamsText(values_); }
    // A restore is being written and awaits the instrument's confirmation.
    bool writing() const { return writing_; }
    QString status() const { return status_; }
    // The instrument confirmed a restored block (the program is to end).
    bool restored() const { return restored_; }

    // Restores the backup of the typed serial number (asks first).
    void Restore_btnClick(const QString &serial);

signals:
    void valuesChanged();
    void writingChanged();
    // The instrument confirmed the restored block: the window closes and the program ends.
    void restoreComplete();

private:
    void writeFinished(bool confirmed);

    SharedState &st_;
    Dialogs &dialogs_;
    RegIniSettings &settings_;
    ConfirmedMemoryWrite &writer_;
    QStringList values_;
    bool restoreMode_ = false;
    bool writing_ = false;
    bool restored_ = false;
    QString status_;
};

} // namespace kv
