#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pos {

// Why the settings in `text` (a JSON object the parser has read) cannot run the lane: each setting
// of the wrong form named with what it holds, a number as the text spells it, and the form it
// needs; none when every one fits. The pages' own check, by the same table
// (ui/src/core/config/laneSettingForms.json) and in the same words, so that a file the host lets
// a first start write is one the page then runs. Settings the text leaves out are the defaults'.
// Then, as the page does, a live lane whose integrations are switched on.
std::optional<std::string> lane_settings_problem(std::string_view text);

// The keys of the settings in `text` (JSON) that the lane does not read, dotted ("hardware.printr"),
// in the text's order: kept, but a misspelt setting is its default without a word unless named.
std::vector<std::string> unread_settings(std::string_view text);

}  // namespace pos
