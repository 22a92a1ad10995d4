// The four exports of libdravix.so. Nothing else leaves the library (see dravix.map), and no
// exception crosses the boundary.
#include "core/dravixapi.h"
#include "reportlib/reportdialog.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <type_traits>

#define DRAVIX_EXPORT __attribute__((visibility("default")))

namespace kv {
namespace {

// One state is shared by every export call and the dialog. Each export writes its arguments here
// before running, so values from an earlier call remain until overwritten; RawDataToExcel, for
// one, leaves the rates untouched.
ReportModuleState &moduleState()
{
    static ReportModuleState state;
    return state;
}

// Created at the first export and kept until the process ends (never deleted: it may outlive the
// application object).
TFrm_VKTFlexCell *Frm_VKTFlexCell = nullptr;

// Creates the dialog lazily, only when a QApplication rather than a bare core application exists,
// because a widget needs one. It returns null otherwise, and later calls reuse the same dialog.
TFrm_VKTFlexCell *reportDialog()
{
    if (!Frm_VKTFlexCell && qobject_cast<QApplication *>(QCoreApplication::instance()))
        Frm_VKTFlexCell = new TFrm_VKTFlexCell(moduleState());
    return Frm_VKTFlexCell;
}

void showError(const QString &text) { QMessageBox::critical(nullptr, reportBoxTitle(), text); }

using Prepare = bool (TFrm_VKTFlexCell::*)(int, QString *);

// Works in a fixed order: get the dialog, refuse a call while it is showing, store the connection
// text, open its connection, let the chosen report load its data, then show the dialog modally. A
// failed load closes the connection just opened before the error box appears. A null connection
// pointer becomes an empty text, which parseConnectionText rejects with its own message.
void runExport(int testid, const char *connection, Prepare prepare)
{
    TFrm_VKTFlexCell *dlg = reportDialog();
    if (!dlg) {
        std::fputs("dravix: no application object, so the report dialog cannot be created\n", stderr);
        return;
    }
    // A call that arrives while the dialog is already open is ignored without any message.
    if (dlg->isVisible())
        return;
    dlg->conn_str = QString::fromUtf8(connection ? connection : "");
    QString error;
    if (!dlg->openConnection(&error)) {
        showError(error);
        return;
    }
    if (!(dlg->*prepare)(testid, &error)) {
        dlg->closeConnection();
        showError(error);
        return;
    }
    dlg->exec();
}

// Wraps each export body so that no C++ exception reaches the C caller. Because the exports return
// nothing, failures go only to stderr.
template <typename F> void guarded(const char *name, F &&f) noexcept
{
    try {
        f();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "dravix: %s failed: %s\n", name, e.what());
    } catch (...) {
        std::fprintf(stderr, "dravix: %s failed\n", name);
    }
}

// Copies the four shear rates and the K' and viscosity unit codes into the shared state; callers
// check all six pointers first.
void storeRatesAndUnits(const double *v1, const double *v2, const double *v3, const double *v4,
                        const std::int32_t *k_calc, const std::int32_t *v_unit)
{
    ReportModuleState &s = moduleState();
    s.SRate1 = *v1;
    s.SRate2 = *v2;
    s.SRate3 = *v3;
    s.SRate4 = *v4;
    s.K_CalcFormula = *k_calc;
    s.Viscosity_unit = *v_unit;
}

} // namespace
} // namespace kv

extern "C" DRAVIX_EXPORT void RawDataToExcel(const std::int32_t *testid, const std::int32_t *temp_unit,
                                             const char *ConnectionString)
{
    kv::guarded("RawDataToExcel", [&] {
        // A null argument makes the call return without doing anything or showing any message.
        if (!testid || !temp_unit)
            return;
        kv::moduleState().temperature_Unit = *temp_unit;
        kv::runExport(*testid, ConnectionString, &kv::TFrm_VKTFlexCell::RawDataReport);
    });
}

extern "C" DRAVIX_EXPORT void PLDataToExcel(const std::int32_t *testid, const std::int32_t *temp_unit,
                                            const char *ConnectionString, const double *v1, const double *v2,
                                            const double *v3, const double *v4, const std::int32_t *k_calc,
                                            const std::int32_t *v_unit)
{
    kv::guarded("PLDataToExcel", [&] {
        if (!testid || !temp_unit || !v1 || !v2 || !v3 || !v4 || !k_calc || !v_unit)
            return;
        // The temperature unit is stored before the rates because both reports read it from the
        // shared state.
        kv::moduleState().temperature_Unit = *temp_unit;
        kv::storeRatesAndUnits(v1, v2, v3, v4, k_calc, v_unit);
        kv::runExport(*testid, ConnectionString, &kv::TFrm_VKTFlexCell::PLDataReport);
    });
}

extern "C" DRAVIX_EXPORT void AllDataToExcel(const std::int32_t *testid, const std::int32_t *temp_unit,
                                             const char *ConnectionString, const double *v1, const double *v2,
                                             const double *v3, const double *v4, const std::int32_t *k_calc,
                                             const std::int32_t *v_unit, const std::int32_t *axisY1,
                                             const std::int32_t *axisY2)
{
    kv::guarded("AllDataToExcel", [&] {
        if (!testid || !temp_unit || !v1 || !v2 || !v3 || !v4 || !k_calc || !v_unit || !axisY1 || !axisY2)
            return;
        // Besides the rates and units, the full report also needs both graph axis codes in the
        // shared state before it runs.
        kv::moduleState().temperature_Unit = *temp_unit;
        kv::storeRatesAndUnits(v1, v2, v3, v4, k_calc, v_unit);
        kv::moduleState().axY1 = *axisY1;
        kv::moduleState().axY2 = *axisY2;
        kv::runExport(*testid, ConnectionString, &kv::TFrm_VKTFlexCell::AllDataReport);
    });
}

extern "C" DRAVIX_EXPORT void QZTTestFunction()
{
    kv::guarded("QZTTestFunction", [] {
        // Without a QApplication no message box can be shown, so the ready message goes to stderr
        // instead.
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QMessageBox::information(nullptr, kv::reportBoxTitle(),
                                     QStringLiteral("The Kelvora report library is ready."));
        else
            std::fputs("dravix: the Kelvora report library is ready\n", stderr);
    });
}

// The definitions above must be exactly what the program's binding calls.
static_assert(std::is_same_v<decltype(RawDataToExcel), kv::dravix::RawDataToExcel_t>);
static_assert(std::is_same_v<decltype(PLDataToExcel), kv::dravix::PLDataToExcel_t>);
static_assert(std::is_same_v<decltype(AllDataToExcel), kv::dravix::AllDataToExcel_t>);
static_assert(std::is_same_v<decltype(QZTTestFunction), kv::dravix::QZTTestFunction_t>);
