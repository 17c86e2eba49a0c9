#pragma once
#include "../lib/command.h"
#include "lane_db.h"

namespace pos::db {

// db_query {sql, params}: the rows as objects, in autocommit.
ordered_json db_query(const json& args, DbState& db);
// db_batch {statements}: null; all statements in one transaction.
ordered_json db_batch(const json& args, DbState& db);

}  // namespace pos::db
