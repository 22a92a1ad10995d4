#pragma once
// Favourites: shortcuts to stored templates (Quick Test, KESTUN program, Quick Steps), kept in three groups
// while the program runs, read from qor_favtests when the window is shown and written back at close.
// Widget-free; the FAVORITES panel (mainwindow/favoritespart.h) shows and edits a FavoriteList.
//
// qor_favtests is a table of slots: rows are overwritten in place, a row whose type is not 1, 2 or 3 is
// an empty slot. A save clears at least the first 12 slots and adds rows when the favourites need more,
// so no favourite is lost.
#include "datastore/dialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace kv {

// Test types of the three groups (also qor_testhdr.testtype).
enum FavoriteType : int { fav_quicktest = 1, fav_kestun = 2, fav_quicksteps = 3 };

struct Favorite {
    int type = fav_quicktest; // 1..3
    int testid = 0;           // template or program id
    QString name;
    bool operator==(const Favorite &) const = default;
};

// The group captions, in group order (group g holds type g + 1).
inline const std::array<QString, 3> favcats = {QStringLiteral("Quick Test"), QStringLiteral("KESTUN Programs"),
                                               QStringLiteral("Quick Steps Test")};
inline constexpr int max_favorites = 30;
inline constexpr int num_fav_slots = 12;
inline const QString favorites_full_text =
    QStringLiteral("The Favorites list is full. You must clear a slot on the Favorites panel before you can add a new "
                   "one.  To do so, click and drag a favorite off the bar to the right.");
inline const QString favorite_added_text = QStringLiteral("Test/Program added to Favorites: ");

class FavoriteList {
public:
    // Favourites of one type in their order.
    const std::vector<Favorite> &group(int type) const { return groups_[size_t(groupIndex(type))]; }
    // All of them, group after group.
    std::vector<Favorite> all() const;
    // The number of favourites in all groups together.
    int GetFirstEmptySlot() const;
    bool full() const { return GetFirstEmptySlot() >= max_favorites; }

    // Appends to its group (a favourite already listed is added again). False, and nothing added, when
    // the list is full or the type is not one of the three.
    bool add(const Favorite &f);
    // Removes the pos-th favourite of its group.
    bool remove(int type, int pos);
    // Removes every favourite of that template or program; returns how many.
    int removeTemplate(int type, int testid);
    void clear();

    static bool validType(int type) { return type >= fav_quicktest && type <= fav_quicksteps; }

private:
    static int groupIndex(int type) { return validType(type) ? type - 1 : 0; }
    std::array<std::vector<Favorite>, 3> groups_;
};

class FavoritesStore {
public:
    // Keeps the connection's name only, so a connection closed elsewhere is never held open here.
    FavoritesStore(const QSqlDatabase &db, const Dialect &d);

    // The favourites of the table: rows of types 1..3 in slot order. Throws DbError.
    FavoriteList read();
    // Writes the list in one transaction: every favourite into a slot of its own (slots added when the
    // table has too few), every other slot among the first 12 and every later one that held a favourite
    // emptied. All or nothing. Throws DbError.
    void write(const FavoriteList &list);

    // Which database a connection reaches (driver, host, port, database, user): a list read from one is
    // written back only to the same.
    static QString databaseIdentity(const QSqlDatabase &db);

private:
    QSqlDatabase db() const;
    QString connection_;
    const Dialect &d_;
};

} // namespace kv
