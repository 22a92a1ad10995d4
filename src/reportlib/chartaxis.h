#pragma once
// Post-pass on a written .xlsx: libxlsxwriter cannot put a chart series on a secondary axis, so the
// chart part is edited in place (the series moves to a second plot with its own pair of axes).
#include <QList>
#include <QString>

namespace kv {

struct SecondaryAxisSeries {
    QString sheet;     // sheet the series values lie on
    QString range;     // its values, as "$Z$2:$Z$10"
    QString axisTitle; // title of the secondary axis; empty for none
};

// Moves each series onto a secondary value axis on the right, in one rewrite of the file. False with
// the reason when the file or a chart cannot be read or written, or no chart has one of the series.
bool moveSeriesToSecondaryAxis(const QString &xlsxPath, const QList<SecondaryAxisSeries> &series, QString *error);

} // namespace kv
