/*
 * Wraps a libxlsxwriter workbook opened in constant-memory mode. It creates a fixed set of shared
 * formats at construction and caches further number formats by their text. Each write helper skips
 * a null sheet and passes the library's return code to check, which keeps only the first error, so
 * a caller can issue many writes and test ok() or close() once at the end. close hands the
 * workbook to the library to be written and freed; the destructor frees a workbook that was never
 * closed. CellLayout buffers fixed cells in a map ordered by row, then column, so they reach the
 * sheet in ascending row order whatever order they were added in.
 */
#include "reportlib/xlsxbook.h"

#include "core/filesave.h"

#include <QFile>

#include <cerrno>

#include <cmath>

namespace kv {

XlsxBook::XlsxBook(const QString &path) : path_(path)
{
    // Value-initialised, so every option other than constant memory keeps the library default.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    // encodeName gives the path in the file system's local 8-bit encoding, which the C library's
    // file calls expect.
    const QByteArray name = QFile::encodeName(path);
    book_ = workbook_new_opt(name.constData(), &options);
    // On failure no format is created and book_ stays null, so every later call returns early and
    // close reports false.
    if (!book_) {
        error_ = QStringLiteral("The workbook \"%1\" could not be created.").arg(path);
        return;
    }
    bold_ = workbook_add_format(book_);
    format_set_bold(bold_);
    boldCentered_ = workbook_add_format(book_);
    format_set_bold(boldCentered_);
    format_set_align(boldCentered_, LXW_ALIGN_CENTER);
    centered_ = workbook_add_format(book_);
    format_set_align(centered_, LXW_ALIGN_CENTER);
    dateTime_ = workbook_add_format(book_);
    format_set_num_format(dateTime_, "mm/dd/yyyy hh:mm");
    date_ = workbook_add_format(book_);
    format_set_num_format(date_, "mm/dd/yyyy");
    // Made through numberFormat, so a later request for "[hh]:mm:ss" returns this same format
    // instead of adding a duplicate.
    elapsed_ = numberFormat("[hh]:mm:ss");
}

lxw_format *XlsxBook::numberFormat(const char *numFormat)
{
    if (!book_)
        return nullptr;
    // operator[] inserts a null entry for a new text, so the format is made once and every later
    // call with equal text gets the same pointer; the key is copied into a std::string, so the
    // caller's buffer need not outlive the call.
    lxw_format *&f = numberFormats_[numFormat];
    if (!f) {
        f = workbook_add_format(book_);
        format_set_num_format(f, numFormat);
    }
    return f;
}

void XlsxBook::pageSetup(lxw_worksheet *ws, const PageSetup &setup)
{
    if (!ws)
        return;
    worksheet_set_landscape(ws);
    // A page header too long for the format is left out rather than failing the report.
    if (!setup.header.isEmpty())
        worksheet_set_header(ws, setup.header.toUtf8().constData());
    // repeatRows is a count from the top, and the library takes zero-based first and last rows, so
    // 2 repeats rows 0 to 1.
    if (setup.repeatRows > 0)
        check(worksheet_repeat_rows(ws, 0, lxw_row_t(setup.repeatRows - 1)));
    // printArea holds one-based counts, turned into the zero-based last row and column; (40, 6)
    // prints A1 through F40.
    if (setup.printArea)
        check(worksheet_print_area(ws, 0, 0, lxw_row_t(setup.printArea->first - 1),
                                   lxw_col_t(setup.printArea->second - 1)));
    worksheet_fit_to_pages(ws, uint16_t(setup.fitWide), uint16_t(setup.fitTall));
    if (setup.frozenRows > 0)
        worksheet_freeze_panes(ws, lxw_row_t(setup.frozenRows), 0);
}

XlsxBook::~XlsxBook()
{
    // An abandoned workbook is freed without writing it.
    if (book_)
        lxw_workbook_free(book_);
}

void XlsxBook::check(lxw_error e)
{
    // Only the first failure is kept; later calls leave error_ unchanged.
    if (e != LXW_NO_ERROR && error_.isEmpty())
        error_ = QStringLiteral("Writing the workbook failed: %1").arg(QString::fromUtf8(lxw_strerror(e)));
}

lxw_worksheet *XlsxBook::addSheet(const QString &name)
{
    if (!book_)
        return nullptr;
    // The name goes to the library as UTF-8, and a null result from a rejected name is recorded in
    // error_ instead of stopping the caller.
    lxw_worksheet *ws = workbook_add_worksheet(book_, name.toUtf8().constData());
    if (!ws && error_.isEmpty())
        error_ = QStringLiteral("The sheet \"%1\" could not be added.").arg(name);
    return ws;
}

lxw_chart *XlsxBook::addChart(uint8_t type)
{
    if (!book_)
        return nullptr;
    lxw_chart *c = workbook_add_chart(book_, type);
    if (!c && error_.isEmpty())
        error_ = QStringLiteral("The chart could not be added.");
    return c;
}

void XlsxBook::text(lxw_worksheet *ws, int row, int col, const QString &s, lxw_format *f)
{
    // An empty string writes nothing, so the cell stays blank instead of holding an empty text.
    if (!ws || s.isEmpty())
        return;
    check(worksheet_write_string(ws, lxw_row_t(row), lxw_col_t(col), s.toUtf8().constData(), f));
}

void XlsxBook::number(lxw_worksheet *ws, int row, int col, std::optional<double> v, lxw_format *f)
{
    if (!ws || !v || !std::isfinite(*v))
        return;
    check(worksheet_write_number(ws, lxw_row_t(row), lxw_col_t(col), *v, f));
}

void XlsxBook::boolean(lxw_worksheet *ws, int row, int col, std::optional<double> v)
{
    if (!ws || !v)
        return;
    // Any non-zero value is written as TRUE and zero as FALSE; a missing value leaves the cell
    // blank.
    check(worksheet_write_boolean(ws, lxw_row_t(row), lxw_col_t(col), *v != 0 ? 1 : 0, nullptr));
}

void XlsxBook::dateTime(lxw_worksheet *ws, int row, int col, const QDateTime &dt, lxw_format *f)
{
    if (!ws || !dt.isValid())
        return;
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Milliseconds go into the fractional seconds, so 12:30:05.250 is written with seconds 5.25.
    lxw_datetime v{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
    check(worksheet_write_datetime(ws, lxw_row_t(row), lxw_col_t(col), &v, f));
}

void XlsxBook::formulaNum(lxw_worksheet *ws, int row, int col, const QString &formula, double cached)
{
    if (!ws)
        return;
    // A non-finite cached value is stored as 0, so only a finite number is shown before the
    // formula is recalculated.
    check(worksheet_write_formula_num(ws, lxw_row_t(row), lxw_col_t(col), formula.toUtf8().constData(), nullptr,
                                      std::isfinite(cached) ? cached : 0));
}

void XlsxBook::formulaStr(lxw_worksheet *ws, int row, int col, const QString &formula, const QString &cached)
{
    if (!ws)
        return;
    check(worksheet_write_formula_str(ws, lxw_row_t(row), lxw_col_t(col), formula.toUtf8().constData(), nullptr,
                                      cached.toUtf8().constData()));
}

void XlsxBook::column(lxw_worksheet *ws, int first, int last, double width, bool hidden)
{
    if (!ws)
        return;
    // Value-initialised options keep the column visible unless hidden is set; the null format
    // leaves the cells' own formats in place.
    lxw_row_col_options o{};
    o.hidden = hidden ? 1 : 0;
    check(worksheet_set_column_opt(ws, lxw_col_t(first), lxw_col_t(last), width, nullptr, &o));
}

void XlsxBook::insertChart(lxw_worksheet *ws, int row, int col, lxw_chart *chart, double xScale, double yScale)
{
    if (!ws || !chart)
        return;
    // Value-initialised, so the chart has no offset from the top-left corner of the anchor cell.
    lxw_chart_options o{};
    o.x_scale = xScale;
    o.y_scale = yScale;
    check(worksheet_insert_chart_opt(ws, lxw_row_t(row), lxw_col_t(col), chart, &o));
}

bool XlsxBook::close()
{
    if (!book_)
        return false;
    // An earlier write error means nothing is written to path; the destructor then frees the
    // workbook.
    if (!error_.isEmpty())
        return false;
    // book_ is cleared before closing because workbook_close frees the workbook whether or not it
    // succeeds, so the destructor must not free it again.
    lxw_workbook *b = book_;
    book_ = nullptr;
    // errno is cleared first, so a non-zero value afterwards comes from the writing itself.
    errno = 0;
    const lxw_error e = workbook_close(b);
    // The file is written here: a full disk shows only as a zip error, the system's reason is in errno.
    const int err = errno;
    if (e != LXW_NO_ERROR && error_.isEmpty())
        error_ = QStringLiteral("The workbook \"%1\" could not be written: %2")
                     .arg(path_, err != 0 ? systemReason(err) : QString::fromUtf8(lxw_strerror(e)));
    return error_.isEmpty();
}

void CellLayout::write(XlsxBook &book, lxw_worksheet *ws) const
{
    for (const auto &[pos, cell] : cells_) {
        const auto [row, col] = pos;
        const auto &[value, format] = cell;
        // Each alternative maps to one writer: a string cell goes through text, so an empty one is
        // skipped, and a number goes through number, so a non-finite one is skipped.
        if (const auto *s = std::get_if<QString>(&value))
            book.text(ws, row, col, *s, format);
        else if (const auto *d = std::get_if<double>(&value))
            book.number(ws, row, col, *d, format);
        else if (const auto *dt = std::get_if<DateTimeCell>(&value))
            book.dateTime(ws, row, col, dt->value, dt->format);
        else if (const auto *f = std::get_if<Formula>(&value)) {
            // The cached result's type picks the numeric or the string formula writer; when it is
            // not a double it holds a QString.
            if (const auto *n = std::get_if<double>(&f->cached))
                book.formulaNum(ws, row, col, f->text, *n);
            else
                book.formulaStr(ws, row, col, f->text, std::get<QString>(f->cached));
        }
    }
}

QString headerText(const QString &s)
{
    QString out = s;
    // Doubling keeps each & literal, so "R&D" becomes "R&&D".
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

QString columnName(int col)
{
    QString out;
    // c is one-based, so (c - 1) % 26 picks the last letter and (c - 1) / 26 drops it. For col 27,
    // c = 28 gives 'B', then c = 1 gives 'A', so "AB". A negative col gives an empty string.
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        out.prepend(QChar(u'A' + (c - 1) % 26));
    return out;
}

QString cellRef(const QString &sheet, int row, int col)
{
    QString quoted = sheet;
    // Single quotes are doubled inside the quoted name, so "It's" becomes 'It''s'. The reference
    // is absolute: sheet Data, row 0, col 2 gives 'Data'!$C$1.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("'%1'!$%2$%3").arg(quoted, columnName(col)).arg(row + 1);
}

} // namespace kv
