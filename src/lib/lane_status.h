/*
 * Declares the log_line and lane_status commands of the pages.
 */
#pragma once
#include "app_state.h"
#include "base/command.h"

namespace pos {

ordered_json log_line(const json& args);
ordered_json lane_status(const json& args, AppState& state);

}  // namespace pos
