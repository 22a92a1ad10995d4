/*
 * Gives the tests direct calls into the report library's four exports. A function-local static
 * Exports loads the library on first use and resolves each symbol. It keeps the loader's error
 * text if loading or any lookup fails. The call wrappers turn the connection text into UTF-8 and
 * pass every other argument by address. They do not check the pointers themselves, so callers
 * check dravixLoaded() first.
 */
#include "dravixcalls.h"

#include "core/dravixapi.h"

#include <QLibrary>

namespace kvtest {

namespace {

struct Exports {
    QLibrary lib{QStringLiteral(DRAVIX_LIBRARY)};
    kv::dravix::RawDataToExcel_t *raw = nullptr;
    kv::dravix::PLDataToExcel_t *pl = nullptr;
    kv::dravix::AllDataToExcel_t *all = nullptr;
    kv::dravix::QZTTestFunction_t *test = nullptr;
    QString error;

    Exports()
    {
        if (!lib.load()) {
            error = lib.errorString();
            return;
        }
        raw = reinterpret_cast<kv::dravix::RawDataToExcel_t *>(lib.resolve("RawDataToExcel"));
        pl = reinterpret_cast<kv::dravix::PLDataToExcel_t *>(lib.resolve("PLDataToExcel"));
        all = reinterpret_cast<kv::dravix::AllDataToExcel_t *>(lib.resolve("AllDataToExcel"));
        test = reinterpret_cast<kv::dravix::QZTTestFunction_t *>(lib.resolve("QZTTestFunction"));
        // error stays empty only when all four symbols resolved; otherwise it takes the library's
        // last error text.
        if (!raw || !pl || !all || !test)
            error = lib.errorString();
    }
};

Exports &exports()
{
    // Constructed once, on the first call of any function below, and kept loaded for the rest of
    // the process.
    static Exports e;
    return e;
}

} // namespace

// Loaded means no error was recorded, so one unresolved export makes the whole library count as
// unloaded.
bool dravixLoaded() { return exports().error.isEmpty(); }
QString loadError() { return exports().error; }

void callRawDataToExcel(const QString &connection, const ExportArgs &a)
{
    // The byte array must outlive the call, because only its data pointer is handed to the
    // library.
    const QByteArray c = connection.toUtf8();
    exports().raw(&a.testid, &a.temp_unit, c.constData());
}

void callPLDataToExcel(const QString &connection, const ExportArgs &a)
{
    const QByteArray c = connection.toUtf8();
    exports().pl(&a.testid, &a.temp_unit, c.constData(), &a.rates[0], &a.rates[1], &a.rates[2], &a.rates[3], &a.k_calc,
                 &a.v_unit);
}

void callAllDataToExcel(const QString &connection, const ExportArgs &a)
{
    const QByteArray c = connection.toUtf8();
    exports().all(&a.testid, &a.temp_unit, c.constData(), &a.rates[0], &a.rates[1], &a.rates[2], &a.rates[3], &a.k_calc,
                  &a.v_unit, &a.axisY1, &a.axisY2);
}

void callQZTTestFunction() { exports().test(); }

} // namespace kvtest
