#include "instrument/membackup.h"

#include "instrument/memorylog.h"

#include <QDate>

#include <cmath>

namespace kv {

namespace {

QDate calDate(const QString &text) { return QDate::fromString(text.trimmed(), QStringLiteral("yyyyMMdd")); }

// Singles are stored as their shortest text, so they read back as the same single.
QVariant single(float v) { return std::isfinite(v) ? QVariant(SingleText(v)) : QVariant(double(v)); }

} // namespace

bool writeVKTmemToReg(const SharedState &st, RegIniSettings &settings, const QByteArray &rawMemdata)
{
    if (!st.vktconnected)
        return false;
    const TMemRec &m = st.currentMemRec;
    const QString section = QString::fromLatin1(ZKSections[6]);
    settings.CreateNewRegIniFile(true, m.UnitSerNo);
    const bool exists = settings.sectionExists(section);
    const QString stored = settings.ReadIniSettings(rtString, section, QString::fromLatin1(VKTParamIds[13]), m.CalDate).toString();
    // A backup whose date cannot be read is refreshed from a readable instrument date; an instrument date
    // that cannot be read never replaces a backup.
    const QDate instrument = calDate(m.CalDate);
    const QDate backup = calDate(stored);
    const bool newer = instrument.isValid() && (!backup.isValid() || instrument > backup);
    if (exists && !newer)
        return false;
    const QVariant values[22] = {
        QString::fromLatin1(rawMemdata), int(m.Channel), int(m.Direction), int(m.Windings), int(m.SampRate),
        single(m.PulseRate), single(m.AccRate), m.FWVer, m.HWVer, m.PCBSerNo, m.UnitSerNo, m.IDString, m.ManfDate,
        m.CalDate, m.CalChkDate, single(m.RTDScale), single(m.RTDOff), single(m.TqScale), single(m.TqOff),
        single(m.PSIscale), single(m.PSIOff), int(m.CheckSum)};
    static constexpr int types[22] = {rtString, rtInteger, rtInteger, rtInteger, rtInteger, rtDouble, rtDouble, rtString,
                                      rtString, rtString,  rtString,  rtString,  rtString,  rtString,  rtString, rtDouble,
                                      rtDouble, rtDouble,  rtDouble,  rtDouble,  rtDouble,  rtInteger};
    bool all = true;
    for (int i = 0; i < 22; ++i)
        all = settings.SaveIniSettings(types[i], section, QString::fromLatin1(VKTParamIds[i]), values[i]) && all;
    return all;
}

} // namespace kv
