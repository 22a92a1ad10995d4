#pragma once
// A written workbook as python3-openpyxl reads it back (see dump_workbook.py).
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace kvtest {

class Workbook {
public:
    // Reads the file; error() tells why it could not be read. Cells below maxRows are not listed.
    explicit Workbook(const QString &path, int maxRows = 200);

    QString error() const { return error_; }
    QStringList sheetNames() const;
    QString active() const { return root_.value(QStringLiteral("active")).toString(); }
    QJsonObject sheet(const QString &name) const;
    QString state(const QString &sheet) const { return this->sheet(sheet).value(QStringLiteral("state")).toString(); }
    // "visible" or "hidden" of every sheet, in order.
    QStringList states() const;
    int maxRow(const QString &sheet) const { return this->sheet(sheet).value(QStringLiteral("max_row")).toInt(); }
    QStringList hiddenColumns(const QString &sheet) const;
    QJsonObject cell(const QString &sheet, const QString &ref) const;
    // The cell's value, or its formula text when it holds one.
    QJsonValue value(const QString &sheet, const QString &ref) const
    {
        return cell(sheet, ref).value(QStringLiteral("v"));
    }
    // The result stored with a formula (the value itself for other cells).
    QJsonValue cached(const QString &sheet, const QString &ref) const
    {
        return cell(sheet, ref).value(QStringLiteral("cached"));
    }
    QString format(const QString &sheet, const QString &ref) const
    {
        return cell(sheet, ref).value(QStringLiteral("fmt")).toString();
    }
    // Cell values of one row, from column A to `lastColumn` (as texts for comparison; empty cells give "").
    QStringList rowTexts(const QString &sheet, int row, const QString &lastColumn) const;
    QJsonArray charts(const QString &sheet) const
    {
        return this->sheet(sheet).value(QStringLiteral("charts")).toArray();
    }

private:
    QJsonObject root_;
    QString error_;
};

// Text of a JSON cell value: numbers in shortest form, {"datetime": ...} as its text.
QString cellText(const QJsonValue &v);

} // namespace kvtest
