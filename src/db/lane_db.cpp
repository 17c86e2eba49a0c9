#include "lane_db.h"

#include <fmt/format.h>

#include "connection.h"
#include "encryption_upgrade.h"
#include "keystore/db_key.h"
#include "migrations.h"

namespace pos::db {
namespace {

constexpr int kBusyMs = 2000;

// Steps 4 to 11 of the open: any failure closes the connection before the text is returned.
std::variant<ConnectionPtr, std::string> open_keyed(const std::filesystem::path& file, std::string_view keying_text) {
  auto opened = open_connection(file);
  if (auto* err = std::get_if<std::string>(&opened)) return fmt::format("open {}: {}", file.string(), *err);
  auto conn = std::move(std::get<ConnectionPtr>(opened));
  if (auto err = apply_db_key(*conn, keying_text)) return "set database key: " + *err;
  if (auto n = query_integer(*conn, "SELECT COUNT(*) FROM sqlite_master"); auto* err = std::get_if<std::string>(&n))
    return fmt::format("the database could not be unlocked with this computer's key ({})", *err);
  if (auto err = exec(*conn, "PRAGMA journal_mode = WAL")) return "journal_mode: " + *err;
  if (auto err = exec(*conn, "PRAGMA synchronous = FULL")) return "synchronous: " + *err;
  if (auto err = exec(*conn, "PRAGMA foreign_keys = ON")) return "foreign_keys: " + *err;
  if (auto err = set_busy_timeout(*conn, kBusyMs)) return "busy_timeout: " + *err;
  if (auto err = migrate_schema(*conn)) return *err;
  // Only now: the host's own set-up above uses what the pages may not.
  if (auto err = conn->rules().install(conn->handle())) return "page rules: " + *err;
  return conn;
}

}  // namespace

std::variant<ConnectionPtr, std::string> open_lane_database(const std::filesystem::path& folder) {
  if (auto err = finish_interrupted_encryption(folder)) return *err;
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
