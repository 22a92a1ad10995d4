#pragma once
// The backup of the connected instrument's memory block in its settings store, section
// "VKT Memory Parameters" (value names VKTParamIds).
#include "core/reginisettings.h"
#include "core/sharedstate.h"

#include <QByteArray>

namespace kv {

// Backs up currentMemRec and the reply body rawMemdata (lead byte, count, address and block) when an
// instrument is connected and its store has no backup yet, or its calibration date is a later day than
// the backup's. The store is left open on the instrument's key. Returns whether a backup was written.
bool writeVKTmemToReg(const SharedState &st, RegIniSettings &settings, const QByteArray &rawMemdata);

} // namespace kv
