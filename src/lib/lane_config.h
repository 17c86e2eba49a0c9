#pragma once
#include "app_state.h"
#include "command.h"

namespace pos {

// lane_config {}: the stored lane configuration or null.
ordered_json lane_config(const json& args, AppState& state);
// lane_config_save {config}: writes the whole configuration.
ordered_json lane_config_save(const json& args, AppState& state);

}  // namespace pos
