#pragma once
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "app_state.h"
#include "base/command.h"

namespace pos {

// lane_config {}: the stored lane configuration or null.
ordered_json lane_config(const json& args, AppState& state);
// lane_config_save {config}: writes the whole configuration.
ordered_json lane_config_save(const json& args, AppState& state);

// A new lane's settings, written by its first start before any page runs: unless lane.config.json
// in `dir` holds a JSON object already, the defaults with a new badge key, on disk when this
// returns. Whether it wrote them; the error text when the file cannot be read or written.
std::variant<bool, std::string> write_first_settings(const std::filesystem::path& dir);

// The network addresses of the printer and the scale in the stored configuration (port 9100
// when none is given); none when it cannot be read.
std::vector<hal::TcpAddress> configured_tcp_devices(AppState& state);
// The path of a printer that is a device file (a type other than none, tcp and serial), or "".
std::string configured_printer_file(AppState& state);

}  // namespace pos
