#include "db/page_cache.h"

#include "db_fixture.h"

namespace {

using PageCache = dbtest::LaneFolder;

// The window soak reads this beside the host's resident size: the cache's own bytes, which grow
// with the pages a command reads or writes.
TEST_F(PageCache, HoldsThePagesACommandWrote) {
  auto db = open_state();
  const auto before = pos::db::page_cache_bytes(*db);
  ASSERT_TRUE(before.has_value());
  // In four statements, each well inside a statement's time limit on a busy machine under
  // ThreadSanitizer: the pages stay with the connection all the same.
  for (int from = 1; from <= 4000; from += 1000)
    dbtest::query(*db,
                  "WITH RECURSIVE n(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                  "INSERT INTO local_sequence (name, value) SELECT printf('%01000d', i), i FROM n",
                  pos::json::array({from, from + 999}));
  const auto after = pos::db::page_cache_bytes(*db);
  ASSERT_TRUE(after.has_value());
  EXPECT_GT(*after - *before, 4'000'000);
}

TEST_F(PageCache, IsNotReadWithoutAnOpenDatabase) {
  pos::db::DbState closed;
  EXPECT_FALSE(pos::db::page_cache_bytes(closed).has_value());
  auto db = open_state();
  db->damaged = true;
  EXPECT_FALSE(pos::db::page_cache_bytes(*db).has_value());
}

}  // namespace
