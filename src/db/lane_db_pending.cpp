// Placeholder until the encrypted database lands: start-up reports it as the open error.
#include "lane_db.h"
#include "sql_commands.h"

namespace pos::db {

class Connection {};
void ConnectionDeleter::operator()(Connection* c) const { delete c; }

std::variant<ConnectionPtr, std::string> open_lane_database(const std::filesystem::path&) {
  return std::string("the lane database is not part of this build yet");
}

static ordered_json unavailable(DbState& db) {
  throw CommandError("database not available: " + db.open_error.value_or("not open"));
}
ordered_json db_query(const json&, DbState& db) { return unavailable(db); }
ordered_json db_batch(const json&, DbState& db) { return unavailable(db); }

}  // namespace pos::db
