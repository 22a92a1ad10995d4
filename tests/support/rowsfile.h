#pragma once
// A run's rows file written as the run's writer files its waiting jobs, for tests that leave one behind.
#include "datastore/runjournal.h"

#include <QDateTime>

#include <vector>

namespace kvtest {

// Jobs of run dataId of the database named, written to a new rows file in the first folder that takes it:
// the file, or empty and *error why.
inline QString writeRowsFile(int dataId, const QString &database, const QStringList &folders, const std::vector<kv::RunJob> &jobs,
                             QString *error = nullptr, const QDateTime &when = QDateTime::currentDateTime())
{
    kv::RunRowsJournal journal(dataId, database, folders, kv::RunRowsJournal::fileName(dataId, when));
    std::vector<const kv::RunJob *> all;
    for (const kv::RunJob &j : jobs)
        all.push_back(&j);
    if (!journal.append(all, all)) {
        if (error)
            *error = journal.error();
        return {};
    }
    return journal.file();
}

} // namespace kvtest
