#include "integrity_check.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <string_view>

#include "compiled_statement.h"
#include "connection.h"

namespace pos::db {
namespace {

// The engine calls the handler every this many steps, where the check's walk through the file
// counts one step per b-tree page and none for the overflow pages of a page's long rows: with a
// large count, an outbox of long rows was read for seconds past the limit between two calls. A
// call costs a clock read, next to the reading and decrypting of at least one page.
constexpr int kProgressSteps = 16;

using Clock = std::chrono::steady_clock;

int stop_after_deadline(void* deadline) { return Clock::now() >= *static_cast<Clock::time_point*>(deadline) ? 1 : 0; }

// The engine's report on one line, without the heading that names the database.
std::string one_line(std::string_view report) {
  constexpr std::string_view kHeading = "*** in database main ***\n";
  if (report.starts_with(kHeading)) report.remove_prefix(kHeading.size());
  std::string line(report);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

// The engine's quick check: the first problem is enough to refuse the file, and it stops there.
void run_check(Connection& conn, OpenCheck& result) {
  auto prepared = prepare(conn.handle(), "PRAGMA quick_check(1)");
  if (auto* err = std::get_if<std::string>(&prepared)) {
    result.damage = damaged_database_text(*err);
    return;
  }
  sqlite3_stmt* stmt = std::get<CompiledStatement>(prepared).get();
  // A sound file answers the single row "ok"; a damaged one a row per problem, or an engine error
  // when a page cannot be read (or, encrypted, fails its authentication) at all.
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    if (text && std::string_view(text) != "ok") result.damage = damaged_database_text(one_line(text));
  } else if (rc == SQLITE_INTERRUPT) {
    result.stopped = true;
  } else if (rc != SQLITE_DONE) {
    result.damage = damaged_database_text(conn.error());
  }
}

// Pages the connection has fetched, from its cache or the file. The check's walk through the file
// fetches each page once, before it reads the tables' rows again: until then this counts the
// pages it has checked.
int pages_fetched(sqlite3* db) {
  int fetched = 0;
  for (int counter : {SQLITE_DBSTATUS_CACHE_HIT, SQLITE_DBSTATUS_CACHE_MISS}) {
    int current = 0, highest = 0;
    sqlite3_db_status(db, counter, &current, &highest, 0);
    fetched += current;
  }
  return fetched;
}

}  // namespace

int OpenCheck::percent_checked() const {
  if (pages_in_file <= 0) return 100;
  return static_cast<int>(std::min<int64_t>(100, int64_t{pages_checked} * 100 / pages_in_file));
}

std::string damaged_database_text(std::string_view detail) {
  return fmt::format("lane.db is damaged ({}): the lane cannot sell until lane.db is restored from a backup", detail);
}

bool is_damage_code(int result_code) {
  const int primary = result_code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

OpenCheck check_database(Connection& conn, std::chrono::milliseconds limit) {
  OpenCheck result;
  if (auto pages = query_integer(conn, "PRAGMA page_count"); std::holds_alternative<int64_t>(pages))
    result.pages_in_file = std::get<int64_t>(pages);

  auto deadline = Clock::now() + limit;
  sqlite3_progress_handler(conn.handle(), kProgressSteps, stop_after_deadline, &deadline);
  struct Unhook {
    sqlite3* db;
    ~Unhook() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
  } unhook{conn.handle()};
  const int before = pages_fetched(conn.handle());
  run_check(conn, result);
  result.pages_checked = pages_fetched(conn.handle()) - before;
  return result;
}

}  // namespace pos::db
