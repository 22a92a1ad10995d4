#include "service/memlogfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace kv {

QDate memoryLogDate(const QString &fileName)
{
    static const QRegularExpression re(QStringLiteral("^errorLog_(\\d{2})_(\\d{2})_(\\d{4})\\.txt$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(fileName);
    if (!m.hasMatch())
        return {};
    return QDate(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
}

QStringList memoryLogFiles(const QString &folder)
{
    QStringList names = QDir(folder).entryList({QStringLiteral("errorLog*.txt")}, QDir::Files | QDir::Hidden | QDir::System,
                                               QDir::Name);
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const QDate da = memoryLogDate(a), db = memoryLogDate(b);
        if (da.isValid() != db.isValid())
            return da.isValid();
        return da.isValid() && da > db;
    });
    return names;
}

QString readMemoryLog(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The log %1 cannot be read: %2").arg(path, f.errorString());
        return {};
    }
    if (error)
        error->clear();
    return QString::fromUtf8(f.readAll());
}

MemoLog::MemoLog(const QString &logPathAndFileName)
    : folder_(logPathAndFileName.isEmpty() ? QString() : QFileInfo(logPathAndFileName).absolutePath())
{
}

void MemoLog::FormShow()
{
    text_.clear();
    error_.clear();
    // No folder while no memory log is set up.
    files_ = folder_.isEmpty() ? QStringList() : memoryLogFiles(folder_);
    selected_ = -1;
    if (!files_.isEmpty())
        LogfileListBoxClick(0);
}

void MemoLog::LogfileListBoxClick(int row)
{
    if (row < 0 || row >= files_.size())
        return;
    selected_ = row;
    text_ = readMemoryLog(QDir(folder_).filePath(files_.at(row)), &error_);
}

} // namespace kv
