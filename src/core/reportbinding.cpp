/*
 * Works out the report library's full path once, at construction, and loads the library through
 * the shared bind template only when an export is first called. Each of the three export wrappers
 * has its own cached function pointer slot. bind fills the slot on first success and after that
 * returns it without touching the library again. On a failure it shows the reason through the
 * dialogs object and leaves the slot empty, so a later call repeats the attempt. The wrappers pass
 * the connection string as UTF-8 bytes and every other argument by address.
 */
#include "core/reportbinding.h"

#include "core/dravixapi.h"
#include "core/globalvars.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kv {

ReportLibrary::ReportLibrary(Dialogs &dialogs, const QString &folder) : dialogs_(dialogs)
{
    // An empty folder falls back to the executable's own directory, not to the current working
    // directory.
    const QString dir = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    path_ = QDir(dir).filePath(QString::fromLatin1(vktflexviewdll));
}

template <typename F>
F *ReportLibrary::bind(const char *name, QFunctionPointer &slot)
{
    if (!slot) {
        if (!lib_) {
            // A QLibrary remembers a failed load, so every attempt gets a fresh one.
            auto lib = std::make_unique<QLibrary>(path_);
            if (!lib->load()) {
                dialogs_.error(QStringLiteral("The report library cannot be loaded: ") +
                               (QFileInfo::exists(path_) ? lib->errorString() : path_ + QStringLiteral(" was not found")));
                return nullptr;
            }
            lib_ = std::move(lib);
        }
        // Reached only with a loaded library. If the lookup fails, the library stays loaded and
        // only the lookup is tried again on the next call.
        slot = lib_->resolve(name);
        if (!slot) {
            dialogs_.error(QStringLiteral("The report library has no function %1: ").arg(QLatin1String(name)) +
                           lib_->errorString());
            return nullptr;
        }
    }
    return reinterpret_cast<F *>(slot);
}

bool ReportLibrary::RawDataToExcel(qint32 testid, qint32 temp_unit, const QString &ConnectionString)
{
    auto *f = bind<dravix::RawDataToExcel_t>("RawDataToExcel", raw_);
    if (!f)
        return false;
    // The export gets a pointer into conn's UTF-8 bytes, which stay valid only while conn lives;
    // that covers the whole call.
    const QByteArray conn = ConnectionString.toUtf8();
    f(&testid, &temp_unit, conn.constData());
    return true;
}

bool ReportLibrary::PLDataToExcel(qint32 testid, qint32 temp_unit, const QString &ConnectionString, double v1,
                                  double v2, double v3, double v4, qint32 k_calc, qint32 v_unit)
{
    auto *f = bind<dravix::PLDataToExcel_t>("PLDataToExcel", pl_);
    if (!f)
        return false;
    const QByteArray conn = ConnectionString.toUtf8();
    f(&testid, &temp_unit, conn.constData(), &v1, &v2, &v3, &v4, &k_calc, &v_unit);
    return true;
}

bool ReportLibrary::AllDataToExcel(qint32 testid, qint32 temp_unit, const QString &ConnectionString, double v1,
                                   double v2, double v3, double v4, qint32 k_calc, qint32 v_unit, qint32 axisY1,
                                   qint32 axisY2)
{
    auto *f = bind<dravix::AllDataToExcel_t>("AllDataToExcel", all_);
    if (!f)
        return false;
    const QByteArray conn = ConnectionString.toUtf8();
    f(&testid, &temp_unit, conn.constData(), &v1, &v2, &v3, &v4, &k_calc, &v_unit, &axisY1, &axisY2);
    return true;
}

} // namespace kv
