#pragma once
// The program's visual styles: each entry of the style list is a Qt style with a palette whose texts
// stay readable on their backgrounds. Applying one changes the whole program at once (application
// style and palette); windows opened later inherit it.
#include "core/sharedstate.h"

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>

namespace kv {

inline constexpr int appStyleCount = 17;

// The texts of the style list, in order ("Current XP Theme" first: the desktop's own look).
QStringList appStyleNames();
// The Qt style used for entry index ("Fusion", "Windows"); empty for 0 and out-of-range indexes.
QString appStyleQtStyle(int index);
// The palette of entry index 1..16; for others the desktop palette captured when a style was first set.
QPalette appStylePalette(int index);

// WCAG contrast ratio of two colours (1 to 21).
double contrastRatio(const QColor &a, const QColor &b);
// The (text, background) role pairs a style must keep readable.
QList<QPair<QPalette::ColorRole, QPalette::ColorRole>> readablePairs();

// Applies style instyle to the application; 0 (and indexes past the list) give back the desktop's own
// style and palette. visual_style and app_style take the index; optschanged is set by the user's choice and cleared when
// the program applies a style (isstart 1).
void SetAppStyle(SharedState &st, int instyle, int isstart);

} // namespace kv
