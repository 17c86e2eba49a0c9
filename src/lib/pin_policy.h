#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// Why a PIN may not be chosen, in the words the back office's Staff says it in; none where it may.
// The same policy as the pages' (ui/src/core/staff/pinPolicy.ts), held in step by the table of
// cases both test (pinPolicyCases.json beside it).
std::optional<std::string> pin_policy_error(std::string_view pin);

}  // namespace pos
