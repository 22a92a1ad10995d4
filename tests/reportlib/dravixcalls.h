#pragma once
// The exports of the built libdravix.so, loaded once with QLibrary as the program does.
#include <QString>

#include <array>
#include <cstdint>

namespace kvtest {

struct ExportArgs {
    std::int32_t testid = 0;
    std::int32_t temp_unit = 0;
    std::array<double, 4> rates{100, 0, 2.5, 1000};
    std::int32_t k_calc = 0;
    std::int32_t v_unit = 0;
    std::int32_t axisY1 = 0;
    std::int32_t axisY2 = 10;
};

// False when the library or one of its exports cannot be found (reason in loadError()).
bool dravixLoaded();
QString loadError();

void callRawDataToExcel(const QString &connection, const ExportArgs &a);
void callPLDataToExcel(const QString &connection, const ExportArgs &a);
void callAllDataToExcel(const QString &connection, const ExportArgs &a);
void callQZTTestFunction();

} // namespace kvtest
