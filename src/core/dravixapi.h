#pragma once
// The C interface of the report library libdravix.so, shared by the library and the program's binding.
// Every argument is passed by address and only read during the call; the library keeps its own copies.
// ConnectionString points to NUL-terminated UTF-8 text. No result; no exception crosses the boundary.
#include <cstdint>

namespace kv::dravix {

extern "C" {
using RawDataToExcel_t = void(const std::int32_t *testid, const std::int32_t *temp_unit, const char *ConnectionString);
using PLDataToExcel_t = void(const std::int32_t *testid, const std::int32_t *temp_unit, const char *ConnectionString,
                             const double *v1, const double *v2, const double *v3, const double *v4,
                             const std::int32_t *k_calc, const std::int32_t *v_unit);
using AllDataToExcel_t = void(const std::int32_t *testid, const std::int32_t *temp_unit, const char *ConnectionString,
                              const double *v1, const double *v2, const double *v3, const double *v4,
                              const std::int32_t *k_calc, const std::int32_t *v_unit, const std::int32_t *axisY1,
                              const std::int32_t *axisY2);
using QZTTestFunction_t = void();
}

} // namespace kv::dravix
