#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pos::db {

class Connection;

// How long the check at open may hold up the start. It reads about 160 MB a second, so a lane of
// some 30,000 sales is checked whole; a year's history of 200,000 sales (3.4 GB) would take 20 s
// (bench/open_check), and there the check stops without a verdict: damage in what it did not
// reach is noticed by the first command that reads it.
inline constexpr std::chrono::seconds kOpenCheckLimit{3};

// The text every database command and the start-up answer once lane.db is known to be damaged.
std::string damaged_database_text(std::string_view detail);

// Whether the engine's result code says that the file itself is damaged, not the statement.
bool is_damage_code(int result_code);

struct OpenCheck {
  // The damage found, as damaged_database_text; none when the file read back sound.
  std::optional<std::string> damage;
  // The check ran out of time before reading every page: no verdict.
  bool stopped = false;
  // Pages the check went through, and the file's pages: how much of the file a stopped check
  // covered.
  int pages_checked = 0;
  int64_t pages_in_file = 0;
  int percent_checked() const;
};

// Reads every page of the file once, as the engine's quick check does, stopping after `limit`.
// It takes the connection's progress handler for its run: call it before the page rules are in.
OpenCheck check_database(Connection& conn, std::chrono::milliseconds limit);

}  // namespace pos::db
