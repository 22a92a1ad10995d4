#pragma once
// The three workbooks: raw data, power-law data and the full report, written straight from
// forward-only queries of the run's rows.
#include "reportlib/reportdata.h"
#include "reportlib/reportstate.h"

#include <QSqlDatabase>
#include <QString>

namespace kv {

struct WriterOptions {
    // Data rows below the header row of one sheet; more continue on "<sheet> (2)" and so on.
    int maxRowsPerSheet = 1048575;
};

// Writes the workbook of data.reportid to target. The workbook is written beside it under a
// temporary name and renamed over target only when complete; on failure target is untouched and
// error holds the reason.
bool WriteReport(QSqlDatabase db, const ReportData &data, const ReportModuleState &state, const QString &target,
                 QString *error, const WriterOptions &options = {});

} // namespace kv
