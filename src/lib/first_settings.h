#pragma once
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace pos {

enum class FirstSettings { kept, identity_added, defaults_written };

struct FirstStart {
  FirstSettings did;
  // What identity_added added: "a new badge key", "a new lane id".
  std::vector<std::string> added;
  // The lane's mode as its settings give it: "demo", "training" or "live".
  std::string mode = "demo";
};

struct SettingsRefusal {
  // The store's file was refused, or could not be read: reading it again tells whether that stands.
  // Otherwise the settings could not be written, whatever the file holds.
  bool refused = true;
  std::string text;
};

// A new lane's settings, written by its first start before any page runs, on disk when this
// returns: with no lane.config.json in `dir`, the defaults with a new badge key and lane id; a
// store's own is kept, with a new badge key and lane id added where it has none (or null), once
// it holds settings the lane runs with. What it did; otherwise why the store's file is refused,
// or cannot be read or written, and then nothing is written.
std::variant<FirstStart, SettingsRefusal> write_first_settings(const std::filesystem::path& dir);

}  // namespace pos
