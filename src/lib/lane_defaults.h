#pragma once
#include <string_view>

namespace pos {

// The JSON text of the lane settings' defaults, as the pages hold them; "badgeKey" is null there.
std::string_view lane_defaults_text();

}  // namespace pos
