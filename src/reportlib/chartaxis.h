#pragma once
// Post-pass on a written .xlsx: libxlsxwriter cannot put a chart series on a secondary axis, so the
// chart part is edited in place (the series moves to a second plot with its own pair of axes).
#include <QString>

namespace kv {

struct SecondaryAxisSeries {
    QString sheet;     // sheet the series values lie on
    QString range;     // its values, as "$Z$2:$Z$10"
    QString axisTitle; // title of the secondary axis; empty for none
};

// Moves the series whose values are `series` onto a secondary value axis on the right.
// False with the reason when the file or the chart cannot be read or written, or no chart has that series.
bool moveSeriesToSecondaryAxis(const QString &xlsxPath, const SecondaryAxisSeries &series, QString *error);

} // namespace kv
