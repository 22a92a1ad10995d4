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

// Puts the finished temporary file in the place of target (atomically, replacing an older file); the
// temporary file is removed when that fails. Throws DbError.
void replaceFile(const QString &temporary, const QString &target);
// Calls progress when there is one.
inline void report(const ProgressFn &progress, int percent, const QString &text)
{
    if (progress)
        progress(percent, text);
}

} // namespace kv::detail
