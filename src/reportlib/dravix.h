#pragma once
// The exports of libdravix.so as callers see them. Every argument is passed by address and only read;
// the connection text is a NUL-terminated UTF-8 string that the library copies. No function returns
// a result, and none lets an exception out.
#include <cstdint>

extern "C" {

// Raw-data workbook of run `testid`; temp_unit 1 gives temperatures in degrees F.
void RawDataToExcel(const std::int32_t *testid, const std::int32_t *temp_unit, const char *ConnectionString);
// Power-law workbook: viscosities at the shear rates v1..v4 (1/s), K' unit k_calc, viscosity unit v_unit.
void PLDataToExcel(const std::int32_t *testid, const std::int32_t *temp_unit, const char *ConnectionString,
                   const double *v1, const double *v2, const double *v3, const double *v4, const std::int32_t *k_calc,
                   const std::int32_t *v_unit);
// Full report; axisY1/axisY2 are the graph's axis quantities (axisY2 above 7: no second axis).
void AllDataToExcel(const std::int32_t *testid, const std::int32_t *temp_unit, const char *ConnectionString,
                    const double *v1, const double *v2, const double *v3, const double *v4, const std::int32_t *k_calc,
                    const std::int32_t *v_unit, const std::int32_t *axisY1, const std::int32_t *axisY2);
// Shows a one-line information box.
void QZTTestFunction();

} // extern "C"

namespace kv::dravix {
using RawDataToExcelFn = decltype(&::RawDataToExcel);
using PLDataToExcelFn = decltype(&::PLDataToExcel);
using AllDataToExcelFn = decltype(&::AllDataToExcel);
using QZTTestFunctionFn = decltype(&::QZTTestFunction);
} // namespace kv::dravix
