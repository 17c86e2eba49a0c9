#pragma once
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
// lane_config_save {config}: writes the whole configuration.
ordered_json lane_config_save(const json& args, AppState& state);

enum class FirstSettings { kept, badge_key_added, defaults_written };

// A new lane's settings, written by its first start before any page runs, on disk when this
// returns: a JSON object already in lane.config.json in `dir` is kept, with a new badge key added
// when it has none; anything else is replaced by the defaults with a new badge key. What it did;
// the error text when the file cannot be read or written.
std::variant<FirstSettings, std::string> write_first_settings(const std::filesystem::path& dir);

// The network addresses of the printer and the scale in the stored configuration (port 9100
// when none is given); none when it cannot be read.
std::vector<hal::TcpAddress> configured_tcp_devices(AppState& state);
// The path of a printer that is a device file (a type other than none, tcp and serial), or "".
std::string configured_printer_file(AppState& state);

}  // namespace pos
