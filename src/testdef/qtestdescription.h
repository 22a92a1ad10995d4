#pragma once
// A Quick Test template described in a small text or JSON file, read into the wizard's entries so that
// it is checked and stored exactly as the wizard stores one. The format (also in run-harness --help):
//
//   # text: one "key = value" a line; blank lines and lines starting with # are skipped
//   name = API 3-speed          JSON: {"name": "API 3-speed", "speeds": [600, 300, 100], ...}
//   speeds = 600, 300, 100      rpm, in order (JSON: an array of numbers)
//   holdtime = 00:00:20         hh:mm:ss at each speed (at least 5 s)
//   ramps = 2
//   datamode = interval         single | interval | none (or 0 | 1 | 2)
//   dataint = 00:05             mm:ss between points in interval mode
//   powerlaw = yes              yes/no, true/false, 1/0
//   mixrpm = 600   mixtime = 00:01:00   mixinterval = 00:05      (a mix step when mixrpm is given)
//   temperature = 60   tempramptime = 20   waitfortemp = no   temprpm = 100   tempinterval = 00:05
//                                (temperature control when temperature is given; degrees C, minutes)
//
// Shear rates are worked out from the geometry's shear-rate factor, as the wizard's grid does.
#include "testdef/qtestwizardlogic.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace kv {

// The entries, or the message that says what is wrong (with the line for a text file).
std::variant<WizardEntries, QString> parseTemplateDescription(const QByteArray &text, double src);

// The format as run-harness --help shows it.
QString templateDescriptionHelp();

} // namespace kv
