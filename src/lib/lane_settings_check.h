#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// Why the settings in `text` (a JSON object the parser has read) cannot run the lane: each setting
// of the wrong form named with what it holds, a number as the text spells it, and the form it
// needs; none when every one fits. The pages' own check, by the same table
// (ui/src/core/config/laneSettingForms.json) and in the same words, so that a file the host lets
// a first start write is one the page then runs. Settings the text leaves out are the defaults'.
std::optional<std::string> lane_settings_problem(std::string_view text);

}  // namespace pos
