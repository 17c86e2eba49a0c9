/*
 * Reads how many bytes the lane connection's page cache holds now, under the database lock; the
 * engine's high-water mark is read but not used.
 */
#include "page_cache.h"

#include <sqlite3.h>

#include "connection.h"

namespace pos::db {

std::optional<int64_t> page_cache_bytes(DbState& db) {
  std::lock_guard g(db.lock);
  if (!db.conn || db.damaged) return std::nullopt;
  int current = 0, highest = 0;
  if (sqlite3_db_status(db.conn->handle(), SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0) != SQLITE_OK)
    return std::nullopt;
  return current;
}

}  // namespace pos::db
