#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "app_state.h"
#include "base/command.h"

namespace pos {

// lane_config {}: the stored lane configuration.
ordered_json lane_config(const json& args, AppState& state);
// lane_config_text {}: the same, as the file spells it, so that a number is seen as written.
ordered_json lane_config_text(const json& args, AppState& state);
// lane_config_save {config}: sets the top-level settings `config` gives; the others stay as stored.
ordered_json lane_config_save(const json& args, AppState& state);

// The most lane.config.json may hold: far beyond any lane's settings (a few kilobytes), far below
// what takes the lane seconds to read.
inline constexpr uint64_t kMaxSettingsBytes = 1 << 20;

enum class FirstSettings { kept, identity_added, defaults_written };

struct FirstStart {
  FirstSettings did;
  // What identity_added added: "a new badge key", "a new lane id".
  std::vector<std::string> added;
};

// A new lane's settings, written by its first start before any page runs, on disk when this
// returns: a JSON object already in lane.config.json in `dir` is kept, with a new badge key and
// lane id added where it has none (or null), once it holds settings the lane runs with; anything
// else is replaced by the defaults with a new badge key and lane id. What it did; the error text
// when the file cannot be read or written or its settings are refused, and then nothing is written.
std::variant<FirstStart, std::string> write_first_settings(const std::filesystem::path& dir);

// The network addresses of the printer and the scale in the stored configuration (port 9100
// when none is given); none when it cannot be read.
std::vector<hal::TcpAddress> configured_tcp_devices(AppState& state);
// The path of a printer that is a device file (a type other than none, tcp and serial), or "".
std::string configured_printer_file(AppState& state);

}  // namespace pos
