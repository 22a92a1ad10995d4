#pragma once
// The report library's own database connection, opened from the connection text the program passes.
#include "datastore/connection.h"

#include <QString>

#include <optional>

namespace kv {

// Reads the connection text: the site's connection description as the data store writes it, or a plain
// SQLite file path. nullopt, with the reason, for a text that names no database.
std::optional<ConnectionDescription> parseConnectionText(const QString &text, QString *error = nullptr);

// The password for a description: the site's stored secret when the description is the site's stored one
// and signs in with a password; empty otherwise.
QString reportConnectionPassword(const ConnectionDescription &d);

// Opens the named connection (replacing one of that name; closeConnection closes it). An SQLite file is
// opened read-only and is never created. On failure nothing stays registered under the name and error
// holds the reason.
bool openReportConnection(const QString &name, const QString &text, QString *error);

} // namespace kv
