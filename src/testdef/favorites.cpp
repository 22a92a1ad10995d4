/*
 * Keeps favourite tests in memory in per-type groups, and stores them in the qor_favtests table as
 * a run of slots. read() loads the rows in favid order, drops those whose type is not valid, and
 * regroups them type by type through add(), so group order becomes slot order. write() lays all()
 * over the existing rows in favid order inside one transaction. It blanks unused slots and inserts
 * any rows the table lacks.
 */
#include "testdef/favorites.h"

#include "datastore/sqlexec.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace kv {

namespace {

const QString favTable = QStringLiteral("qor_favtests");
// qor_favtests.testname is 50 characters; the name only labels the favourite (it runs by id).
constexpr int name_chars = 50;

} // namespace

std::vector<Favorite> FavoriteList::all() const
{
    std::vector<Favorite> out;
    for (const auto &g : groups_)
        out.insert(out.end(), g.begin(), g.end());
    return out;
}

int FavoriteList::GetFirstEmptySlot() const
{
    // Favourites fill slots from the first with no gaps, so their total is the index of the first
    // empty slot: groups of 2 and 3 give 5.
    size_t n = 0;
    for (const auto &g : groups_)
        n += g.size();
    return int(n);
}

bool FavoriteList::add(const Favorite &f)
{
    // A full list or an unknown type is refused with no change.
    if (full() || !validType(f.type))
        return false;
    groups_[size_t(groupIndex(f.type))].push_back(f);
    return true;
}

bool FavoriteList::remove(int type, int pos)
{
    if (!validType(type))
        return false;
    auto &g = groups_[size_t(groupIndex(type))];
    if (pos < 0 || pos >= int(g.size()))
        return false;
    g.erase(g.begin() + pos);
    return true;
}

int FavoriteList::removeTemplate(int type, int testid)
{
    if (!validType(type))
        return 0;
    auto &g = groups_[size_t(groupIndex(type))];
    // Returns how many entries for that test were removed: 0 when there are none or the type is
    // invalid.
    return int(std::erase_if(g, [testid](const Favorite &f) { return f.testid == testid; }));
}

void FavoriteList::clear()
{
    for (auto &g : groups_)
        g.clear();
}

// Only the connection name is kept. db() looks it up on each call with open set to false, so the
// store never opens the connection itself.
FavoritesStore::FavoritesStore(const QSqlDatabase &db, const Dialect &d) : connection_(db.connectionName()), d_(d) {}

QSqlDatabase FavoritesStore::db() const { return QSqlDatabase::database(connection_, false); }

FavoriteList FavoritesStore::read()
{
    QSqlQuery q = execSql(db(), d_, QStringLiteral("SELECT favid, testid, testname, type FROM qor_favtests ORDER BY favid"));
    FavoriteList list;
    std::vector<Favorite> rows;
    while (q.next()) {
        Favorite f;
        f.type = q.value(3).toInt();
        f.testid = q.value(1).toInt();
        f.name = q.value(2).toString().trimmed();
        // Rows whose type is not valid are left out of the list.
        if (FavoriteList::validType(f.type))
            rows.push_back(f);
    }
    if (q.lastError().isValid())
        throw DbError(q.lastError());
    // Group by group, each in slot order. A table filled by hand may hold more than the list takes.
    for (int type = fav_quicktest; type <= fav_quicksteps; ++type)
        for (const Favorite &f : rows)
            if (f.type == type)
                list.add(f);
    return list;
}

void FavoritesStore::write(const FavoriteList &list)
{
    const QSqlDatabase con = db();
    WriteTransaction tx(con, d_);
    std::vector<qint64> slotIds;
    std::vector<bool> held;
    {
        QSqlQuery q = execSql(con, d_, QStringLiteral("SELECT favid, type FROM qor_favtests ORDER BY favid"));
        while (q.next()) {
            slotIds.push_back(q.value(0).toLongLong());
            // held records whether each slot carried a valid favourite, so unused extra rows can
            // be told apart from those that must be blanked.
            held.push_back(FavoriteList::validType(q.value(1).toInt()));
        }
        if (q.lastError().isValid())
            throw DbError(q.lastError());
    }
    const std::vector<Favorite> favs = list.all();
    // The count is the largest of the table's rows, the favourites and num_fav_slots, so the table
    // never shrinks and ends with at least num_fav_slots rows.
    const size_t rows = std::max({slotIds.size(), favs.size(), size_t(num_fav_slots)});
    const QString update =
        QStringLiteral("UPDATE qor_favtests SET testid = :testid, testname = :testname, type = :type WHERE favid = :favid");
    for (size_t i = 0; i < rows; ++i) {
        // An empty slot keeps its number as its id, as the table has always held them.
        const bool fav = i < favs.size();
        // A slot at index i with no favourite gets testid i+1, name "none" and type 0; for
        // example, i = 3 gets testid 4.
        const int testid = fav ? favs[i].testid : int(i + 1);
        // left() cuts longer names so the column holds them.
        const QString name = fav ? favs[i].name.left(name_chars) : QStringLiteral("none");
        const int type = fav ? favs[i].type : 0;
        // Slots past the table's end are inserted rather than updated.
        if (i >= slotIds.size()) {
            insertRow(con, d_, favTable,
                      {{QStringLiteral("testid"), testid}, {QStringLiteral("testname"), name}, {QStringLiteral("type"), type}});
            continue;
        }
        // Later slotIds that never held a favourite are left as they are.
        if (!fav && i >= size_t(num_fav_slots) && !held[i])
            continue;
        execSql(con, d_, update,
                {{QStringLiteral("testid"), testid},
                 {QStringLiteral("testname"), name},
                 {QStringLiteral("type"), type},
                 {QStringLiteral("favid"), slotIds[i]}});
    }
    // Committed only after every row is written; an exception from any statement leaves the commit
    // unreached.
    tx.commit();
}

QString FavoritesStore::databaseIdentity(const QSqlDatabase &db)
{
    if (!db.isValid())
        return {};
    // An invalid handle yields an empty string. The host is lower-cased, so "DB1" and "db1" give
    // the same identity; no password is part of it.
    return QStringList{db.driverName(), db.hostName().toLower(), QString::number(db.port()), db.databaseName(), db.userName()}
        .join(QLatin1Char('|'));
}

} // namespace kv
