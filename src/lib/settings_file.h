#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/command.h"

namespace pos {

// lane.config.json on disk: read only as a file of a lane's size, refused in words that say what
// is wrong, where, and who puts it right, and replaced whole.

inline constexpr const char* kSettingsFile = "lane.config.json";

// The most lane.config.json may hold: far beyond any lane's settings (a few kilobytes), far below
// what takes the lane seconds to read.
inline constexpr uint64_t kMaxSettingsBytes = 1 << 20;

// Whose the file is: the store's own, put there before the first start made its lane, or a lane's,
// which only the store's backup gives back.
enum class SettingsOwner { store, lane };

enum class Found { missing, empty, content };

template <class Json>
struct Stored {
  Found found = Found::missing;
  Json value;
  std::string text;
};

// lane.config.json in `dir` as found, its content only when it holds some. A CommandError when it
// cannot be read as JSON, or names a key twice: what is wrong, and how the owner puts it right.
template <class Json>
Stored<Json> read_settings(const std::filesystem::path& dir, SettingsOwner owner);

// Why what is stored is not settings (no file, an empty one, null, not an object), in the owner's
// terms; none when it holds an object. Only a first start writes settings from nothing.
template <class Json>
std::optional<std::string> not_settings(const Stored<Json>& stored, const std::filesystem::path& dir, SettingsOwner owner);

// A write of lane.config.json the system refused: the system's text, and the step that failed, on
// which file ("/d/lane.config.json.tmp could not be written").
class SettingsWriteError : public CommandError {
 public:
  SettingsWriteError(std::string failed_step, int err);
  const std::string step;
};

// A crash mid-write never leaves a truncated file behind: the new text replaces the old one only
// once it is on disk. A SettingsWriteError where it fails.
void replace_settings(const std::filesystem::path& dir, const std::string& bytes);

// The file's text for `config`: members sorted by key, two blanks a level, no final line break.
std::string settings_text(const json& config);

}  // namespace pos
