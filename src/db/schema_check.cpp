/*
 * Checks that the lane database still holds every table and trigger that its scripts create. The
 * expected set is built once per process by running the base schema, the tax seed and every
 * migration on an in-memory database and then reading back its objects. missing_schema_objects
 * compares the live database against that set by type and name and lists whichever objects are
 * absent; extra objects are not reported.
 */
#include "schema_check.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <stdexcept>
#include <vector>

#include "compiled_statement.h"
#include "connection.h"
#include "migrations.h"
#include "schema_scripts.h"

namespace pos::db {
namespace {

// The engine's own tables (sqlite_sequence and the like) come and go with the data.
constexpr const char* kObjectsSql =
    "SELECT type, name FROM sqlite_master WHERE type IN ('table', 'trigger') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";

// Throws on a failed compile or step; the only caller catches the exception and turns it into
// text.
std::set<SchemaObject> read_objects(Connection& conn) {
  auto prepared = prepare(conn.handle(), kObjectsSql);
  if (auto* err = std::get_if<std::string>(&prepared)) throw std::runtime_error(*err);
  sqlite3_stmt* raw = std::get<CompiledStatement>(prepared).get();
  std::set<SchemaObject> objects;
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
    objects.emplace(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)),
                    reinterpret_cast<const char*>(sqlite3_column_text(raw, 1)));
  if (rc != SQLITE_DONE) throw std::runtime_error(conn.error());
  return objects;
}

// Runs the same scripts, in the same order, that a new database gets from create_version_1 and
// then from the migrations.
std::set<SchemaObject> build_expected() {
  auto opened = open_connection(":memory:");
  if (auto* err = std::get_if<std::string>(&opened)) throw std::runtime_error(*err);
  auto& conn = *std::get<ConnectionPtr>(opened);
  const auto run = [&](std::string_view name, std::string_view sql) {
    if (auto err = run_script(conn, sql)) throw std::runtime_error(fmt::format("{}: {}", name, *err));
  };
  run("base_schema.sql", scripts::sql_base_schema());
  run("tax_seed_gh.sql", scripts::sql_tax_seed_gh());
  for (const auto& m : migrations()) run(m.name, m.sql);
  return read_objects(conn);
}

}  // namespace

// If build_expected throws, the static is left uninitialized and the next call tries again.
const std::set<SchemaObject>& expected_schema_objects() {
  // The scripts are compiled in: the same set for the life of the process.
  static const std::set<SchemaObject> expected = build_expected();
  return expected;
}

std::optional<std::string> missing_schema_objects(Connection& conn) {
  std::vector<std::string> missing;
  // expected_schema_objects is also called inside the try, so a failure to build the expected set
  // comes back as "read schema: …" text.
  try {
    const auto present = read_objects(conn);
    for (const auto& [type, name] : expected_schema_objects())
      if (!present.contains({type, name})) missing.push_back(type + " " + name);
  } catch (const std::exception& e) {
    return fmt::format("read schema: {}", e.what());
  }
  // Example: a lane.db with its trigger t removed is answered "lacks the trigger t".
  if (missing.empty()) return std::nullopt;
  return fmt::format(
      "lane.db was changed outside the lane and lacks the {}: the lane cannot sell until lane.db is restored from a "
      "backup",
      fmt::join(missing, ", "));
}

}  // namespace pos::db
