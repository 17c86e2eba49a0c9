#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "db/lane_db.h"

namespace pos {

// A first start makes three files: lane.config.json, the key file and lane.db. Until the last is
// made, the folder holds lane.creating, so a start cut short at any moment (a stop, a crash, a
// power cut) is followed by a first start again, never by a lane that lacks one of them.

// Whether this start makes a new lane: the folder holds no lane, or one whose first start was
// cut short.
bool makes_a_new_lane(const std::filesystem::path& folder);

struct FirstStartRefusal {
  // The settings were refused (or could not be read), before anything was written.
  bool settings = false;
  std::string text;
};

// Before the database open of a new lane: the settings (kept when the folder holds some), the
// mark, and what a first start cut short left of its key and database removed. The mode the
// settings make the lane in, or why it stopped.
std::variant<std::string, FirstStartRefusal> begin_first_start(const std::filesystem::path& folder);

// Once lane.db is made: the mode it was made in is recorded in it, as nothing else may record it
// for a while (a lane whose pages never load), then the mark goes, and with it any later start's
// leave to remove the lane.
std::optional<std::string> end_first_start(const std::filesystem::path& folder, db::Connection& conn, const std::string& mode);

}  // namespace pos
