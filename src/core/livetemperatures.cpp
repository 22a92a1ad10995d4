/*
 * Converts live temperatures between degrees C and the display unit. Only a tmpt_units of 'F'
 * converts; any other unit passes the value through unchanged.
 */
#include "core/livetemperatures.h"

#include "core/datalibs.h"

namespace kv {

double ShownTemperature(double celsius, QChar tmpt_units)
{
    return tmpt_units == QLatin1Char('F') ? CtoF(celsius) : celsius;
}

double StoredTemperature(double shown, QChar tmpt_units)
{
    return tmpt_units == QLatin1Char('F') ? FtoC(shown) : shown;
}

double ShownSampleTemperature(const SharedState &st) { return ShownTemperature(st.livedata[3], st.tmpt_units); }

double StoredSampleTemperature(const SharedState &st) { return st.livedata[3]; }

double StoredBathTemperature(const SharedState &st)
{
    // Only with a connected accessory is livedata[8] turned back from the display unit; otherwise
    // the row gets 0.
    return st.AccInfo.acc_connected ? StoredTemperature(st.livedata[8], st.tmpt_units) : 0;
}

} // namespace kv
