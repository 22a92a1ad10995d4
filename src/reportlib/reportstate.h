#pragma once
// The report library's module state: copies of the export arguments, kept between calls (a call
// overwrites only the values it receives), and the sheet flags of the full report.
#include "core/datalibs.h"

namespace kv {

struct ReportModuleState {
    int temperature_Unit = 0;
    int Viscosity_unit = 0;
    int K_CalcFormula = 0;
    int axY1 = 0;
    int axY2 = 0;
    double SRate1 = 0, SRate2 = 0, SRate3 = 0, SRate4 = 0;
    // Hide sheet 2, 3, 4 and 7 of the full report.
    bool Empty_Sheet_1 = false, Empty_Sheet_2 = false, Empty_Sheet_3 = false, Empty_Sheet_4 = false;
    // The library's own copy of the result units.
    UnitSelections units;

    double SRate(int i) const { return i == 1 ? SRate1 : i == 2 ? SRate2 : i == 3 ? SRate3 : SRate4; }
};

} // namespace kv
