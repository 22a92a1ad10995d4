#include "datastore/runjournal.h"

#include "core/filesave.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace kv {

namespace {

const QString kMoveLine = QStringLiteral("move_staged");
const QString kMarkLine = QStringLiteral("mark_used");
const QString kDatabaseLine = QStringLiteral("# database: ");

QString jobLine(const RunJob &job)
{
    return std::visit(
        [&job](const auto &w) -> QString {
            using W = std::decay_t<decltype(w)>;
            if constexpr (std::is_same_v<W, StagedMove>)
                return kMoveLine + QLatin1Char(',') + QString::number(w.dataId);
            else if constexpr (std::is_same_v<W, TemplateMark>)
                return kMarkLine + QStringLiteral(",%1,%2").arg(w.testtype).arg(w.testid);
            else
                return runRowLine(job.tables, RunRow(w));
        },
        job.work);
}

QByteArray linesOf(const std::vector<const RunJob *> &jobs)
{
    QByteArray out;
    for (const RunJob *j : jobs)
        out += jobLine(*j).toUtf8() + '\n';
    return out;
}

} // namespace

RunRowsJournal::RunRowsJournal(int dataId, QString database, QStringList folders, QString name)
    : dataId_(dataId), database_(std::move(database)), folders_(std::move(folders)), name_(std::move(name))
{
}

QString RunRowsJournal::databaseOf(const ConnectionSettings &s)
{
    if (s.backend == Backend::SQLite)
        return QStringLiteral("sqlite ") + QFileInfo(s.database).absoluteFilePath();
    return QStringLiteral("%1 %2:%3/%4").arg(s.driver, s.host).arg(s.port).arg(s.database);
}

RunRowsJournal RunRowsJournal::existing(int dataId, QString database, const QString &file)
{
    const QFileInfo fi(file);
    RunRowsJournal j(dataId, std::move(database), {fi.absolutePath()}, fi.fileName());
    j.path_ = fi.absoluteFilePath();
    return j;
}

QString RunRowsJournal::fileName(int dataId, const QDateTime &when)
{
    return QStringLiteral("unstored_run_%1_%2.csv").arg(dataId).arg(when.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

QStringList RunRowsJournal::find(const QStringList &folders)
{
    QStringList out;
    QFileInfoList found;
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        found += QDir(folder).entryInfoList({QStringLiteral("unstored_run_*.csv")}, QDir::Files, QDir::Time | QDir::Reversed);
    }
    for (const QFileInfo &fi : found)
        if (!out.contains(fi.absoluteFilePath()))
            out << fi.absoluteFilePath();
    return out;
}

QString RunRowsJournal::file() const { return QDir::toNativeSeparators(path_); }

bool RunRowsJournal::writeWhole(const QString &folder, const std::vector<const RunJob *> &all, QString *why)
{
    QByteArray text = QStringLiteral("# Rows of run DataID %1 that the database has not taken yet; the program stores them "
                                     "in the run as soon as it can, and then removes this file.\n")
                          .arg(dataId_)
                          .toUtf8();
    text += (kDatabaseLine + database_).toUtf8() + '\n';
    text += "# qor_rawdata,DataID,viscosity,torque,speed,temperature,pressure,sstress,srate,bathtemp,dataint,docalc,testtime,"
            "rawdata,CreateDate\n";
    text += "# qor_powerlawdata,DataID,nprime,kprime,correlation,avgtemp,testtime,CreateDate,disp_units\n";
    text += linesOf(all);
    const QString path = QDir(folder).filePath(name_);
    if (!QDir().mkpath(folder)) {
        *why = QStringLiteral("the folder cannot be made");
        return false;
    }
    if (!writeWholeFile(path, text, why))
        return false;
    path_ = path;
    return true;
}

bool RunRowsJournal::append(const std::vector<const RunJob *> &jobs, const std::vector<const RunJob *> &all)
{
    if (jobs.empty())
        return !path_.isEmpty() || error_.isEmpty();
    QString why;
    // Flushed to the disk line by line; a line the disk takes only in part is taken back.
    if (!path_.isEmpty() && appendToFile(path_, linesOf(jobs), &why)) {
        error_.clear();
        return true;
    }
    if (!path_.isEmpty())
        error_ = QDir::toNativeSeparators(path_) + QStringLiteral(": ") + why;
    // The file's disk refuses them: every row still waiting goes, whole, to the next folder that takes it.
    const QString old = path_;
    for (const QString &folder : folders_) {
        if (folder.isEmpty() || (!old.isEmpty() && QFileInfo(old).absolutePath() == QDir(folder).absolutePath()))
            continue;
        QString whyHere;
        if (writeWhole(folder, all, &whyHere)) {
            if (!old.isEmpty())
                QFile::remove(old);
            error_.clear();
            return true;
        }
        if (error_.isEmpty())
            error_ = QDir::toNativeSeparators(QDir(folder).filePath(name_)) + QStringLiteral(": ") + whyHere;
    }
    // The old file, if any, still holds what it held.
    return false;
}

void RunRowsJournal::remove()
{
    if (!path_.isEmpty())
        QFile::remove(path_);
    path_.clear();
    error_.clear();
}

std::optional<RunRowsJournal::Contents> RunRowsJournal::read(const QString &file, QString *why)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = f.errorString();
        return std::nullopt;
    }
    Contents c;
    static const QRegularExpression name(QStringLiteral("^unstored_run_(\\d+)_"));
    const auto m = name.match(QFileInfo(file).fileName());
    c.dataId = m.hasMatch() ? m.captured(1).toInt() : 0;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(kDatabaseLine.trimmed()))
            c.database = line.mid(kDatabaseLine.size()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList cells = line.split(QLatin1Char(','));
        bool ok1 = false, ok2 = false;
        if (cells.value(0) == kMoveLine && cells.size() == 2) {
            const int id = cells[1].toInt(&ok1);
            if (ok1) {
                c.jobs.push_back({RunTables::Staging, StagedMove{id}, true});
                continue;
            }
        } else if (cells.value(0) == kMarkLine && cells.size() == 3) {
            const int type = cells[1].toInt(&ok1), id = cells[2].toInt(&ok2);
            if (ok1 && ok2) {
                c.jobs.push_back({RunTables::Permanent, TemplateMark{type, id}, true});
                continue;
            }
        } else if (const auto row = readRunRowLine(line)) {
            c.jobs.push_back({row->first, std::visit([](const auto &r) { return RunJobWork(r); }, row->second), true});
            continue;
        }
        ++c.unreadable;
    }
    if (f.error() != QFileDevice::NoError) {
        *why = f.errorString();
        return std::nullopt;
    }
    return c;
}

} // namespace kv
