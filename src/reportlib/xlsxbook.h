#pragma once
// A thin owner of a libxlsxwriter workbook in constant-memory mode: rows of a sheet must be written in
// ascending order. Remembers the first write error instead of stopping at each call. The writer prints
// numbers with the C library: keep a CNumericLocaleScope from creation to close (WriteReport does).
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <xlsxwriter.h>

namespace kv {

class XlsxBook {
public:
    explicit XlsxBook(const QString &path);
    ~XlsxBook();
    XlsxBook(const XlsxBook &) = delete;
    XlsxBook &operator=(const XlsxBook &) = delete;

    bool ok() const { return book_ && error_.isEmpty(); }
    QString error() const { return error_; }

    lxw_worksheet *addSheet(const QString &name);
    lxw_chart *addChart(uint8_t type);

    void text(lxw_worksheet *ws, int row, int col, const QString &s, lxw_format *f = nullptr);
    // Nothing is written for a missing or non-finite number.
    void number(lxw_worksheet *ws, int row, int col, std::optional<double> v, lxw_format *f = nullptr);
    void boolean(lxw_worksheet *ws, int row, int col, std::optional<double> v);
    // Nothing is written for an invalid date-time.
    void dateTime(lxw_worksheet *ws, int row, int col, const QDateTime &dt, lxw_format *f);
    void formulaNum(lxw_worksheet *ws, int row, int col, const QString &formula, double cached);
    void formulaStr(lxw_worksheet *ws, int row, int col, const QString &formula, const QString &cached);
    void column(lxw_worksheet *ws, int first, int last, double width, bool hidden = false);
    void insertChart(lxw_worksheet *ws, int row, int col, lxw_chart *chart, double xScale, double yScale);

    // Print set-up of a sheet: landscape, `header` as the page header, the first `repeatRows` rows
    // printed on every page, `fitWide` x `fitTall` pages (0: as many as needed).
    struct PageSetup {
        QString header;
        int repeatRows = 0;
        int fitWide = 1, fitTall = 0;
        // Cells printed (rows, columns from A1), or everything written.
        std::optional<std::pair<int, int>> printArea;
        // Rows kept in view when scrolling.
        int frozenRows = 0;
    };
    void pageSetup(lxw_worksheet *ws, const PageSetup &setup);

    lxw_format *bold() const { return bold_; }
    // Column headers and short texts of data columns sit centred over their values.
    lxw_format *boldCentered() const { return boldCentered_; }
    lxw_format *centered() const { return centered_; }
    // A format showing numbers as `numFormat` ("0.0", "[hh]:mm:ss" ...); one per distinct text.
    lxw_format *numberFormat(const char *numFormat);
    lxw_format *dateTimeFormat() const { return dateTime_; }
    lxw_format *dateFormat() const { return date_; }
    lxw_format *elapsedFormat() const { return elapsed_; }

    // Writes the file; false with the reason when anything failed on the way.
    bool close();

private:
    void check(lxw_error e);
    lxw_workbook *book_ = nullptr;
    lxw_format *bold_ = nullptr, *boldCentered_ = nullptr, *centered_ = nullptr, *dateTime_ = nullptr, *date_ = nullptr, *elapsed_ = nullptr;
    std::map<std::string, lxw_format *> numberFormats_;
    QString path_;
    QString error_;
};

// Fixed cells of a sheet collected in any order and written row by row, as constant-memory mode needs.
class CellLayout {
public:
    struct Formula {
        QString text;
        std::variant<double, QString> cached;
    };
    struct DateTimeCell {
        QDateTime value;
        lxw_format *format;
    };
    void text(int row, int col, const QString &s, lxw_format *f = nullptr) { cells_[{row, col}] = {Cell{s}, f}; }
    // Texts in consecutive columns of one row, such as a header row.
    void texts(int row, int firstCol, const QStringList &s, lxw_format *f)
    {
        for (int i = 0; i < s.size(); ++i)
            text(row, firstCol + i, s.at(i), f);
    }
    void number(int row, int col, std::optional<double> v)
    {
        if (v)
            cells_[{row, col}] = {Cell{*v}, nullptr};
    }
    void dateTime(int row, int col, const QDateTime &v, lxw_format *f)
    {
        cells_[{row, col}] = {Cell{DateTimeCell{v, f}}, nullptr};
    }
    void formula(int row, int col, const QString &f, std::variant<double, QString> cached)
    {
        cells_[{row, col}] = {Cell{Formula{f, std::move(cached)}}, nullptr};
    }
    // Writes every cell; rows after the last one written stay free for bands.
    void write(XlsxBook &book, lxw_worksheet *ws) const;

private:
    using Cell = std::variant<QString, double, DateTimeCell, Formula>;
    std::map<std::pair<int, int>, std::pair<Cell, lxw_format *>> cells_;
};

// Text shown as it is in a page header or footer ("&" starts a code there).
QString headerText(const QString &s);

// Column letters of a zero-based column index ("A", "AA").
QString columnName(int col);
// "'Sheet name'!$A$1" style reference to one cell.
QString cellRef(const QString &sheet, int row, int col);

} // namespace kv
