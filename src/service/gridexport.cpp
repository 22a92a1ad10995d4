#include "service/gridexport.h"

#include "core/filesave.h"
#include "core/numtext.h"
#include "core/ownfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <cerrno>

namespace kv {

QString WorkbookFileName(const QString &chosen)
{
    QString name = chosen;
    if (name.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        name.chop(4);
    if (!name.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        name += QStringLiteral(".xlsx");
    return name;
}

bool ExportGrid(const GridTable &table, const QString &path, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    };
    const QFileInfo target(path);
    if (!target.dir().exists())
        return fail(QStringLiteral("the folder does not exist"));
    // The workbook writer opens its file by name: it gets one where no one else can put a link first.
    QString why;
    const std::optional<QString> part = newPrivateTemporaryFile(path, &why);
    if (!part)
        return fail(why);
    const QString temp = *part;
    // The workbook writer prints numbers with the C library, which would follow a decimal-comma locale.
    const CNumericLocaleScope cNumbers;
    lxw_workbook *book = workbook_new(QFile::encodeName(temp).constData());
    if (!book)
        return fail(QStringLiteral("the file cannot be created"));
    lxw_worksheet *ws = workbook_add_worksheet(book, table.sheet.isEmpty() ? nullptr : table.sheet.toUtf8().constData());
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_error e = LXW_NO_ERROR;
    auto keep = [&](lxw_error r) {
        if (e == LXW_NO_ERROR)
            e = r;
    };
    for (int c = 0; c < table.titles.size(); ++c) {
        keep(worksheet_write_string(ws, 0, lxw_col_t(c), table.titles[c].toUtf8().constData(), bold));
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), 16, nullptr);
    }
    lxw_row_t r = 1;
    for (const std::vector<QVariant> &row : table.rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            const QVariant &v = row[c];
            if (v.typeId() == QMetaType::Double)
                keep(worksheet_write_number(ws, r, lxw_col_t(c), v.toDouble(), nullptr));
            else if (!v.toString().isEmpty())
                keep(worksheet_write_string(ws, r, lxw_col_t(c), v.toString().toUtf8().constData(), nullptr));
        }
        ++r;
    }
    if (!table.footer.isEmpty() && !table.titles.isEmpty()) {
        keep(worksheet_merge_range(ws, r, 0, r, lxw_col_t(table.titles.size() - 1),
                                   table.footer.toUtf8().constData(), bold));
    }
    errno = 0;
    const lxw_error closed = workbook_close(book);
    // The file is written here: a full disk shows only as a zip error, the system's reason is in errno.
    const int closeErrno = errno;
    if (e == LXW_NO_ERROR)
        e = closed;
    if (e != LXW_NO_ERROR) {
        QFile::remove(temp);
        return fail(closed != LXW_NO_ERROR && closeErrno != 0 ? systemReason(closeErrno)
                                                              : QString::fromUtf8(lxw_strerror(e)));
    }
    // The new file takes the old one's place in one step.
    return renameIntoPlace(temp, path, &why) || fail(why);
}

} // namespace kv
