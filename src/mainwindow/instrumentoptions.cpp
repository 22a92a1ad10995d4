/*
 * Moves instrument options between the registry/INI store, the shared run state and the window.
 * RestoreSettings reads every option in a fixed order. It pushes each value to the window through
 * OptionsHooks and copies what the run code needs into SharedState. act_saveoptionsExecute first
 * pulls the current control values into v_, then writes them all back. Values that cannot be read
 * are replaced by defaults and recorded through fellBack. Both paths call CreateNewRegIniFile with
 * the connection flag and unit serial number before any read or write, and both finish by clearing
 * st_.optschanged.
 */
#include "mainwindow/instrumentoptions.h"

#include "core/datalibs.h"
#include "core/numtext.h"
#include "instrument/linkcontroller.h"
#include "instrument/tmptcontrol.h"
#include "instrument/vktcomms.h"
#include "testrun/plpage.h"
#include "widgets/graphscale.h"

#include <QDebug>

namespace kv {

namespace {

const char *const secOptions = ZKSections[0];
const char *const secFormats = ZKSections[1];
const char *const secAccessory = ZKSections[2];
const char *const secQuickTest = ZKSections[3];
const char *const secPowerLaw = ZKSections[5];
// The bob's name beside its list index, so a reordered list still restores the same bob.
const char *const geometryBobId = "GeometryBob";
// Default returned for VKTname when nothing is stored. Reading this exact text back means no name
// is stored, so the name is left empty.
const char *const absentName = "no regestry VKTname is found";
const char *const srDefaultsShown[4] = {"511.00", "170", "100", "40"};
const char *const srDefaultsSaved[4] = {"511", "170", "100", "40"};
// Upper limit that edt_deftempChange enforces on the standby temperature.
inline constexpr double maxDefaultTemperature = 80;
// Bound that readIndex uses for AccIndex: stored values from 0 to 4 are accepted.
inline constexpr int accessoryEntries = 5;

} // namespace

InstrumentOptions::InstrumentOptions(SharedState &st, RegIniSettings &settings, Dialogs &dialogs, OptionsHooks &hooks,
                                     LinkController *link)
    : st_(st), settings_(settings), dialogs_(dialogs), hooks_(hooks), link_(link)
{
}

void InstrumentOptions::Split(QChar Delimiter, const QString &Str, QStringList &ListOfStrings)
{
    // Replaces the output list completely. An empty Str gives a list holding one empty string, not
    // an empty list.
    ListOfStrings = Str.split(Delimiter);
}

QString InstrumentOptions::vktNameText(const QString &text, int size, bool bold)
{
    // For example, ("Bath", 12, true) becomes "Bath|12|1". RestoreSettings splits the stored text
    // back apart on the same '|'.
    return text + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') + QLatin1Char(bold ? '1' : '0');
}

QVariant InstrumentOptions::read(int type, const char *section, const char *id, const QVariant &def)
{
    return settings_.ReadIniSettings(type, QString::fromLatin1(section), QString::fromLatin1(id), def);
}

void InstrumentOptions::fellBack(const char *section, const char *id)
{
    // Each fallback is recorded as "section/id". RestoreSettings empties fallbacks_ at its start,
    // so the list only covers the latest restore.
    const QString what = QString::fromLatin1(section) + QLatin1Char('/') + QString::fromLatin1(id);
    fallbacks_ << what;
    qWarning().noquote() << "option" << what << "does not convert; its default is used";
}

int InstrumentOptions::readIndex(const char *section, const char *id, int def, int count)
{
    const int v = read(rtInteger, section, id, def).toInt();
    // A count of 0 leaves no upper bound, as used for Geometry. For example, with def 0 and count
    // 17, a stored 17 or -1 is logged and 0 is returned, while 16 is kept.
    if (v < 0 || (count > 0 && v >= count)) {
        fellBack(section, id);
        return def;
    }
    return v;
}

double InstrumentOptions::readNumberText(const char *section, const char *id, double def)
{
    // The default is offered as text, so a missing entry parses back to def. Spaces are removed
    // before parsing, so "45 .5" reads as 45.5. Text that cannot be parsed, or an infinite result,
    // is logged and returns def.
    const QString text = read(rtString, section, id, toCText(def)).toString();
    const auto v = parseNumber(QString(text).remove(QLatin1Char(' ')));
    if (!v || !std::isfinite(*v)) {
        fellBack(section, id);
        return def;
    }
    return *v;
}

void InstrumentOptions::VKTsettingsAplication()
{
    settings_.CreateNewRegIniFile(st_.vktconnected, st_.currentMemRec.UnitSerNo);
    RestoreSettings();
    // Comes after RestoreSettings because the style index it applies is only loaded into v_ there.
    hooks_.SetAppStyle(v_.style, 1);
    st_.optschanged = false;
}

void InstrumentOptions::RestoreSettings()
{
    fallbacks_.clear();
    const OptionValues d; // defaults of a new instrument
    // 1-2
    v_.comPort = read(rtInteger, secOptions, "ComPort", 0).toInt();
    hooks_.showActivePort();
    v_.style = readIndex(secOptions, "Style", 0, 17);
    // 3
    v_.geometry = readIndex(secOptions, "Geometry", 0, 0);
    v_.geometryBob = read(rtString, secOptions, geometryBobId, QString()).toString();
    hooks_.applyGeometry(v_.geometryBob, v_.geometry);
    // 4-5
    v_.tepanel = read(rtInteger, secOptions, "tepanel", 0).toInt() != 0;
    hooks_.ToolPanelShowHide(v_.tepanel);
    v_.techSupp = read(rtInteger, secOptions, "TechSupp", 0).toInt() != 0;
    hooks_.advchkbx_techsupClick(v_.techSupp);
    // 6
    const QString name = read(rtString, secOptions, "VKTname", QString::fromLatin1(absentName)).toString();
    v_.vktName.clear();
    v_.vktNameSize = d.vktNameSize;
    v_.vktNameBold = false;
    if (name != QLatin1String(absentName)) {
        QStringList pieces;
        Split(QLatin1Char('|'), name, pieces);
        v_.vktName = pieces.value(0);
        if (!pieces.value(1).isEmpty()) {
            const auto size = parseInteger(pieces.value(1));
            if (size && *size > 0 && *size < 200)
                v_.vktNameSize = int(*size);
            else
                fellBack(secOptions, "VKTname");
        }
        v_.vktNameBold = pieces.value(2) == QLatin1String("1");
    }
    hooks_.showInstanceName(v_.vktName, v_.vktNameSize, v_.vktNameBold);
    // 7-9
    v_.cgs = read(rtBoolean, secFormats, "MeasUnits", true).toBool();
    hooks_.MeasUnitChange(1, v_.cgs);
    v_.fahrenheit = read(rtBoolean, secFormats, "TmptUnits", true).toBool();
    // Set before StndbyTmpt is read, because the standby set point below is converted using this
    // unit.
    st_.tmpt_units = QLatin1Char(v_.fahrenheit ? 'F' : 'C');
    hooks_.MeasUnitChange(2, v_.fahrenheit);
    v_.rpm = read(rtBoolean, secFormats, "SpdUnits", true).toBool();
    st_.spd_units = QString::fromLatin1(SpeedSystem[v_.rpm ? 0 : 1]);
    // 10-15
    v_.doStndby = read(rtBoolean, secAccessory, "DoStndby", true).toBool();
    v_.stndbyTmpt = readNumberText(secAccessory, "StndbyTmpt", d.stndbyTmpt);
    st_.def_tsetpoint = v_.stndbyTmpt;
    v_.fastHeat = read(rtBoolean, secAccessory, "FastHeat", true).toBool();
    // Only st_.def_tsetpoint is converted to Fahrenheit. v_.stndbyTmpt keeps the stored value,
    // which is saved back unconverted.
    if (st_.tmpt_units == QLatin1Char('F'))
        st_.def_tsetpoint = CtoF(st_.def_tsetpoint);
    hooks_.setDashboardTemperature(st_.def_tsetpoint);
    // 16-17
    v_.autoDetect = read(rtBoolean, secAccessory, "AutoDetect", true).toBool();
    st_.AccInfo.acc_autodetect = v_.autoDetect;
    // With auto-detect on, AccIndex is not read at all and the bath type is 0.
    st_.AccInfo.acc_bath_type = v_.autoDetect ? 0 : readIndex(secAccessory, "AccIndex", 0, accessoryEntries);
    v_.accIndex = st_.AccInfo.acc_bath_type;
    hooks_.showAccessory(v_.autoDetect, v_.accIndex);
    // The accessory command is only queued while an instrument is connected and a link exists. Its
    // payload is kept in last_aw_sent.
    if (st_.vktconnected && v_.autoDetect && link_) {
        link_->last_aw_sent = ProcessCommAndOutput(1, st_.AccInfo.acc_bath_type, 0.0, QByteArray());
        Add_To_Transmit(st_, FrameCommand(vktcmds[5] + link_->last_aw_sent));
    }
    // 18-19
    v_.qtZeroTorque = read(rtBoolean, secQuickTest, "QTZeroTorque", true).toBool();
    v_.qtSettleTime = read(rtString, secQuickTest, "QTSettleTime", d.qtSettleTime).toString();
    chk_zeroaftrrampClick(v_.qtZeroTorque);
    v_.qtTmptTol = readNumberText(secQuickTest, "QTTmptTol", d.qtTmptTol);
    // 20
    for (int i = 0; i < 4; ++i) {
        const char *id = PLParamIds[i];
        QString text = read(rtString, secPowerLaw, id, d.sr[i]).toString().trimmed();
        // An empty entry gets the shown fill-in, for example "511.00". An entry that does not
        // parse is logged and takes the default from OptionValues.
        if (text.isEmpty()) {
            text = QString::fromLatin1(srDefaultsShown[i]);
        } else if (!parseNumber(text)) {
            fellBack(secPowerLaw, id);
            text = d.sr[i];
        }
        v_.sr[i] = text;
    }
    // 21
    v_.vunits = readIndex(secPowerLaw, "Vunits", 0, int(viscosityUnitItems().size()));
    v_.tunits = readIndex(secPowerLaw, "Tunits", 0, int(temperatureUnitItems().size()));
    v_.kunits = readIndex(secPowerLaw, "Kunits", 0, int(kPrimeUnitItems().size()));
    // For example, units 0, 1 and 2 give "0:1:2".
    st_.pl_frame_units = QStringLiteral("%1:%2:%3").arg(v_.vunits).arg(v_.tunits).arg(v_.kunits);
    st_.units.new_vunits = static_cast<ViscosityUnits>(v_.vunits);
    st_.units.new_tunits = static_cast<TemperatureUnits>(v_.tunits);
    st_.units.new_kunits = static_cast<K_PrimeUnits>(v_.kunits);
    // 22
    v_.timeUnit = readIndex(secPowerLaw, "TimeUnit", 0, int(timeUnitItems().size()));
    static const int divisors[3] = {1, 60, 3600};
    // The index picks a divisor from this three-entry table. readIndex bounds it by the size of
    // timeUnitItems.
    st_.time_divisor = divisors[v_.timeUnit];
    // 23
    v_.xaxis = readIndex(secPowerLaw, "Xaxis", d.xaxis, int(xAxisItems().size()));
    v_.y1axis = readIndex(secPowerLaw, "Y1axis", d.y1axis, int(y1AxisItems().size()));
    v_.y2axis = readIndex(secPowerLaw, "Y2axis", d.y2axis, int(y2AxisItems().size()));
    v_.showY2 = read(rtBoolean, secPowerLaw, "ShowY2OrNot", false).toBool();
    hooks_.showViewSettings(v_);
    // 24-25
    v_.automaticPID = read(rtBoolean, secPowerLaw, "AutomaticPID", false).toBool();
    st_.AutomaticPIDtune = v_.automaticPID;
    // Accepted range is 0 to 100, with 23 as the fallback. Without automatic tuning, 23 becomes a
    // gain limit of 0.23.
    v_.gainLimit = readIndex(secPowerLaw, "GainLimit", 23, 101);
    hooks_.setGainLimit(v_.gainLimit);
    if (v_.automaticPID)
        hooks_.automaticTuningOn();
    else
        st_.FastHeat.gainlimit = v_.gainLimit * 0.01;
}

bool InstrumentOptions::act_saveoptionsExecute()
{
    const QString question = QStringLiteral("Do you wish to save Settings/Options?");
    // A set askToSave callback takes the place of the dialog. Declining returns false and leaves
    // both the store and optschanged untouched.
    if (!(askToSave ? askToSave(question) : dialogs_.askYesNo(question)))
        return false;
    settings_.CreateNewRegIniFile(st_.vktconnected, st_.currentMemRec.UnitSerNo);
    // What the controls show at this moment is what is stored.
    hooks_.readViewSettings(v_);
    hooks_.readAccessory(v_);
    auto put = [this](int type, const char *section, const char *id, const QVariant &value) {
        settings_.SaveIniSettings(type, QString::fromLatin1(section), QString::fromLatin1(id), value);
    };
    v_.comPort = hooks_.portListIndex();
    put(rtInteger, secOptions, "ComPort", v_.comPort);
    put(rtInteger, secOptions, "Style", v_.style);
    put(rtInteger, secOptions, "Geometry", v_.geometry);
    put(rtString, secOptions, geometryBobId, v_.geometryBob);
    // The flags are stored as -1 or 0. RestoreSettings treats any non-zero value as true.
    put(rtInteger, secOptions, "tepanel", v_.tepanel ? -1 : 0);
    put(rtInteger, secOptions, "TechSupp", v_.techSupp ? -1 : 0);
    // An empty name writes nothing, so whatever VKTname was stored before stays.
    if (!v_.vktName.isEmpty())
        put(rtString, secOptions, "VKTname", vktNameText(v_.vktName, v_.vktNameSize, v_.vktNameBold));
    put(rtBoolean, secFormats, "MeasUnits", v_.cgs);
    put(rtBoolean, secFormats, "TmptUnits", v_.fahrenheit);
    put(rtBoolean, secFormats, "SpdUnits", v_.rpm);
    put(rtBoolean, secAccessory, "AutoDetect", v_.autoDetect);
    put(rtInteger, secAccessory, "AccIndex", v_.accIndex);
    put(rtBoolean, secAccessory, "DoStndby", v_.doStndby);
    put(rtString, secAccessory, "StndbyTmpt", toCText(v_.stndbyTmpt, 1));
    put(rtBoolean, secAccessory, "FastHeat", v_.fastHeat);
    put(rtBoolean, secQuickTest, "QTZeroTorque", v_.qtZeroTorque);
    put(rtString, secQuickTest, "QTSettleTime", v_.qtSettleTime);
    put(rtString, secQuickTest, "QTTmptTol", toCText(v_.qtTmptTol, 1));
    for (int i = 0; i < 4; ++i) {
        if (v_.sr[i].trimmed().isEmpty()) {
            // An empty box stores its fill-in as written ("511", not "511.00").
            v_.sr[i] = QString::fromLatin1(srDefaultsSaved[i]);
            put(rtString, secPowerLaw, PLParamIds[i], v_.sr[i]);
            continue;
        }
        const auto n = parseNumber(v_.sr[i]);
        // Numbers are stored with two decimals through toCText. Text that does not parse is stored
        // as typed, and the next restore then logs it and takes the default.
        put(rtString, secPowerLaw, PLParamIds[i], n ? toCText(*n, 2) : v_.sr[i]);
    }
    put(rtInteger, secPowerLaw, "Vunits", v_.vunits);
    put(rtInteger, secPowerLaw, "Tunits", v_.tunits);
    put(rtInteger, secPowerLaw, "Kunits", v_.kunits);
    put(rtString, secPowerLaw, "Xaxis", QString::number(v_.xaxis));
    put(rtInteger, secPowerLaw, "Y1axis", v_.y1axis);
    put(rtInteger, secPowerLaw, "Y2axis", v_.y2axis);
    put(rtInteger, secPowerLaw, "TimeUnit", v_.timeUnit);
    put(rtBoolean, secPowerLaw, "ShowY2OrNot", v_.showY2);
    // The PID entries are written only when the accessory index is 4. Otherwise the stored values
    // stay as they are.
    if (v_.accIndex == 4) {
        put(rtBoolean, secPowerLaw, "AutomaticPID", st_.AutomaticPIDtune);
        put(rtInteger, secPowerLaw, "GainLimit", v_.gainLimit);
    }
    const QString connection = hooks_.connectionDescription();
    if (!connection.isEmpty())
        settings_.SaveConnection(connection);
    st_.optschanged = false;
    return true;
}

InstrumentOptions::DefTempResult InstrumentOptions::edt_deftempChange(const QString &text)
{
    DefTempResult r;
    const auto v = parseNumber(QString(text).remove(QLatin1Char(' ')));
    // For example, "95" sets 80 and returns the large warning. "-5" is stored as -5. Empty or
    // unparsable text keeps the previous value and shows the normal hint.
    if (!text.trimmed().isEmpty() && v && *v > maxDefaultTemperature) {
        r.clamped = true;
        r.hint = QStringLiteral("Bath default temperature can't exceed 80°C .");
        r.largeHint = true;
        v_.stndbyTmpt = maxDefaultTemperature;
    } else {
        r.hint = QStringLiteral("Bath default set temperature .");
        if (v)
            v_.stndbyTmpt = *v;
    }
    return r;
}

void InstrumentOptions::edt_zeroaftrrampChange(const QString &text)
{
    v_.qtSettleTime = text;
    // ReverseTime converts the typed text for the quick test even when zeroing is off.
    // chk_zeroaftrrampClick converts it again when zeroing is turned on.
    st_.QkTestInfo.azero_time = ReverseTime(text, false, false);
}

void InstrumentOptions::chk_zeroaftrrampClick(bool checked)
{
    v_.qtZeroTorque = checked;
    st_.QkTestInfo.azero = checked;
    // Unchecking leaves the last azero_time in place. Only azero is cleared.
    if (checked)
        st_.QkTestInfo.azero_time = ReverseTime(v_.qtSettleTime, false, false);
}

void InstrumentOptions::AeroButton2Click(const QString &name, const QString &sizeText, bool bold)
{
    v_.vktName = name;
    // Any positive size is accepted here. Unlike RestoreSettings, there is no 199 limit.
    // Non-numeric or non-positive text keeps the previous size.
    if (const auto size = parseInteger(sizeText); size && *size > 0)
        v_.vktNameSize = int(*size);
    // A false value here leaves an earlier bold setting in place. Bold is only ever turned on by
    // this method.
    if (bold)
        v_.vktNameBold = true;
    hooks_.showInstanceName(v_.vktName, v_.vktNameSize, v_.vktNameBold);
}

} // namespace kv
