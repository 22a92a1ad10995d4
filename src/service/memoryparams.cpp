/*
 * Turns a TMemRec into 22 display texts and a "Name=Value" clipboard text, finds the settings
 * stores that hold a memory backup, and reads such a backup into a record. VKTMemMap ties these
 * together. FormShow fills the rows from currentMemRec and, in restore mode, writes the backup
 * stores into st_.VKTlist. After a Yes, Restore_btnClick reads the matching store into nextMemRec
 * and starts a ConfirmedMemoryWrite; its finished signal reaches writeFinished only while writing_
 * is set. A confirmed write sets restored_ and emits restoreComplete. A refused or unconfirmed
 * write puts the rows back to the current block and sets a status text.
 */
#include "service/memoryparams.h"

#include "core/numtext.h"
#include "core/strnglib.h"
#include "instrument/memorylog.h"

#include <limits>

namespace kv {

namespace {

const QString section = QString::fromLatin1(ZKSections[6]);
// This is the default for the raw-block key. When reading that key gives back exactly this text,
// the store has no raw backup and readMemoryBackup returns nullopt.
const QString noRawBackup = QStringLiteral("Default is used");
constexpr int min_store_name = 6;

// The point is swapped for the user's decimal separator; for example, 1.5 is shown as "1,5" where
// the comma is the separator.
QString single(float v) { return SingleText(v).replace(QLatin1Char('.'), localeDecimalPoint()); }

// Index 0 is the raw-block key; indexes 1 to 21 are the fields in the order readMemoryBackup reads
// them.
QString id(int i) { return QString::fromLatin1(VKTParamIds[i]); }

// A whole number of the backup; outside the field's range it keeps the default.
template <typename T>
void readWhole(RegIniSettings &s, int i, T &field)
{
    bool ok = false;
    // The field's current value is the default, so a missing key leaves the field unchanged.
    // Parsing as 64-bit lets an oversized or negative stored number fail the range check instead
    // of wrapping; for example, if T's maximum is 255, a stored 300 or -1 keeps the field.
    const qlonglong v = s.ReadIniSettings(rtInteger, section, id(i), int(field)).toLongLong(&ok);
    if (ok && v >= 0 && v <= qlonglong(std::numeric_limits<T>::max()))
        field = T(v);
}

void readSingle(RegIniSettings &s, int i, float &field)
{
    // Read as a double with the field as the default, then narrowed to float.
    field = float(s.ReadIniSettings(rtDouble, section, id(i), double(field)).toDouble());
}

void readText(RegIniSettings &s, int i, QString &field)
{
    field = s.ReadIniSettings(rtString, section, id(i), field).toString();
}

} // namespace

QStringList memParamValues(const TMemRec &m)
{
    auto n = [](int v) { return QString::number(v); };
    // The order must match memParamNames row for row, and both lists hold 22 entries, ending with
    // TorqueMult and CheckSum.
    return {n(m.Channel),      n(m.Direction),     n(m.Windings),      n(m.SampRate),     single(m.PulseRate),
            single(m.AccRate), m.FWVer,            m.HWVer,            m.PCBSerNo,        m.UnitSerNo,
            m.IDString,        m.ManfDate,         m.CalDate,          m.CalChkDate,      single(m.RTDScale),
            single(m.RTDOff),  single(m.TqScale),  single(m.TqOff),    single(m.PSIscale), single(m.PSIOff),
            n(m.TorqueMult),   n(m.CheckSum)};
}

QString memParamsText(const QStringList &values)
{
    QStringList lines;
    for (int i = 0; i < mem_param_rows; ++i)
        lines << QString::fromLatin1(memParamNames[i]) + QLatin1Char('=') + values.value(i);
    return lines.join(QLatin1Char('\n'));
}

QStringList memoryBackupStores()
{
    QStringList out;
    for (const QString &name : RegIniSettings::storeNames()) {
        // On the original platform store names ignore case, so "DATABASE" is the database store.
        if (name.compare(QLatin1String("Database"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String(NoVKTsettings), Qt::CaseInsensitive) == 0)
            continue;
        // Names shorter than 6 characters, and stores without the backup section, are not offered.
        if (name.size() < min_store_name || !RegIniSettings::storeHasSection(name, section))
            continue;
        out << name;
    }
    return out;
}

std::optional<TMemRec> readMemoryBackup(RegIniSettings &settings, const QString &store, const TMemRec &defaults)
{
    // The open store's name is kept so it can be reopened once the backup has been read.
    const QString before = settings.storeName();
    settings.setNewRegIniFile(store);
    TMemRec m = defaults;
    // The raw block is checked only after the store is put back, so the settings end on the
    // earlier store even when no backup is found.
    const QString raw = settings.ReadIniSettings(rtString, section, id(0), noRawBackup).toString();
    readWhole(settings, 1, m.Channel);
    readWhole(settings, 2, m.Direction);
    readWhole(settings, 3, m.Windings);
    readWhole(settings, 4, m.SampRate);
    readSingle(settings, 5, m.PulseRate);
    readSingle(settings, 6, m.AccRate);
    readText(settings, 7, m.FWVer);
    readText(settings, 8, m.HWVer);
    readText(settings, 9, m.PCBSerNo);
    readText(settings, 10, m.UnitSerNo);
    readText(settings, 11, m.IDString);
    PostPad(QLatin1Char(' '), 16, m.IDString);
    readText(settings, 12, m.ManfDate);
    readText(settings, 13, m.CalDate);
    readText(settings, 14, m.CalChkDate);
    readSingle(settings, 15, m.RTDScale);
    readSingle(settings, 16, m.RTDOff);
    readSingle(settings, 17, m.TqScale);
    readSingle(settings, 18, m.TqOff);
    readSingle(settings, 19, m.PSIscale);
    readSingle(settings, 20, m.PSIOff);
    // TorqueMult is not read here: it stays as it was in defaults.
    readWhole(settings, 21, m.CheckSum);
    // The store in use stays the connected instrument's: its options must not go to the backup's store.
    if (before.isEmpty())
        settings.FreeIniFile();
    else
        settings.setNewRegIniFile(before);
    if (raw == noRawBackup)
        return std::nullopt;
    return m;
}

VKTMemMap::VKTMemMap(SharedState &st, Dialogs &dialogs, RegIniSettings &settings, ConfirmedMemoryWrite &writer,
                     QObject *parent)
    : QObject(parent), st_(st), dialogs_(dialogs), settings_(settings), writer_(writer)
{
    connect(&writer_, &ConfirmedMemoryWrite::finished, this, [this](bool confirmed) {
        if (writing_)
            writeFinished(confirmed);
    });
}

void VKTMemMap::FormShow()
{
    // The rows always start from the connected instrument's block, and any status from an earlier
    // restore is cleared.
    values_ = memParamValues(st_.currentMemRec);
    status_.clear();
    restoreMode_ = st_.resetVKTparameters;
    // Restore mode is taken from the shared flag each time the window is shown, and the backup
    // list is refreshed only then.
    if (restoreMode_)
        st_.VKTlist = memoryBackupStores();
    emit valuesChanged();
}

void VKTMemMap::Restore_btnClick(const QString &serial)
{
    // A second click while a restore awaits confirmation is ignored.
    if (writing_)
        return;
    if (dialogs_.message(MsgKind::Confirmation,
                         QStringLiteral("Are you sure you want to restore") + QLatin1Char('\r') +
                             QStringLiteral("initial VKT calibration parameters?"),
                         MsgButton::Yes | MsgButton::No) != MsgButton::Yes)
        return;
    status_.clear();
    // Only an exact match between the typed serial and a listed store is used. A serial that is
    // not listed, or a store whose backup has no raw block, falls through to the information box
    // below.
    for (const QString &entry : std::as_const(st_.VKTlist)) {
        if (entry != serial)
            continue;
        const std::optional<TMemRec> backup = readMemoryBackup(settings_, entry, st_.currentMemRec);
        if (!backup)
            continue;
        st_.nextMemRec = *backup;
        // The backup holds no multiplier: the instrument gets none until a new one is worked out.
        st_.nextMemRec.TorqueMult = 0;
        values_ = memParamValues(st_.nextMemRec);
        emit valuesChanged();
        // writing_ is raised before start so that the finished signal for this write passes the
        // filter in the constructor.
        writing_ = true;
        // A refused start leaves nothing pending and no finished signal follows, so the edit copy
        // and the rows go back to the current block.
        if (!writer_.start()) {
            writing_ = false;
            st_.nextMemRec = st_.currentMemRec;
            values_ = memParamValues(st_.currentMemRec);
            status_ = QStringLiteral("The memory parameters were not restored.");
            emit valuesChanged();
        }
        // Sent on both paths. The return skips the "does not exist" box, which is shown only when
        // no store matched.
        emit writingChanged();
        return;
    }
    dialogs_.information(QStringLiteral("VKT number ") + serial +
                         QStringLiteral(" does not exist within registry or it does not contain back up of") +
                         QLatin1Char('\r') +
                         QStringLiteral("restore parameters. Contact Varnok Engineering Laboratories for further "
                                        "action."));
}

void VKTMemMap::writeFinished(bool confirmed)
{
    // Cleared before any signal so that handlers already see writing() as false.
    writing_ = false;
    if (!confirmed) {
        // Reported by the link; the instrument keeps its block and the program goes on.
        values_ = memParamValues(st_.currentMemRec);
        status_ = QStringLiteral("The memory parameters were not restored.");
        emit valuesChanged();
        emit writingChanged();
        return;
    }
    // restored_ is set before the signals, so handlers of restoreComplete see restored() as true.
    restored_ = true;
    emit writingChanged();
    emit restoreComplete();
}

QString restoreCompleteText()
{
    return QStringLiteral("Restore is complete and application will restart.") + QLatin1Char('\r') +
           QStringLiteral("Upon restart perform torque multiplier calculation.");
}

} // namespace kv
