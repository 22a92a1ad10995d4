// Favourites in their slot table, on a SQLite file and on the PostgreSQL server; and the list's limit.
#include "datastore/sqlexec.h"
#include "testdef/favorites.h"

#include <testdatabase.h>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// n favourites, cycling through the three kinds, ids 100.., names "Fav <i>".
FavoriteList favourites(int n, int firstId = 100)
{
    FavoriteList l;
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(l.add({1 + i % 3, firstId + i, QStringLiteral("Fav %1").arg(i)}));
    return l;
}

class FavoritesDb : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (!kvtest::backendAvailable(GetParam()))
            GTEST_SKIP();
        tdb = std::make_unique<kvtest::TestDatabase>(GetParam());
        store = std::make_unique<FavoritesStore>(tdb->db(), tdb->dialect());
    }
    int rows(const QString &where = QStringLiteral("1 = 1")) const
    {
        return scalar(tdb->db(), tdb->dialect(), QStringLiteral("SELECT COUNT(*) FROM qor_favtests WHERE ") + where)->toInt();
    }
    void insertSlot(int testid, const QString &name, int type)
    {
        insertRow(tdb->db(), tdb->dialect(), QStringLiteral("qor_favtests"),
                  {{QStringLiteral("testid"), testid}, {QStringLiteral("testname"), name}, {QStringLiteral("type"), type}});
    }

    std::unique_ptr<kvtest::TestDatabase> tdb;
    std::unique_ptr<FavoritesStore> store;
};

TEST_P(FavoritesDb, EverySaveReadsBackWhateverCameBefore)
{
    // Each save after the one before it: growing past the 12 slots, shrinking back, emptying.
    for (int n : {3, 12, 13, 30, 5, 0, 14}) {
        SCOPED_TRACE(n);
        const FavoriteList saved = favourites(n, 100 + 10 * n);
        store->write(saved);
        const FavoriteList read = store->read();
        EXPECT_EQ(read.all(), saved.all());
        EXPECT_EQ(rows(QStringLiteral("type IN (1, 2, 3)")), n) << "no favourite left from an earlier save";
    }
    // The table only grows to what the largest list needed; empty slots read as "none" of type 0.
    EXPECT_EQ(rows(), 30);
    EXPECT_EQ(rows(QStringLiteral("type = 0 AND testname = 'none'")), 30 - 14);
}

TEST_P(FavoritesDb, ReadsTheThreeGroupsInSlotOrderAndSkipsEmptySlots)
{
    insertSlot(7, QStringLiteral("Steps A"), 3);
    insertSlot(1, QStringLiteral("none"), 0);
    insertSlot(4, QStringLiteral("Quick A"), 1);
    insertSlot(9, QStringLiteral("Program A"), 2);
    insertSlot(5, QStringLiteral("odd"), 7);
    insertSlot(2, QStringLiteral("Quick B"), 1);
    const FavoriteList l = store->read();
    EXPECT_EQ(l.all(), (std::vector<Favorite>{{1, 4, QStringLiteral("Quick A")},
                                              {1, 2, QStringLiteral("Quick B")},
                                              {2, 9, QStringLiteral("Program A")},
                                              {3, 7, QStringLiteral("Steps A")}}));
    // Written back, the slots are overwritten in place: no row is added for four favourites.
    store->write(l);
    EXPECT_EQ(rows(), 12);
    EXPECT_EQ(store->read().all(), l.all());
}

TEST_P(FavoritesDb, ALongNameIsCutToTheColumnNotLosingTheSave)
{
    FavoriteList l;
    l.add({3, 5, QString(80, QLatin1Char('n'))});
    l.add({1, 6, QStringLiteral("Short")});
    store->write(l);
    const auto back = store->read().all();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, QStringLiteral("Short"));
    EXPECT_EQ(back[1].name, QString(50, QLatin1Char('n')));
    EXPECT_EQ(back[1].testid, 5);
}

INSTANTIATE_TEST_SUITE_P(Backends, FavoritesDb, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto &info) { return kvtest::backendName(info.param); });

TEST(FavoriteList, HoldsThirtyAndRemovesByKindAndId)
{
    FavoriteList l = favourites(29);
    EXPECT_FALSE(l.full());
    EXPECT_TRUE(l.add({2, 500, QStringLiteral("Thirtieth")}));
    EXPECT_TRUE(l.full());
    EXPECT_FALSE(l.add({1, 501, QStringLiteral("One too many")}));
    EXPECT_EQ(l.GetFirstEmptySlot(), 30);
    EXPECT_FALSE(l.add({0, 7, QStringLiteral("no kind")}));

    // The same template twice, and another kind with the same id: only that kind's entries go.
    FavoriteList m;
    m.add({1, 7, QStringLiteral("A")});
    m.add({3, 7, QStringLiteral("Steps 7")});
    m.add({1, 8, QStringLiteral("B")});
    m.add({1, 7, QStringLiteral("A")});
    EXPECT_EQ(m.removeTemplate(1, 7), 2);
    EXPECT_EQ(m.all(), (std::vector<Favorite>{{1, 8, QStringLiteral("B")}, {3, 7, QStringLiteral("Steps 7")}}));
}

} // namespace
