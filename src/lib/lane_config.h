#pragma once
#include <string>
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

// The network addresses of the printer and the scale in the stored configuration (port 9100
// when none is given); none when it cannot be read.
std::vector<hal::TcpAddress> configured_tcp_devices(AppState& state);
// The path of a printer that is a device file (a type other than none, tcp and serial), or "".
std::string configured_printer_file(AppState& state);

}  // namespace pos
