#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command.h"

namespace pos {

// Why the settings in `text` (a JSON object the parser has read) cannot run the lane: each setting
// of the wrong form named with what it holds, a number as the text spells it, and the form it
// needs; none when every one fits. The pages' own check, by the same table
// (ui/src/core/config/laneSettingForms.json) and in the same words, so that a file the host lets
// a start run is one the page then runs. Settings the text leaves out are the defaults'.
// Then, as the page does, a live lane whose integrations are switched on.
// A setting is held to the form a first start needs, unless it holds what `made` (JSON: the
// settings the lane was made with) holds: then to the wider form a later start runs with, so a
// lane an earlier release made keeps starting with the texts its records carry. A first start
// gives no `made`, a later start its own text, and a save the settings it replaces.
std::optional<std::string> lane_settings_problem(std::string_view text, std::optional<std::string_view> made = std::nullopt);

// Why a save may not write `text` over the settings `stored` (JSON): judged as a start judges them,
// what the save keeps as a later start does and what it gives anew as a first start does, so a
// page never stores what the next start refuses, nor what no new lane may be made with.
std::optional<std::string> settings_save_problem(std::string_view text, std::string_view stored);

// What a later start runs with in `text` that a first start would refuse, each said as the first
// start would: a lane made before its texts were held to their lengths.
std::vector<std::string> beyond_a_first_start(std::string_view text);

// Whether two values are one to a page, which holds every number as the nearest double: a stored
// 9007199254740993 comes back from it as 9007199254740992 without the page having changed it.
template <class Json>
bool same_to_a_page(const Json& a, const Json& b);

// The keys of the settings in `text` (JSON) that the lane does not read, dotted ("hardware.printr"),
// in the text's order: kept, but a misspelt setting is its default without a word unless named.
std::vector<std::string> unread_settings(std::string_view text);

}  // namespace pos
