/*
 * Keeps per-topic counters in the lane_change table and reports them as a JSON object ordered by
 * topic. move_lane_change raises one topic's counter. moved_lane_changes, meant to be polled,
 * first compares the connection's total change count and reads the table only after some write,
 * returning the text only when it differs from the last one reported. lane_changes_now gives that
 * last text, or reads it once. db.lock guards the connection and lane_changes_lock the text
 * already seen; moved_lane_changes takes them in that order, and lane_changes_now never holds
 * both.
 */
#include "lane_changes.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <mutex>

#include "base/command.h"
#include "compiled_statement.h"
#include "connection.h"

namespace pos::db {
namespace {

std::optional<std::string> read_counters(Connection& conn, std::string& out) {
  auto prepared = prepare(conn.handle(), "SELECT topic, n FROM lane_change ORDER BY topic");
  if (auto* err = std::get_if<std::string>(&prepared)) return *err;
  sqlite3_stmt* stmt = std::get<CompiledStatement>(prepared).get();
  nlohmann::ordered_json counters = nlohmann::ordered_json::object();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    counters[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] = sqlite3_column_int64(stmt, 1);
  if (rc != SQLITE_DONE) return conn.error();
  // The text is compact, as in {"x":3,"y":5}.
  out = counters.dump();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> moved_lane_changes(DbState& db) {
  std::lock_guard guard(db.lock);
  // A damaged or closed database has nothing to report, and this is not an error here.
  if (db.damaged || !db.conn) return std::nullopt;
  const int64_t changed = sqlite3_total_changes64(db.conn->handle());
  // sqlite3_total_changes64 grows with every row a write on this connection touched; an unchanged
  // total means the counters cannot have moved, so the table is not read.
  if (changed == db.rows_changed_seen) return std::nullopt;
  // Stored before the read, so a failed read is not retried until the next write.
  db.rows_changed_seen = changed;
  std::string counters;
  if (read_counters(*db.conn, counters)) return std::nullopt;
  std::lock_guard seen(db.lane_changes_lock);
  // A write to other tables raises the total but leaves the text the same, which reports nothing.
  if (counters == db.lane_changes_seen) return std::nullopt;
  db.lane_changes_seen = counters;
  return counters;
}

std::string lane_changes_now(DbState& db) {
  {
    std::lock_guard seen(db.lane_changes_lock);
    // An empty text means nothing was read yet, since even an empty object dumps as "{}".
    if (!db.lane_changes_seen.empty()) return db.lane_changes_seen;
  }
  // Not read since the start: read once, as the first write would.
  std::string counters;
  {
    std::lock_guard guard(db.lock);
    if (db.damaged) throw CommandError(db.damage);
    if (!db.conn) throw CommandError("database not available: " + db.open_error.value_or(""));
    if (auto err = read_counters(*db.conn, counters)) throw CommandError("the lane's counters of change: " + *err);
  }
  std::lock_guard seen(db.lane_changes_lock);
  // Another thread may have stored a text in the meantime; that one is kept.
  if (db.lane_changes_seen.empty()) db.lane_changes_seen = counters;
  return db.lane_changes_seen;
}

std::optional<std::string> move_lane_change(DbState& db, std::string_view topic) {
  std::lock_guard guard(db.lock);
  if (db.damaged) return db.damage;
  if (!db.conn) return "the database is not open: " + db.open_error.value_or("");
  // A topic with no row updates nothing and still succeeds.
  auto prepared = prepare(db.conn->handle(), "UPDATE lane_change SET n = n + 1 WHERE topic = ?");
  if (auto* err = std::get_if<std::string>(&prepared)) return *err;
  sqlite3_stmt* stmt = std::get<CompiledStatement>(prepared).get();
  sqlite3_bind_text(stmt, 1, topic.data(), static_cast<int>(topic.size()), SQLITE_TRANSIENT);
  // The update raises the total change count, so the next moved_lane_changes reads and reports the
  // new counter.
  if (sqlite3_step(stmt) != SQLITE_DONE) return db.conn->error();
  return std::nullopt;
}

}  // namespace pos::db
