#include "integrity_check.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <memory>
#include <string_view>

#include "connection.h"

namespace pos::db {
namespace {

// Checked every this many engine instructions: cheap next to reading and decrypting a page.
constexpr int kProgressInstructions = 10000;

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

}  // namespace

std::string damaged_database_text(std::string_view detail) {
  return fmt::format("lane.db is damaged ({}): the lane cannot sell until lane.db is restored from a backup", detail);
}

bool is_damage_code(int result_code) {
  const int primary = result_code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

OpenCheck check_database(Connection& conn, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  sqlite3_progress_handler(conn.handle(), kProgressInstructions, stop_after_deadline, &deadline);
  struct Unhook {
    sqlite3* db;
    ~Unhook() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
  } unhook{conn.handle()};

  sqlite3_stmt* raw = nullptr;
  OpenCheck result;
  // The first problem is enough to refuse the file, and the check stops there.
  if (sqlite3_prepare_v2(conn.handle(), "PRAGMA quick_check(1)", -1, &raw, nullptr) != SQLITE_OK) {
    result.damage = damaged_database_text(conn.error());
    return result;
  }
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
  // A sound file answers the single row "ok"; a damaged one a row per problem, or an engine error
  // when a page cannot be read (or, encrypted, fails its authentication) at all.
  const int rc = sqlite3_step(raw);
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    if (text && std::string_view(text) != "ok") result.damage = damaged_database_text(one_line(text));
    return result;
  }
  if (rc == SQLITE_DONE) return result;
  if (rc == SQLITE_INTERRUPT) {
    result.stopped = true;
    return result;
  }
  result.damage = damaged_database_text(conn.error());
  return result;
}

}  // namespace pos::db
