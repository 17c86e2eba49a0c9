#pragma once
#include <string_view>

namespace pos {

// The JSON text of the lane settings' defaults, as the pages hold them; "badgeKey" is null there.
std::string_view lane_defaults_text();
// The JSON list of the form each setting needs (ui/src/core/config/laneSettingForms.json).
std::string_view lane_setting_forms_text();
// The JSON list of the four employees every new lane starts with, with their demo PINs
// (ui/src/core/seed/demoStaff.json).
std::string_view demo_staff_text();

}  // namespace pos
