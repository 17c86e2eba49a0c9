/*
 * Brings the lane database's schema up to the newest version. migrate_schema reads the stored
 * user_version and whether a sale table exists, then chooses: a database with neither gets the
 * base schema and the tax seed as version 1, one with a sale table but no version is stamped 1,
 * and any other is taken at its stored version. Each listed migration above that version then runs
 * in a transaction of its own, with its version stamp written before the commit. The run stops at
 * the first failed step or at a gap in the list.
 */
#include "migrations.h"

#include <fmt/format.h>

#include "connection.h"
#include "base/log.h"
#include "schema_scripts.h"
#include "transaction.h"

namespace pos::db {
namespace {

// The stamp to 1 is written inside the same transaction as the scripts, so the schema and its
// version are committed together.
std::optional<std::string> create_version_1(Connection& conn) {
  Transaction transaction(conn);
  if (auto err = transaction.begin("BEGIN DEFERRED")) return err;
  if (auto err = run_script(conn, scripts::sql_base_schema())) return "create schema: " + *err;
  if (auto err = run_script(conn, scripts::sql_tax_seed_gh())) return "seed tax rates: " + *err;
  if (auto err = exec(conn, "PRAGMA user_version = 1")) return err;
  return transaction.commit();
}

// The version stamp is written before the commit, so a step's script and its new version are
// committed together.
std::optional<std::string> apply(Connection& conn, const Migration& m) {
  Transaction transaction(conn);
  if (auto err = transaction.begin("BEGIN DEFERRED")) return err;
  if (auto err = run_script(conn, m.sql)) return fmt::format("migration {} failed: {}", m.name, *err);
  const std::string stamp = fmt::format("PRAGMA user_version = {}", m.version);
  if (auto err = exec(conn, stamp.c_str())) return err;
  if (auto err = transaction.commit()) return fmt::format("migration {} commit: {}", m.name, *err);
  return std::nullopt;
}

}  // namespace

// Versions must follow one another from 2 upward, because version 1 is the base schema;
// migrate_schema stops with an error at a gap.
std::span<const Migration> migrations() {
  static const Migration list[] = {
      {"0002_phase6.sql", 2, scripts::sql_0002_phase6()},
      {"0003_store_profile.sql", 3, scripts::sql_0003_store_profile()},
      {"0004_return_guard.sql", 4, scripts::sql_0004_return_guard()},
      {"0005_sale_history_indexes.sql", 5, scripts::sql_0005_sale_history_indexes()},
      {"0006_pending_list_index.sql", 6, scripts::sql_0006_pending_list_index()},
      {"0007_refund_request.sql", 7, scripts::sql_0007_refund_request()},
      {"0008_refund_request_guards.sql", 8, scripts::sql_0008_refund_request_guards()},
      {"0009_refund_conflict.sql", 9, scripts::sql_0009_refund_conflict()},
      {"0010_refund_late_decline.sql", 10, scripts::sql_0010_refund_late_decline()},
      {"0011_lane_origin.sql", 11, scripts::sql_0011_lane_origin()},
      {"0012_payment_guard.sql", 12, scripts::sql_0012_payment_guard()},
      {"0013_final_records.sql", 13, scripts::sql_0013_final_records()},
      {"0014_closed_till.sql", 14, scripts::sql_0014_closed_till()},
      {"0015_lane_change.sql", 15, scripts::sql_0015_lane_change()},
  };
  return list;
}

std::optional<std::string> migrate_schema(Connection& conn) { return migrate_schema(conn, migrations()); }

std::optional<std::string> migrate_schema(Connection& conn, std::span<const Migration> list) {
  const auto stored = query_integer(conn, "PRAGMA user_version");
  if (auto* err = std::get_if<std::string>(&stored)) return "read schema version: " + *err;
  const auto has_sale =
      query_integer(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'sale'");
  if (auto* err = std::get_if<std::string>(&has_sale)) return "read schema: " + *err;

  const int64_t version = std::get<int64_t>(stored);
  int64_t start = version;
  // A version of zero or below and no sale table mark a new, empty database. A stored 0 with a
  // sale table takes the other branch: it is stamped 1 and the run starts from 1.
  if (version <= 0 && std::get<int64_t>(has_sale) == 0) {
    if (auto err = create_version_1(conn)) return err;
    start = 0;
  } else if (version <= 0) {
    // A release that did not stamp versions wrote it: its schema is version 1.
    if (version == 0)
      if (auto err = exec(conn, "PRAGMA user_version = 1")) return err;
    start = 1;
  }
  // version still holds the value read before create_version_1, so max lifts a new database's 0 to
  // 1. Example: stored 9 gives current 9, and migrations 10 to 15 run. A stored version above the
  // newest runs nothing and is not an error.
  int64_t current = std::max<int64_t>(version, 1);
  for (const auto& m : list) {
    if (m.version <= current) continue;
    // Example: at version 9 with a list whose next entry is 11, the answer is "migration gap: at
    // 9, next is 11".
    if (m.version != current + 1) return fmt::format("migration gap: at {}, next is {}", current, m.version);
    if (auto err = apply(conn, m)) return err;
    current = m.version;
  }
  // A new database logs "0 -> 15" with the list above; a database already at the newest version
  // logs nothing.
  if (current != start) write_log("INFO", fmt::format("database schema {} -> {}", start, current));
  return std::nullopt;
}

}  // namespace pos::db
