#pragma once
// A Quick Steps template described in a small text file, for run-harness: either its steps one a line or
// the step generator's settings. The format is in quickStepsDescriptionHelp() (run-harness --help).
#include "testdef/qsteps.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace kv {

// The file is a Quick Steps description (it has a "quicksteps = NAME" line).
bool isQuickStepsDescription(const QByteArray &text);
// The template (name and steps, shear rates from the geometry's shear-rate factor src), or the message
// that says what is wrong and on which line.
std::variant<QuickStepsTemplate, QString> parseQuickStepsDescription(const QByteArray &text, double src);
QString quickStepsDescriptionHelp();

} // namespace kv
