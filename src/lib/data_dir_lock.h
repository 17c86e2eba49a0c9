#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace pos {

// Why a start may not use the data folder.
struct LockRefusal {
  // Another process holds the folder: a second start, which ends with its own exit code.
  bool held_elsewhere = false;
  std::string text;
};

// Takes the data folder for this process alone: an exclusive lock on the folder and on lane.lock in
// it, held until the process ends (the descriptors are never closed, and no program it starts
// inherits them).
// Answers why the start must end when another process holds it, or when the lock cannot be
// taken at all: a lane that started without it could run twice on one database.
std::optional<LockRefusal> lock_data_dir(const std::filesystem::path& folder);

}  // namespace pos
