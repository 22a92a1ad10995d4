#pragma once
// The service grids (torque-multiplier samples, linearity points) written to a workbook: the title row,
// then the rows, numbers as numbers. The file is written beside the target and renamed over it only
// when complete, so a failed export leaves an earlier file intact.
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace kv {

struct GridTable {
    QString sheet;
    QStringList titles;
    // Cells as shown: a double is written as a number, anything else as its text.
    std::vector<std::vector<QVariant>> rows;
    // A closing line written across the columns (the linearity result); empty for none.
    QString footer;
};

// ".xlsx" added when the name has no such extension.
QString WorkbookFileName(const QString &chosen);
// False with the reason when the file could not be written.
bool ExportGrid(const GridTable &table, const QString &path, QString *error);

} // namespace kv
