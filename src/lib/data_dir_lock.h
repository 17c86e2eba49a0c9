#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace pos {

// Takes the data folder for this process alone: an exclusive lock on lane.lock in it, held until
// the process ends (the descriptor is never closed, and no program it starts inherits it).
// Answers the text to show when another process holds it. A lock file that cannot be opened does
// not stop the start: the folder's other troubles are reported by the database open.
std::optional<std::string> lock_data_dir(const std::filesystem::path& folder);

}  // namespace pos
