#include "lib/lane_settings_check.h"

#include <gtest/gtest.h>

#include "lib/lane_defaults.h"
#include "shared_cases.h"

namespace {

// The cases the pages' check runs too (ui/src/core/config/laneConfigCheck.test.ts): a first start
// lets a store's file start only where the page then runs it, and both say why not alike.
TEST(LaneSettingsCheck, JudgesAsThePagesDo) {
  const auto cases = shared_cases("ui/src/core/config/laneSettingCases.json");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const auto problem = pos::lane_settings_problem(c.at("text").get<std::string>());
    const std::string expected =
        c.contains("said")      ? c.at("said").get<std::string>()
        : c.at("wrong").is_null() ? "(none)"
                                  : "lane.config.json has settings the lane cannot run with: " + c.at("wrong").get<std::string>() +
                                        ". Correct lane.config.json with the lane stopped, then start the lane again.";
    EXPECT_EQ(problem.value_or("(none)"), expected) << c.at("title").get<std::string>();
  }
}

// A hand-edited number may run to any length inside the file's megabyte: judged, never a crash.
TEST(LaneSettingsCheck, JudgesANumberWrittenAHundredThousandDigitsLong) {
  const std::string zeros(100000, '0');
  EXPECT_EQ(pos::lane_settings_problem("{\"laneNumber\": 2." + zeros + "}").value_or("(none)"), "(none)");
  const auto problem = pos::lane_settings_problem("{\"laneNumber\": 2." + zeros + "1}");
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("\"laneNumber\" holds 2.000"), std::string::npos) << *problem;
  EXPECT_NE(problem->find("a number the lane cannot hold exactly"), std::string::npos) << *problem;
}

// The file's megabyte holds a store name of half a million characters: refused, quoted by its start.
TEST(LaneSettingsCheck, RefusesAStoreNameOfHalfAMillionCharacters) {
  std::string name;
  while (name.size() < 500000) name += "Palmbrook Grocers ";
  const auto problem = pos::lane_settings_problem(R"({"storeName": ")" + name + "\"}");
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("\"storeName\" holds \"" + name.substr(0, 56) +
                          "..., where it needs a text of at most 40 characters, without control characters"),
            std::string::npos)
      << problem->substr(0, 300);
}

// Kept, and named: a misspelt setting is otherwise its default without a word. Inside the
// sections the lane reads, and nowhere else (an employee code of seedPins is no setting).
TEST(LaneSettingsCheck, NamesTheSettingsTheLaneDoesNotRead) {
  EXPECT_EQ(pos::unread_settings(R"({"storeNmae": "Kofi Mart", "laneId": "0123", "badgeKey": null,
      "hardware": {"printr": {"type": "tcp"}, "printer": {"type": "tcp", "hots": "10.0.0.9", "port": 9100},
                   "scale": {"type": "serial", "parity": "none"}},
      "seedPins": {"999": "48151623"}, "storeAddress": ["Osu"], "ui": [1], "payments": {"cardTimeout": 90},
      "features": {"loyalty": true}})"),
            (std::vector<std::string>{"storeNmae", "hardware.printr", "hardware.printer.hots", "hardware.scale.parity",
                                      "payments.cardTimeout", "features.loyalty"}));
  EXPECT_EQ(pos::unread_settings(pos::lane_defaults_text()), std::vector<std::string>{}) << "every default is read";
}

}  // namespace
