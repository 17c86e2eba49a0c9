#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pos::db {

class Connection;

struct Migration {
  std::string_view name;
  int version;  // the schema version once it has run
  std::string_view sql;
};

// In order; each takes the schema exactly one version up.
std::span<const Migration> migrations();

// Creates the schema in a new database or brings an older one up to the newest version,
// one committed transaction per step; the error text of the step that failed.
std::optional<std::string> migrate_schema(Connection& conn);

// Runs the given list in place of migrations(): the runner's own checks need other lists.
std::optional<std::string> migrate_schema(Connection& conn, std::span<const Migration> list);

}  // namespace pos::db
