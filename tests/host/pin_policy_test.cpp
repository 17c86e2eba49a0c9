#include "lib/pin_policy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/command.h"

namespace {

// The cases the back office's Staff runs too (ui/src/core/staff/pinPolicy.test.ts): a live lane's
// first start takes from "seedPins" only a PIN that Staff would take, refused in Staff's words.
TEST(PinPolicy, JudgesAsStaffDoes) {
  std::ifstream in(POS_SOURCE_DIR "/ui/src/core/staff/pinPolicyCases.json");
  std::stringstream text;
  text << in.rdbuf();
  const auto cases = pos::json::parse(text.str());
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const auto pin = c.at("pin").get<std::string>();
    const std::string expected = c.at("error").is_null() ? "(none)" : c.at("error").get<std::string>();
    EXPECT_EQ(pos::pin_policy_error(pin).value_or("(none)"), expected) << pin;
  }
}

}  // namespace
