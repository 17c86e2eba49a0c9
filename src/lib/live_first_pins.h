#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// Why the settings in `text` (a JSON object whose every setting has its form) cannot make a live
// lane: its four first employees would sign in with the demo PINs that the README prints, so a
// live lane's first start takes the store's own PIN for each of them from "seedPins": none of the
// PINs the README prints (its demo PINs and its example's), one that Staff would take, and no two
// alike. Said in the page's words for the same fault (the table
// of cases both test: ui/src/core/seed/livePinsCases.json); none for a lane that is not live.
std::optional<std::string> live_first_pins_problem(std::string_view text);

}  // namespace pos
