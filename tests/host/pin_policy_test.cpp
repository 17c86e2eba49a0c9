#include "lib/pin_policy.h"

#include <gtest/gtest.h>

#include "shared_cases.h"

namespace {

// The cases the back office's Staff runs too (ui/src/core/staff/pinPolicy.test.ts): a live lane's
// first start takes from "seedPins" only a PIN that Staff would take, refused in Staff's words.
TEST(PinPolicy, JudgesAsStaffDoes) {
  const auto cases = shared_cases("ui/src/core/staff/pinPolicyCases.json");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const auto pin = c.at("pin").get<std::string>();
    const std::string expected = c.at("error").is_null() ? "(none)" : c.at("error").get<std::string>();
    EXPECT_EQ(pos::pin_policy_error(pin).value_or("(none)"), expected) << pin;
  }
}

}  // namespace
