#pragma once
// The power-law page's logic without widgets: the display units (the rows keep base units and are only
// shown converted), the shear rates and the export arguments.
#include "core/dialogs.h"
#include "core/sharedstate.h"

#include <QString>
#include <QStringList>

namespace kv {

const QStringList &viscosityUnitItems(); // cb_viscunits, tag 1
const QStringList &temperatureUnitItems(); // cb_tmptunits, tag 2
const QStringList &kPrimeUnitItems();   // cb_kpunits, tag 3

enum class UnitKind { Viscosity = 1, Temperature = 2, KPrime = 3 };

// "v:t:k" of the new (chosen) units.
QString GetUnitsStr(const UnitSelections &u);
// The list positions a stored run's display-units text stands for ("" or one holding "255": "0:0:0");
// the old units take them, the new ones are not touched.
struct UnitIndexes {
    int visc = 0, tmpt = 0, kp = 0;
};
UnitIndexes SetUnitsFromStr(const QString &units, UnitSelections &u);
// A unit list changed: the new unit of that kind, pl_frame_units from the three list positions, and the
// old unit made equal to the new one. The rows stay as stored; the views recompute their shown values.
void applyUnitChange(SharedState &s, UnitKind kind, int index, const UnitIndexes &lists);

// The four shear-rate texts (blanks removed) into AtShearRates. A text that is not a number shows
// "Invalid shear rate entered." and gives false; the rates read before it stay.
bool GetShearRates(const QStringList &texts, SharedState &s, Dialogs &dialogs);
// Label of a computed viscosity column: "Viscosity @ SR " + the rate with 2 decimals.
QString shearRateLabel(double rate);

// The arguments of the three exports.
struct ExportArgs {
    qint32 dataId = 0;
    qint32 tempUnit = 0; // 1 when temperatures are shown in degrees F
    QString connection;
    double rates[4] = {0, 0, 0, 0};
    qint32 kUnit = 0, vUnit = 0;
    qint32 axisY1 = 0, axisY2 = 10; // 10: the second axis is off
};
ExportArgs exportArgs(const SharedState &s, int dataId, const QString &connection, int kUnit, int vUnit, int y1,
                      int y2, bool secondAxisOn);

} // namespace kv
