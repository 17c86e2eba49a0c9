#include "lib/lane_settings_check.h"

#include <gtest/gtest.h>

#include "lib/lane_defaults.h"
#include "shared_cases.h"

namespace {

// The cases the pages' check runs too (ui/src/core/config/laneConfigCheck.test.ts): a start lets
// a file start only where the page then runs it, and both say why not alike. "wrong" is what a
// first start refuses; "later", where the case gives it, what a later start of a lane made with
// the same file refuses.
TEST(LaneSettingsCheck, JudgesAsThePagesDo) {
  const auto cases = shared_cases("ui/src/core/config/laneSettingCases.json");
  ASSERT_FALSE(cases.empty());
  const auto expected = [](const pos::json& c, const char* key) -> std::string {
    if (c.contains("said")) return c.at("said").get<std::string>();
    const pos::json& wrong = c.contains(key) ? c.at(key) : c.at("wrong");
    return wrong.is_null() ? "(none)"
                           : "lane.config.json has settings the lane cannot run with: " + wrong.get<std::string>() +
                                 ". Correct lane.config.json with the lane stopped, then start the lane again.";
  };
  for (const auto& c : cases) {
    const auto text = c.at("text").get<std::string>();
    const auto title = c.at("title").get<std::string>();
    EXPECT_EQ(pos::lane_settings_problem(text).value_or("(none)"), expected(c, "wrong")) << "first start: " << title;
    EXPECT_EQ(pos::lane_settings_problem(text, text).value_or("(none)"), expected(c, "later")) << "later start: " << title;
  }
}

// A save keeps what the lane was made with as a later start does, and holds what it gives anew to
// what a first start takes: a long name kept saves, the same name given in place of another does
// not, nor a name holding a direction control, nor an idle lock under a minute.
TEST(LaneSettingsCheck, JudgesASaveAsAStartWould) {
  const std::string made = R"({"storeName": "Kumasi Central Supermarket & Household Supplies", "ui": {"idleLockMinutes": 0.5}})";
  EXPECT_EQ(pos::settings_save_problem(R"({"ui": {"idleLockMinutes": 0.5}, "mode": "training",
      "storeName": "Kumasi Central Supermarket & Household Supplies"})", made).value_or("(none)"), "(none)");
  EXPECT_EQ(pos::settings_save_problem(R"({"storeName": "Kumasi Central Supermarket & Household Supplies"})",
                                       R"({"storeName": "Kumasi Central"})").value_or("(none)"),
            "the settings are not saved, as the lane would not start with them: \"storeName\" holds \"Kumasi Central "
            "Supermarket & Household Supplies\", where it needs a text of at most 40 characters, without control characters");
  EXPECT_EQ(pos::settings_save_problem("{\"storeName\": \"\u202eKofi\", \"ui\": {\"idleLockMinutes\": 0.25}, \"mode\": \"LIVE\"}", made)
                .value_or("(none)"),
            "the settings are not saved, as the lane would not start with them: \"mode\" holds \"LIVE\", where it needs "
            "\"demo\", \"training\" or \"live\"; \"storeName\" holds \"\\u202eKofi\", where it needs a text of at most 40 "
            "characters, without control characters; \"ui.idleLockMinutes\" holds 0.25, where it needs a number from 1 to 35,791");
  EXPECT_EQ(pos::settings_save_problem(R"({"mode": "live"})", "{}").value_or("(none)"),
            "the settings are not saved: Live mode needs a real connector for GRA E-VAT, Card terminal, Mobile Money "
            "prompts, which this build does not include yet. Turn them off to use live mode. Set \"mode\" to \"training\" in "
            "lane.config.json, or switch the integrations off in \"features\".");
}

// Said once at a later start: what the lane runs with that a new lane could no longer be made with.
TEST(LaneSettingsCheck, NamesWhatALaterStartRunsWithBeyondAFirstStart) {
  EXPECT_EQ(pos::beyond_a_first_start(R"({"receiptPrefix": "KSI-L02", "storeCode": "OSU", "mode": "LIVE"})"),
            std::vector<std::string>{"\"receiptPrefix\" holds \"KSI-L02\", where it needs a text of at most 6 characters, "
                                     "without control characters"});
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
