#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/command.h"

struct sqlite3_stmt;

namespace pos::db {

// Binds value i to parameter i + 1. The cause text when the engine refuses a value or the
// count does not match (too many values report needed + 1).
std::optional<std::string> bind_params(sqlite3_stmt* stmt, const json& params);

// Result columns in ascending byte order of their names; of two equal names the later wins.
using RowShape = std::vector<std::pair<std::string, int>>;
RowShape row_shape(sqlite3_stmt* stmt);

ordered_json sql_to_json(sqlite3_stmt* stmt, int column);
ordered_json row_to_json(sqlite3_stmt* stmt, const RowShape& shape);

}  // namespace pos::db
