#pragma once
// The one rule for the live record's temperatures, shared by what the dashboard shows and what data
// taking stores. The sample temperature (livedata[3]) stays in degrees C as decoded: showing it in
// degrees F converts a copy and never the record. Bath values (livedata[8], [9]) arrive from the bath in
// the display unit. Stored rows are in degrees C.
#include "core/sharedstate.h"

#include <QChar>

namespace kv {

// A degrees-C temperature in the display unit ('F' or 'C').
double ShownTemperature(double celsius, QChar tmpt_units);
// A temperature in the display unit as degrees C.
double StoredTemperature(double shown, QChar tmpt_units);

// The sample temperature of the last live record as shown.
double ShownSampleTemperature(const SharedState &st);
// The sample temperature and the bath temperature of the last live record as a row stores them; the
// bath temperature is 0 while no accessory is connected.
double StoredSampleTemperature(const SharedState &st);
double StoredBathTemperature(const SharedState &st);

} // namespace kv
