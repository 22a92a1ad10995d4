#pragma once
// A plot that stays readable in whatever room its layout gives it: each axis shows no more tick labels than
// its length holds apart, and the widget's least size follows the room its axis labels and titles take
// (QCustomPlot learns that only as it lays itself out), so the layouts around it never squeeze its plot area.
class QCustomPlot;

namespace kv {

// At most this many ticks an axis asks for (QCustomPlot's own default).
inline constexpr int plotTickCount = 5;

// Keeps `plot` so from now on, whatever tickers its axes are given later.
void keepPlotReadable(QCustomPlot *plot);

} // namespace kv
