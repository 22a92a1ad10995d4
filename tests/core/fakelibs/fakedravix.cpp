// A stand-in for the report library: the four exports record their arguments instead of writing
// workbooks. Built with KV_FAKE_LATE_PL, PLDataToExcel cannot be found until the test sets
// kvfake_provide_pl (its address is chosen at each look-up), which is how a test shows that a missing
// export is looked up again at the next call.
#include "core/dravixapi.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace {

std::string lastCall;

void record(const char *name, const std::int32_t *testid, const std::int32_t *temp_unit, const char *conn,
            const double *v = nullptr, const std::int32_t *k_calc = nullptr, const std::int32_t *v_unit = nullptr,
            const std::int32_t *axisY1 = nullptr, const std::int32_t *axisY2 = nullptr)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s %d %d [%s]", name, int(*testid), int(*temp_unit), conn);
    lastCall = buf;
    if (v) {
        // Shortest text that reads back to the same double, in the C locale whatever the host's.
        for (int i = 0; i < 4; ++i) {
            const auto r = std::to_chars(buf, buf + sizeof buf, v[i]);
            lastCall += ' ';
            lastCall.append(buf, r.ptr);
        }
        std::snprintf(buf, sizeof buf, " %d %d", int(*k_calc), int(*v_unit));
        lastCall += buf;
    }
    if (axisY1) {
        std::snprintf(buf, sizeof buf, " %d %d", int(*axisY1), int(*axisY2));
        lastCall += buf;
    }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int kvfake_provide_pl = 0;

__attribute__((visibility("default"))) const char *kvfake_last_call() { return lastCall.c_str(); }

__attribute__((visibility("default"))) void RawDataToExcel(const std::int32_t *testid, const std::int32_t *temp_unit,
                                                           const char *ConnectionString)
{
    record("RawDataToExcel", testid, temp_unit, ConnectionString);
}

static void plData(const std::int32_t *testid, const std::int32_t *temp_unit, const char *ConnectionString,
                   const double *v1, const double *v2, const double *v3, const double *v4, const std::int32_t *k_calc,
                   const std::int32_t *v_unit)
{
    const double v[4] = {*v1, *v2, *v3, *v4};
    record("PLDataToExcel", testid, temp_unit, ConnectionString, v, k_calc, v_unit);
}

#ifdef KV_FAKE_LATE_PL
// The resolver has external linkage (hidden like the rest): clang refuses an ifunc naming a static one.
kv::dravix::PLDataToExcel_t *resolvePLDataToExcel() { return kvfake_provide_pl ? plData : nullptr; }
__attribute__((visibility("default"))) void PLDataToExcel(const std::int32_t *, const std::int32_t *, const char *,
                                                          const double *, const double *, const double *,
                                                          const double *, const std::int32_t *, const std::int32_t *)
    __attribute__((ifunc("resolvePLDataToExcel")));
#else
__attribute__((visibility("default"))) void PLDataToExcel(const std::int32_t *testid, const std::int32_t *temp_unit,
                                                          const char *ConnectionString, const double *v1,
                                                          const double *v2, const double *v3, const double *v4,
                                                          const std::int32_t *k_calc, const std::int32_t *v_unit)
{
    plData(testid, temp_unit, ConnectionString, v1, v2, v3, v4, k_calc, v_unit);
}
#endif

__attribute__((visibility("default"))) void AllDataToExcel(const std::int32_t *testid, const std::int32_t *temp_unit,
                                                           const char *ConnectionString, const double *v1,
                                                           const double *v2, const double *v3, const double *v4,
                                                           const std::int32_t *k_calc, const std::int32_t *v_unit,
                                                           const std::int32_t *axisY1, const std::int32_t *axisY2)
{
    const double v[4] = {*v1, *v2, *v3, *v4};
    record("AllDataToExcel", testid, temp_unit, ConnectionString, v, k_calc, v_unit, axisY1, axisY2);
}

__attribute__((visibility("default"))) void QZTTestFunction() { lastCall = "QZTTestFunction"; }
}
