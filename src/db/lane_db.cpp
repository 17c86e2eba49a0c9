#include "lane_db.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cerrno>

#include "connection.h"
#include "encryption_upgrade.h"
#include "integrity_check.h"
#include "keystore/db_key.h"
#include "base/durable_file.h"
#include "base/log.h"
#include "migrations.h"
#include "schema_check.h"

namespace pos::db {
namespace {

constexpr int kBusyMs = 2000;

// A database of a newer release may hold another schema, which this one does not judge.
bool current_schema(Connection& conn) {
  const auto version = query_integer(conn, "PRAGMA user_version");
  return std::holds_alternative<int64_t>(version) && std::get<int64_t>(version) == migrations().back().version;
}

bool file_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

// The engine finds no database when the key does not fit, but just as when the first page (its
// salt, its content or its authentication code) is damaged or the file is something else. A key
// from the key file unsealed, so it is this computer's: what does not fit is the pair of files.
// A damaged page further on, and a folder the lane cannot write in, fail otherwise.
std::string unlock_failure(const Connection& conn, const std::filesystem::path& folder) {
  const std::string engine = conn.error();
  if (conn.error_code() == SQLITE_NOTADB) {
    if (keystore::key_from_environment())
      return fmt::format("the database could not be unlocked with the key in POS_DB_KEY ({})", engine);
    return fmt::format("lane.db in {} cannot be read with the key from db.key.dpapi, although that key file opened "
                       "correctly on this computer: the first page of lane.db is damaged, lane.db is not a lane "
                       "database, or the two files come from different lanes ({}). Put back lane.db and db.key.dpapi "
                       "together from the store's backup.",
                       display_path(folder), engine);
  }
  if (is_damage_code(conn.error_code())) return damaged_database_text(engine);
  return fmt::format("the database in {} could not be opened for writing; the folder and lane.db must be writable "
                     "by this user ({})",
                     display_path(folder), engine);
}

std::string missing_database_text(const std::filesystem::path& folder) {
  return fmt::format(
      "lane.db, this lane's database, is {} {} although its key file db.key.dpapi is there, so the lane does not "
      "start. Put back lane.db from the store's backup. To start a new lane in its place instead, close the program "
      "and move the folder {} aside: the next start makes a new lane.",
      file_exists(folder / "lane.db") ? "empty in" : "missing from", display_path(folder), display_path(folder));
}

// What a start on a full disk can do: the write-ahead log and its index take room as the database
// opens, before anything is read.
std::string full_disk_text(const std::filesystem::path& folder, const Connection& conn) {
  return fmt::format("the disk that holds {} has no space left, so lane.db cannot be opened for writing ({}). Free "
                     "some space on that disk (df -h shows how much each disk has left), then start the lane again",
                     display_path(folder), conn.error());
}

// Steps 4 to 11 of the open, on the open connection.
std::optional<std::string> prepare(Connection& conn, const std::filesystem::path& file, std::string_view keying_text) {
  if (auto err = apply_db_key(conn, keying_text)) return "set database key: " + *err;
  if (auto n = query_integer(conn, "SELECT COUNT(*) FROM sqlite_master"); std::holds_alternative<std::string>(n))
    return unlock_failure(conn, file.parent_path());
  if (auto err = exec(conn, "PRAGMA journal_mode = WAL")) return "journal_mode: " + *err;
  if (auto err = exec(conn, "PRAGMA synchronous = FULL")) return "synchronous: " + *err;
  if (auto err = exec(conn, "PRAGMA foreign_keys = ON")) return "foreign_keys: " + *err;
  // 64 MiB of decrypted pages: a product search reads the whole catalogue, and decrypting its
  // pages again at every keystroke took most of the search's time.
  if (auto err = exec(conn, "PRAGMA cache_size = -65536")) return "cache_size: " + *err;
  if (auto err = set_busy_timeout(conn, kBusyMs)) return "busy_timeout: " + *err;
  // Before anything writes to it: a damaged file found now costs a start, found later a sale.
  const auto started = std::chrono::steady_clock::now();
  const auto check = check_database(conn, kOpenCheckLimit);
  if (check.damage) return *check.damage;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (check.stopped)
    write_log("INFO", fmt::format("database check stopped after {} ms without a verdict (a large database), having "
                                  "checked {} % of lane.db ({} of {} pages); damage in the rest is noticed when a "
                                  "command reads it",
                                  took.count(), check.percent_checked(), check.pages_checked, check.pages_in_file));
  if (auto err = migrate_schema(conn)) return *err;
  if (current_schema(conn))
    if (auto err = missing_schema_objects(conn)) return *err;
  // Only now: the host's own set-up above uses what the pages may not.
  if (auto err = conn.rules().install(conn.handle())) return "page rules: " + *err;
  return std::nullopt;
}

// Any failure closes the connection before the text is returned.
std::variant<ConnectionPtr, std::string> open_keyed(const std::filesystem::path& file, std::string_view keying_text) {
  auto opened = open_connection(file);
  if (auto* err = std::get_if<std::string>(&opened)) return fmt::format("open {}: {}", file.string(), *err);
  auto conn = std::move(std::get<ConnectionPtr>(opened));
  if (auto err = prepare(*conn, file, keying_text)) return conn->out_of_space() ? full_disk_text(file.parent_path(), *conn) : *err;
  return conn;
}

}  // namespace

std::optional<std::string> record_lane_origin(Connection& conn, const std::string& mode) {
  // One of three fixed texts: the mode's value never becomes SQL text.
  const char* sql = mode == "live"       ? "INSERT OR IGNORE INTO lane_origin (id, mode, demo_pins) VALUES (1, 'live', 0)"
                    : mode == "training" ? "INSERT OR IGNORE INTO lane_origin (id, mode, demo_pins) VALUES (1, 'training', 1)"
                                         : "INSERT OR IGNORE INTO lane_origin (id, mode, demo_pins) VALUES (1, 'demo', 1)";
  return exec(conn, sql);
}

bool holds_a_lane(const std::filesystem::path& folder) {
  if (file_exists(folder / "lane.enc.db") && file_exists(folder / "lane.db.plain-old")) return true;
  std::error_code ec;
  const auto size = std::filesystem::file_size(folder / "lane.db", ec);
  // A lane.db that cannot be measured is not taken for a missing one: its open says why.
  return ec ? file_exists(folder / "lane.db") : size > 0;
}

std::variant<ConnectionPtr, std::string> open_lane_database(const std::filesystem::path& folder) {
  if (auto err = finish_interrupted_encryption(folder)) return *err;
  // The key file says a lane was here: a new, empty database in its place would take money as a
  // fresh demo lane, and the lane's records would be gone without a word.
  if (!holds_a_lane(folder) && file_exists(keystore::key_file(folder))) return missing_database_text(folder);
  // A new key would never fit the database, and would stand in the way of the real one's return.
  std::error_code ec;
  if (!keystore::key_from_environment() && !file_exists(keystore::key_file(folder)) &&
      std::filesystem::file_size(folder / "lane.db", ec) > 0 && !ec && !is_plaintext_sqlite(folder / "lane.db")) {
    if (auto link = broken_link(keystore::key_file(folder), ENOENT))
      return fmt::format("the database key file db.key.dpapi beside lane.db is {}, and lane.db cannot be opened "
                         "without it: restore the key file, or set POS_DB_KEY",
                         *link);
    return std::string("the database key file db.key.dpapi is missing beside lane.db, which cannot be opened without "
                       "it: restore the key file, or set POS_DB_KEY");
  }
  // The keying text lives only until this function returns.
  auto keying = keystore::select_keying_text(folder);
  if (auto* err = std::get_if<std::string>(&keying)) return *err;
  const auto& text = std::get<keystore::Secret>(keying);
  const auto db = folder / "lane.db";
  if (is_plaintext_sqlite(db))
    if (auto err = encrypt_existing_database(folder, text.view())) return *err;
  return open_keyed(db, text.view());
}

}  // namespace pos::db
