#pragma once
// The program's binding of the report library (libdravix.so in the program's own folder). Nothing is
// loaded at start: the library is loaded at the first export call and never unloaded, and each export is
// looked up at its own first call. A library that cannot be loaded or an export that cannot be found is
// shown as an error box with the reason; the call returns false and the next call tries again.
#include "core/dialogs.h"

#include <QLibrary>
#include <QString>

#include <memory>

namespace kv {

class ReportLibrary {
public:
    // folder: where libdravix.so is looked for; empty for the program's own folder.
    explicit ReportLibrary(Dialogs &dialogs, const QString &folder = {});
    ReportLibrary(const ReportLibrary &) = delete;
    ReportLibrary &operator=(const ReportLibrary &) = delete;

    QString libraryPath() const { return path_; }

    // True when the export ran (it returns after its dialog has closed).
    bool RawDataToExcel(qint32 testid, qint32 temp_unit, const QString &ConnectionString);
    bool PLDataToExcel(qint32 testid, qint32 temp_unit, const QString &ConnectionString, double v1, double v2,
                       double v3, double v4, qint32 k_calc, qint32 v_unit);
    bool AllDataToExcel(qint32 testid, qint32 temp_unit, const QString &ConnectionString, double v1, double v2,
                        double v3, double v4, qint32 k_calc, qint32 v_unit, qint32 axisY1, qint32 axisY2);

private:
    template <typename F>
    F *bind(const char *name, QFunctionPointer &slot);

    Dialogs &dialogs_;
    QString path_;
    std::unique_ptr<QLibrary> lib_; // set once loaded
    QFunctionPointer raw_ = nullptr;
    QFunctionPointer pl_ = nullptr;
    QFunctionPointer all_ = nullptr;
};

} // namespace kv
