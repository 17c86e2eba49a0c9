#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pos::db {

class Connection;

// How long the check at open may take before the lane starts without its verdict. Long enough for
// a lane database of several years' sales on a slow disk (see bench/open_check), short enough that
// a lane never waits much longer than that to start.
inline constexpr std::chrono::seconds kOpenCheckLimit{30};

// The text every database command and the start-up answer once lane.db is known to be damaged.
std::string damaged_database_text(std::string_view detail);

// Whether the engine's result code says that the file itself is damaged, not the statement.
bool is_damage_code(int result_code);

struct OpenCheck {
  // The damage found, as damaged_database_text; none when the file read back sound.
  std::optional<std::string> damage;
  // The check ran out of time before reading every page: no verdict.
  bool stopped = false;
};

// Reads every page of the file once, as the engine's quick check does, stopping after `limit`.
OpenCheck check_database(Connection& conn, std::chrono::milliseconds limit);

}  // namespace pos::db
