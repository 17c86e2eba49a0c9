#pragma once
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace pos::db {

class Connection;

// A table or trigger of the schema: its type ("table", "trigger") and name.
using SchemaObject = std::pair<std::string, std::string>;

// What creating the schema and running every migration makes, read from a scratch in-memory
// database, so that a new migration's tables and triggers are expected without a list to edit.
const std::set<SchemaObject>& expected_schema_objects();

// The refusal to start when the lane database lacks one of them: removed by hand, its guards
// (the triggers that keep sales and the audit trail unchanged) no longer hold.
std::optional<std::string> missing_schema_objects(Connection& conn);

}  // namespace pos::db
