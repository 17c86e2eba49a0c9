#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "lane_db.h"

namespace pos::db {

// The lane's counters of change (migrations/0015_lane_change.sql) as a JSON object's text, one
// member per topic ({"catalogue":12,"staff":3,"store":1,"till":0}), when they moved since the
// last call; nullopt when they did not, or when no rows changed since (a read costs no query).
std::optional<std::string> moved_lane_changes(DbState& db);

// The counters as the host last read them, at once: every command that writes reads them again
// before it answers (moved_lane_changes), so whoever asks once a save's answer has arrived gets
// that save's counters, without waiting behind the database's next command.
std::string lane_changes_now(DbState& db);

// Moves the counter of `topic` by one: the till settings, which the host writes outside the
// database. The engine's text when it cannot (a database that is not open, or damaged).
std::optional<std::string> move_lane_change(DbState& db, std::string_view topic);

}  // namespace pos::db
