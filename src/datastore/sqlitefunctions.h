#pragma once
#include <QString>

struct sqlite3;

namespace kv {

// SQLite's own lower() and LIKE fold ASCII letters only; these replace them on a connection with versions
// that ignore the case of every letter ("Müller" LIKE '%MÜLLER%'), as the other back ends do.
// Returns an error text, empty on success.
QString installCaseFolding(sqlite3 *db);

// LIKE matching with "%", "_" and an optional escape character, ignoring letter case (Unicode).
bool likeMatch(const QString &pattern, const QString &text, QChar escape = QChar());

} // namespace kv
