#pragma once
// The back ends' backup and restore, called by their Dialect (internal to the data store).
#include "datastore/connection.h"

namespace kv::detail {

void sqliteBackup(const ConnectionDescription &d, const QString &file, const ProgressFn &progress);
void sqliteRestore(const ConnectionDescription &d, const QString &file, const ProgressFn &progress);
void postgresBackup(const ConnectionDescription &d, const QString &password, const QString &file, const ProgressFn &progress);
void postgresRestore(const ConnectionDescription &d, const QString &password, const QString &file, const ProgressFn &progress);
void sqlServerBackup(const ConnectionDescription &d, const QString &password, const QString &file, const ProgressFn &progress);
void sqlServerRestore(const ConnectionDescription &d, const QString &password, const QString &file, const ProgressFn &progress);

// A new file for the backup to be written into before it takes target's place: under a name no one can
// guess, where no one else may change anything (core/ownfiles.h). Throws DbError.
QString temporaryFileFor(const QString &target);
// Puts the finished temporary file in the place of target (atomically, replacing an older file of the
// user's; in a folder others may change, nothing else at the name is replaced); the temporary file is
// removed when that fails. Throws DbError.
void replaceFile(const QString &temporary, const QString &target);
// Calls progress when there is one.
inline void report(const ProgressFn &progress, int percent, const QString &text)
{
    if (progress)
        progress(percent, text);
}

} // namespace kv::detail
