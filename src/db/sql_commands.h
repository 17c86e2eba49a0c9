#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "base/command.h"
#include "lane_db.h"

namespace pos::db {

// db_query {sql, params}: the rows as objects, in autocommit, written as JSON text.
JsonText db_query(const json& args, DbState& db);
// db_batch {statements}: null; all statements in one transaction.
ordered_json db_batch(const json& args, DbState& db);

// One element of db_batch, pointing into the arguments it was read from.
struct BatchStatement {
  std::string_view sql;
  const json* params;
};

// The statements of db_batch's arguments, each an object {sql, params} or an array [sql, params].
std::vector<BatchStatement> read_statements(const json& args);

// Both fail with CommandError carrying the page-facing text. run_query answers the rows' JSON text.
std::string run_query(DbState& db, std::string_view sql, const json& params);
void run_batch(DbState& db, const std::vector<BatchStatement>& statements);

}  // namespace pos::db
