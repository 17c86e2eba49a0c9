#include "lib/lane_config.h"
#include "base/log.h"
#include "lib/first_settings.h"
#include "lib/lane_defaults.h"
#include "lib/settings_file.h"
#include "shared_cases.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class LaneConfig : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
              ("lane-config-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    startup_ = std::make_shared<pos::StartupState>();
    startup_->data_dir = folder_ / "com.varnetica.pos";
    state_.register_startup(startup_);
    // A lane its first start has made; a test of a first start takes it away.
    fs::create_directories(*startup_->data_dir);
    std::ofstream(*startup_->data_dir / "lane.db") << "a lane's database";
  }
  void as_before_the_first_start() { fs::remove(*startup_->data_dir / "lane.db"); }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path file() const { return *startup_->data_dir / "lane.config.json"; }
  std::string read_file() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write_file(const std::string& text) {
    fs::create_directories(*startup_->data_dir);
    std::ofstream(file(), std::ios::binary) << text;
  }
  // What the lane says of a file it cannot read.
  std::string unreadable(const std::string& cause) const {
    return "lane.config.json in " + startup_->data_dir->string() + " cannot be read (" + cause + "). " + kRestore;
  }
  std::string not_json(const std::string& where, const char* advice = kRestore) const {
    return "lane.config.json in " + startup_->data_dir->string() + " is not valid JSON: " + where + ". " + advice;
  }
  static constexpr const char* kRestore =
      "Put back this lane's lane.config.json from the store's backup (the README lists its keys), then start the lane "
      "again.";
  static constexpr const char* kStoresOwn =
      "The store corrects its own lane.config.json: correct it with the lane stopped (or remove it to start a demo "
      "lane with the defaults), then start the lane again.";

  std::string error_of(auto&& call) {
    try {
      call();
    } catch (const pos::CommandError& e) {
      return e.what();
    }
    return "(no error)";
  }

  fs::path folder_;
  std::shared_ptr<pos::StartupState> startup_;
  pos::AppState state_;
};

TEST_F(LaneConfig, SavesSortedTwoSpaceJsonWithoutTrailingNewline) {
  const auto config = pos::json::parse(
      R"({"version":1,"mode":"demo","storeAddress":["Tamarind Close, Osu","Accra"],"hardware":{"scale":{"type":"simulated"},"printer":{},"drawerPin":2,"scannerPrefix":null},"features":{"evat":true},"tags":[],"name":"Café"})");
  write_file(config.dump());
  pos::lane_config_save({{"config", config}}, state_);
  EXPECT_EQ(read_file(),
            "{\n"
            "  \"features\": {\n"
            "    \"evat\": true\n"
            "  },\n"
            "  \"hardware\": {\n"
            "    \"drawerPin\": 2,\n"
            "    \"printer\": {},\n"
            "    \"scale\": {\n"
            "      \"type\": \"simulated\"\n"
            "    },\n"
            "    \"scannerPrefix\": null\n"
            "  },\n"
            "  \"mode\": \"demo\",\n"
            "  \"name\": \"Café\",\n"
            "  \"storeAddress\": [\n"
            "    \"Tamarind Close, Osu\",\n"
            "    \"Accra\"\n"
            "  ],\n"
            "  \"tags\": [],\n"
            "  \"version\": 1\n"
            "}");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds the badge key";
  EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
}

TEST_F(LaneConfig, TheTextIsTheFileAsWritten) {
  const std::string text = "{\"laneNumber\": 9007199254740993,\n \"b\": 1e23, \"a\": [3.0000000000000001]}\n";
  write_file(text);
  EXPECT_EQ(pos::lane_config_text({}, state_), text);
}

TEST_F(LaneConfig, OverlappingSavesEachSucceedAndLeaveOneWholeFile) {
  // Large enough that an unserialised writer would interleave with another.
  auto config_of = [](int n) { return pos::json{{"writer", n}, {"pad", std::string(200000, static_cast<char>('a' + n))}}; };
  write_file("{}");
  std::vector<std::string> errors(8);
  std::vector<std::thread> savers;
  for (int n = 0; n < 8; ++n)
    savers.emplace_back([&, n] { errors[n] = error_of([&] { pos::lane_config_save({{"config", config_of(n)}}, state_); }); });
  for (auto& t : savers) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "(no error)");
  const auto stored = pos::json(pos::lane_config({}, state_));
  EXPECT_EQ(stored, config_of(stored.at("writer").get<int>()));
  EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
}

// A lane's settings hold a badge key of 64 hexadecimal digits, or no start runs them.
const std::string kKey(64, 'a');
const std::string kStored = R"({"badgeKey":")" + kKey + R"(","mode":"demo","features":{"card":true},
  "hardware":{"printer":{"type":"tcp","host":"127.0.0.1","port":9100},"drawerPin":2},
  "controlCentre":{"url":"https://support.example","share":true}})";

TEST_F(LaneConfig, APageSaveKeepsTheDevicesTheSupportAddressAndTheBadgeKeyAsStored) {
  write_file(kStored);
  pos::init_log_file(folder_);
  auto next = pos::json::parse(kStored);
  next["mode"] = "training";
  next["features"]["card"] = false;
  next["controlCentre"]["share"] = false;
  next["laneId"] = "lane-7";
  next["hardware"]["printer"]["host"] = "10.9.9.9";
  next["hardware"]["printer"]["type"] = "usb";
  next["hardware"]["printer"]["path"] = "/dev/sda";
  next["controlCentre"]["url"] = "https://elsewhere.example";
  next["badgeKey"] = "cd";
  pos::lane_config_save({{"config", next}}, state_);

  auto expected = pos::json::parse(kStored);
  expected["mode"] = "training";
  expected["features"]["card"] = false;
  expected["controlCentre"]["share"] = false;
  expected["laneId"] = "lane-7";
  EXPECT_EQ(pos::json(pos::lane_config({}, state_)), expected);
  std::ifstream log(folder_ / "logs" / "varnetica-pos.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("[WARN] lane_config_save kept hardware, badgeKey, controlCentre.url as stored: a page may "
                            "not change them; they are changed by editing lane.config.json with the lane stopped"),
            std::string::npos)
      << text.str();
}

// A save sets what it gives, read with the file it changes: the rest stays as stored, exactly,
// even where a page holds a number rounded, and two pages saving different settings keep both.
TEST_F(LaneConfig, WhatASaveLeavesOutStaysAsStored) {
  write_file(R"({"badgeKey":")" + kKey + R"(","storeNumber":9007199254740993,"features":{"card":true},"controlCentre":{"share":true}})");
  pos::init_log_file(folder_);
  pos::lane_config_save({{"config", {{"mode", "training"}}}}, state_);
  pos::lane_config_save({{"config", {{"laneId", "0123456789abcdef"}}}}, state_);
  EXPECT_EQ(pos::json(pos::lane_config({}, state_)),
            pos::json::parse(R"({"badgeKey":")" + kKey + R"(","storeNumber":9007199254740993,"features":{"card":true},
                                "controlCentre":{"share":true},"mode":"training","laneId":"0123456789abcdef"})"));
  EXPECT_NE(read_file().find("9007199254740993"), std::string::npos);

  // The support section as the page holds it: its address is the stored one, or the default the
  // file leaves out, which stays out.
  write_file(R"({"badgeKey":")" + kKey + R"(","controlCentre":{"share":true}})");
  const auto defaults = pos::json::parse(pos::lane_defaults_text());
  pos::lane_config_save(
      {{"config", {{"controlCentre", {{"url", defaults["controlCentre"]["url"]}, {"share", false}}},
                   {"hardware", defaults["hardware"]}}}},
      state_);
  EXPECT_EQ(pos::json(pos::lane_config({}, state_)), pos::json::parse(R"({"badgeKey":")" + kKey + R"(","controlCentre":{"share":false}})"));
  std::ifstream log(folder_ / "logs" / "varnetica-pos.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_EQ(text.str().find("lane_config_save kept"), std::string::npos) << "nothing was tried: " << text.str();
}

TEST_F(LaneConfig, ASaveThatIsNotAnObjectCannotReplaceTheSettings) {
  write_file(kStored);
  for (const auto& value : {pos::json(nullptr), pos::json::array(), pos::json("x")})
    EXPECT_EQ(error_of([&] { pos::lane_config_save({{"config", value}}, state_); }),
              "lane.config.json holds the lane's settings as a JSON object; a save must give one");
  EXPECT_EQ(read_file(), kStored);
}

TEST_F(LaneConfig, ReadsAnyLayout) {
  write_file("  {\"b\":1,\n\"a\" :  [ ] }\n\n");
  EXPECT_EQ(pos::lane_config({}, state_).dump(), R"({"b":1,"a":[]})");
}

// Where the file is not JSON, by line and column as an editor counts them, and what stands there.
TEST_F(LaneConfig, SaysWhereAFileIsNotJson) {
  const struct {
    std::string text;
    std::string where;
  } cases[] = {
      {"{\"mode\": ", "it ends at line 1, column 10, before its JSON is complete"},
      {"{\n  \"mode\": \"demo\",\n  // the till by the door\n  \"laneNumber\": 2\n}",
       "line 3, column 3 has \"/\", where JSON allows no comments"},
      // Notepad's byte-order mark and line ends; a column counts characters, not bytes.
      {"\xEF\xBB\xBF{\r\n\"storeName\": \"Caf\xC3\xA9 Osu\", /* main */\r\n}", "line 2, column 26 has \"/\", where JSON allows no comments"},
      {"{\"storeName\": \"Kofi Mart\",}", "line 1, column 27 has \"}\", which JSON does not allow there"},
      {"{\"storeName\": \"Kofi\tMart\"}", "line 1, column 20 has \"\\t\", which JSON does not allow there"},
      {"{\"storeName\": Caf\xE9}", "line 1, column 15 has \"C\", which JSON does not allow there"},
      {"{\"storeName\": \xE9}", "line 1, column 15 has the byte 0xE9, which is not UTF-8 text"},
  };
  for (const auto& c : cases) {
    write_file(c.text);
    EXPECT_EQ(error_of([&] { pos::lane_config({}, state_); }), not_json(c.where)) << c.text;
  }
}

TEST_F(LaneConfig, RefusesFilesTheParserCannotHoldWithTheirOwnCause) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {std::string(60000, '[') + std::string(60000, ']'), "JSON nested deeper than 128 levels"},
      {"{\"a\": \"[[[[\", \"b\": " + std::string(129, '[') + std::string(129, ']') + "}", "JSON nested deeper than 128 levels"},
      {"{\"columns\": 1e400}", "[json.exception.out_of_range.406] number overflow parsing '1e400'"},
  };
  for (const auto& c : cases) {
    write_file(c.text);
    EXPECT_EQ(error_of([&] { pos::lane_config({}, state_); }), unreadable(c.error));
  }
  write_file("{\"a\": " + std::string(127, '[') + std::string(127, ']') + "}");
  EXPECT_EQ(pos::lane_config({}, state_).size(), 1u) << "128 levels are read";
}

// A store may put its own settings in place before the first start: they are kept byte for byte,
// their numbers spelt as the store spelt them, and gain a badge key and a lane id where they have
// none or null. Only where there is no file at all do the defaults go in.
TEST_F(LaneConfig, AFirstStartKeepsAStoresOwnSettingsAndGivesThemABadgeKeyAndALaneId) {
  as_before_the_first_start();
  const std::string key = R"("badgeKey": "[0-9a-f]{64}")";
  const std::string id = R"("laneId": "[0-9a-f]{16}")";
  const struct {
    std::string text;
    std::string written;  // a pattern of the file after the start
  } added[] = {
      {R"({"mode":"demo","storeName":"Kofi Mart","laneNumber":2})",
       "\\{" + key + "," + id + R"(,"mode":"demo","storeName":"Kofi Mart","laneNumber":2\})"},
      {"{\n  \"timezone\": \"Africa/Accra\",\n  \"payments\": {\"cardTimeoutSeconds\": 9.0e1}\n}\n",
       "\\{\n  " + key + ",\n  " + id + ",\n  \"timezone\": \"Africa/Accra\",\n  \"payments\": \\{\"cardTimeoutSeconds\": 9\\.0e1\\}\n\\}\n"},
      {"\xEF\xBB\xBF { }", "\xEF\xBB\xBF \\{ " + key + ", " + id + " \\}"},
      // A null stands for none: what takes its place stands where it stood.
      {R"({"laneNumber": 2, "badgeKey": null, "laneId" :null})", R"(\{"laneNumber": 2, )" + key + R"(, "laneId" :"[0-9a-f]{16}"\})"},
      {R"({"badgeKey": ")" + std::string(64, 'a') + R"(", "storeNumber": 9007199254740993})",
       "\\{" + id + R"(,"badgeKey": "a{64}", "storeNumber": 9007199254740993\})"},
  };
  for (const auto& c : added) {
    write_file(c.text);
    const auto result = pos::write_first_settings(*startup_->data_dir);
    ASSERT_TRUE(std::holds_alternative<pos::FirstStart>(result)) << std::get<pos::SettingsRefusal>(result).text;
    const auto& did = std::get<pos::FirstStart>(result);
    EXPECT_EQ(did.did, pos::FirstSettings::identity_added);
    const std::string now = read_file();
    EXPECT_TRUE(std::regex_match(now, std::regex(c.written))) << now;
  }

  const std::string own = R"({"badgeKey": ")" + std::string(64, 'b') + R"(", "laneId": "mine", "laneNumber": 2})";
  write_file(own);
  EXPECT_EQ(std::get<pos::FirstStart>(pos::write_first_settings(*startup_->data_dir)).did, pos::FirstSettings::kept);
  EXPECT_EQ(read_file(), own);

  fs::remove(file());
  EXPECT_EQ(std::get<pos::FirstStart>(pos::write_first_settings(*startup_->data_dir)).did,
            pos::FirstSettings::defaults_written);
  std::ofstream(*startup_->data_dir / "lane.db") << "the lane made";
  const auto written = pos::json(pos::lane_config({}, state_));
  EXPECT_EQ(written.at("mode"), "demo");
  EXPECT_TRUE(std::regex_match(written.at("laneId").get<std::string>(), std::regex("[0-9a-f]{16}")));
}

// A store's file that holds no settings is the store's text all the same: the defaults in its
// place would lose it. It is refused, named, and left as it is; reading it for the page, before
// the lane is made, says so in the same words.
TEST_F(LaneConfig, AFirstStartRefusesAStoresFileThatHoldsNoSettings) {
  as_before_the_first_start();
  const std::string dir = startup_->data_dir->string();
  const struct {
    std::string text;
    std::string said;
  } cases[] = {
      {"", "lane.config.json in " + dir + " is empty"},
      {" \r\n", "lane.config.json in " + dir + " is empty"},
      {"null", "lane.config.json in " + dir + " holds null"},
      {"[1,2,3]", "lane.config.json in " + dir + " does not hold a JSON object"},
      {"\"demo\"", "lane.config.json in " + dir + " does not hold a JSON object"},
  };
  for (const auto& c : cases) {
    write_file(c.text);
    const std::string refusal =
        c.said + ", and a store's own lane.config.json holds the lane's settings as one JSON object. " + kStoresOwn;
    EXPECT_EQ(std::get<pos::SettingsRefusal>(pos::write_first_settings(*startup_->data_dir)).text, refusal);
    EXPECT_EQ(error_of([&] { pos::lane_config_text({}, state_); }), refusal);
    EXPECT_EQ(read_file(), c.text);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(*startup_->data_dir), fs::directory_iterator()), 1);
}

// A store's file that is not JSON was written a moment ago and has no backup: the store is told
// where it is wrong, and that the file is its own to correct.
TEST_F(LaneConfig, AFirstStartSaysWhereAStoresFileIsNotJson) {
  as_before_the_first_start();
  const std::string text = "{\n  \"storeName\": \"Kofi Mart\" // our name\n}\n";
  write_file(text);
  const std::string refusal = not_json("line 2, column 28 has \"/\", where JSON allows no comments", kStoresOwn);
  EXPECT_EQ(std::get<pos::SettingsRefusal>(pos::write_first_settings(*startup_->data_dir)).text, refusal);
  EXPECT_EQ(error_of([&] { pos::lane_config_text({}, state_); }), refusal);
  EXPECT_EQ(read_file(), text);
}

// What the page would refuse once the lane is made, the first start refuses before it writes
// anything: the store's file stays as the store wrote it, and the start can be made again once it
// is put right.
TEST_F(LaneConfig, AFirstStartRefusesSettingsThePageWouldRefuseAndWritesNothing) {
  as_before_the_first_start();
  const struct {
    std::string text;
    std::string said;
  } cases[] = {
      {R"({"seedPins":{"999":"12","101":"7639"}})", R"("seedPins": the PIN of 999 must be 4 to 8 digits)"},
      {R"({"badgeKey":")" + std::string(16, 'a') + "g" + std::string(47, 'a') + R"("})",
       R"("badgeKey" holds a text of 64 characters with "g" at character 17, where it needs 64 hexadecimal digits)"},
      {R"({"hardware":{"printer":{"type":"tcp","host":"10.0.0.9","port":9100.0}}})",
       R"("hardware.printer.port" holds 9100.0, where it needs a whole number from 1 to 65535, in digits alone)"},
      {R"({"hardware":{"scale":{"host":"10.0.0.9","port":91e2}}})",
       R"("hardware.scale.port" holds 91e2, where it needs a whole number from 1 to 65535, in digits alone)"},
      {R"({"hardware":{"printer":{"type":"tcp","host":"10.0.0.9","port":70000}}})",
       R"("hardware.printer.port" holds 70000, where it needs a whole number from 1 to 65535, in digits alone)"},
  };
  for (const auto& c : cases) {
    write_file(c.text);
    EXPECT_EQ(std::get<pos::SettingsRefusal>(pos::write_first_settings(*startup_->data_dir)).text,
              "lane.config.json has settings the lane cannot run with: " + c.said +
                  ". Correct lane.config.json with the lane stopped, then start the lane again.");
    EXPECT_EQ(read_file(), c.text);
  }
  // A live lane whose integrations are on, which the page would refuse once the lane is made.
  write_file(R"({"mode": "live", "features": {"evat": false}})");
  EXPECT_EQ(std::get<pos::SettingsRefusal>(pos::write_first_settings(*startup_->data_dir)).text,
            "Live mode needs a real connector for Card terminal, Mobile Money prompts, which this build does not "
            "include yet. Turn them off to use live mode. Set \"mode\" to \"training\" in lane.config.json, or switch "
            "the integrations off in \"features\".");
  EXPECT_EQ(fs::directory_iterator(*startup_->data_dir)->path().filename(), "lane.config.json");
  EXPECT_EQ(std::distance(fs::directory_iterator(*startup_->data_dir), fs::directory_iterator()), 1);
}

// A live lane's four first employees would otherwise sign in with the demo PINs that the README
// prints, or with PINs anyone would guess: its first start takes the store's own for each of them,
// or writes nothing. By the cases the page's check runs too (ui/src/core/seed/livePins.test.ts),
// whose screen says the host's words again.
TEST_F(LaneConfig, ALiveFirstStartNeedsTheStoresOwnPinForEachFirstEmployee) {
  as_before_the_first_start();
  const auto cases = shared_cases("ui/src/core/seed/livePinsCases.json");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    pos::json settings = {{"mode", "live"}, {"features", {{"evat", false}, {"card", false}, {"momo", false}}}};
    if (c.contains("seedPins")) settings["seedPins"] = c.at("seedPins");
    const std::string text = settings.dump(2);
    write_file(text);
    const auto started = pos::write_first_settings(*startup_->data_dir);
    const auto title = c.at("title").get<std::string>();
    if (c.at("wrong").is_null()) {
      EXPECT_TRUE(std::holds_alternative<pos::FirstStart>(started)) << title;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<pos::SettingsRefusal>(started)) << title;
    std::string wrong;
    for (const auto& w : c.at("wrong")) wrong += (wrong.empty() ? "" : "; ") + w.get<std::string>();
    EXPECT_EQ(std::get<pos::SettingsRefusal>(started).text,
              "lane.config.json has settings the lane cannot run with: " + wrong +
                  ". Correct lane.config.json with the lane stopped, then start the lane again.")
        << title;
    EXPECT_EQ(read_file(), text) << title;
    EXPECT_EQ(std::distance(fs::directory_iterator(*startup_->data_dir), fs::directory_iterator()), 1) << title;
    // A lane that is not live starts with the demo PINs, and with any of the store's own.
    settings["mode"] = "training";
    write_file(settings.dump(2));
    EXPECT_TRUE(std::holds_alternative<pos::FirstStart>(pos::write_first_settings(*startup_->data_dir))) << title;
  }
}

// The README's example lane.config.json, copied as printed, made a live lane whose administrator's
// PIN anyone could read there: its PINs are refused as the demo PINs are, before anything is written.
TEST_F(LaneConfig, TheReadmesExampleAsPrintedMakesNoLiveLane) {
  as_before_the_first_start();
  std::ifstream in(POS_SOURCE_DIR "/README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  const std::string guide = readme.str();
  const size_t section = guide.find("\n## 3. ");
  ASSERT_NE(section, std::string::npos);
  const size_t open = guide.find("```json\n", section);
  ASSERT_NE(open, std::string::npos);
  const size_t begin = open + 8;
  const std::string example = guide.substr(begin, guide.find("```", begin) - begin);
  ASSERT_NE(example.find("\"seedPins\""), std::string::npos) << example;
  write_file(example);
  const auto started = pos::write_first_settings(*startup_->data_dir);
  ASSERT_TRUE(std::holds_alternative<pos::SettingsRefusal>(started));
  std::string wrong;
  for (const char* code : {"101", "102", "900", "999"})
    wrong += (wrong.empty() ? "" : "; ") + std::string("\"seedPins\": the PIN of ") + code +
             " is its example PIN, printed in the README, where a live lane needs the store's own";
  EXPECT_EQ(std::get<pos::SettingsRefusal>(started).text,
            "lane.config.json has settings the lane cannot run with: " + wrong +
                ". Correct lane.config.json with the lane stopped, then start the lane again.");
  EXPECT_EQ(read_file(), example);
  EXPECT_EQ(std::distance(fs::directory_iterator(*startup_->data_dir), fs::directory_iterator()), 1);
}

// A file far beyond any lane's settings took seconds and a gigabyte to read, at every device open.
TEST_F(LaneConfig, AFileBeyondTheSizeLimitIsRefusedNamingItsSize) {
  const auto padded = [](size_t size) {
    const std::string shell = R"({"pad":""})";
    return R"({"pad":")" + std::string(size - shell.size(), 'x') + R"("})";
  };
  write_file(padded(pos::kMaxSettingsBytes));
  EXPECT_EQ(pos::json(pos::lane_config({}, state_)).at("pad").get<std::string>().size(), pos::kMaxSettingsBytes - 10);
  const std::string over = padded(pos::kMaxSettingsBytes + 1);
  write_file(over);
  const std::string refusal = "lane.config.json in " + startup_->data_dir->string() +
                              " is 1,048,577 bytes long, more than the 1,048,576 bytes the lane reads: a lane's "
                              "settings take a few thousand. Correct lane.config.json with the lane stopped, then "
                              "start the lane again.";
  EXPECT_EQ(error_of([&] { pos::lane_config({}, state_); }), refusal);
  EXPECT_EQ(error_of([&] { pos::lane_config_save({{"config", {{"mode", "demo"}}}}, state_); }), refusal);
  EXPECT_EQ(std::get<pos::SettingsRefusal>(pos::write_first_settings(*startup_->data_dir)).text, refusal);
  EXPECT_EQ(read_file(), over);
}

// Only a file is read: a pipe would hold the start (and the stop) for ever, a link to a device
// feed it until memory runs out. Refused before it is opened, by what it is, first start or not.
TEST_F(LaneConfig, AnythingButAFileIsRefusedNamingWhatItIs) {
  const std::string dir = startup_->data_dir->string();
  const auto socket_at = [](const fs::path& path) {
    // Named through the folder's descriptor: the folder's own path is longer than a socket's name may be.
    const int folder = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", folder, path.filename().c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(fd);
    ::close(folder);
  };
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a named pipe (FIFO)", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero, a character device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a socket", socket_at},
  };
  for (const bool first : {false, true}) {
    if (first) as_before_the_first_start();
    for (const auto& c : cases) {
      fs::remove_all(file());
      c.make(file());
      const std::string refusal = "lane.config.json in " + dir + " is " + c.what + ", not a file, so the lane does not "
                                  "read it. " + (first ? kStoresOwn : kRestore);
      EXPECT_EQ(error_of([&] { pos::lane_config_text({}, state_); }), refusal);
      EXPECT_EQ(error_of([&] { pos::lane_config_save({{"config", {{"mode", "demo"}}}}, state_); }), refusal);
      if (first) {
        EXPECT_EQ(std::get<pos::SettingsRefusal>(pos::write_first_settings(*startup_->data_dir)).text, refusal);
      }
    }
  }
  EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
}

// A store that keeps its settings elsewhere (a share) links them in: a page's save and a first
// start's badge key go to the file the link leads to, and the link stays in its place.
TEST_F(LaneConfig, ALinkToTheSettingsStaysALink) {
  const auto shared = folder_ / "share" / "till-2.json";
  fs::create_directories(shared.parent_path());
  std::ofstream(shared) << R"({"storeName": "Kofi Mart"})";
  fs::create_symlink(shared, file());
  as_before_the_first_start();
  ASSERT_EQ(std::get<pos::FirstStart>(pos::write_first_settings(*startup_->data_dir)).did, pos::FirstSettings::identity_added);
  std::ofstream(*startup_->data_dir / "lane.db") << "the lane made";
  pos::lane_config_save({{"config", {{"laneNumber", 2}}}}, state_);
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(fs::read_symlink(file()), shared);
  const auto kept = pos::json(pos::lane_config({}, state_));
  EXPECT_EQ(kept.at("storeName"), "Kofi Mart");
  EXPECT_EQ(kept.at("laneNumber"), 2);
  EXPECT_EQ(kept.at("badgeKey").get<std::string>().size(), 64u);
  EXPECT_EQ(std::distance(fs::directory_iterator(shared.parent_path()), fs::directory_iterator()), 1) << "no temporary file left";
}

// Once the lane's database exists, settings from nothing would make it another lane: a new badge
// key, demo mode, the default devices. Neither reading nor saving goes ahead, and nothing is written.
TEST_F(LaneConfig, ALaneThatLostItsSettingsIsRefusedNotReset) {
  const std::string dir = startup_->data_dir->string();
  const auto refusal = [&](const std::string& found) {
    return "lane.config.json " + found + " " + dir +
           ", and this is not the lane's first start: the lane does not start with new settings. " + kRestore;
  };
  const struct {
    std::optional<std::string> text;
    std::string found;
  } cases[] = {
      {std::nullopt, "is missing from"},
      {"", "is empty in"},
      {"\n", "is empty in"},
      {"null", "holds null in"},
      {"false", "does not hold a JSON object in"},
      {"[1]", "does not hold a JSON object in"},
  };
  fs::create_directories(dir);
  for (const auto& c : cases) {
    fs::remove(file());
    if (c.text) write_file(*c.text);
    EXPECT_EQ(error_of([&] { pos::lane_config({}, state_); }), refusal(c.found)) << c.found;
    EXPECT_EQ(error_of([&] { pos::lane_config_text({}, state_); }), refusal(c.found)) << c.found;
    EXPECT_EQ(error_of([&] { pos::lane_config_save({{"config", {{"badgeKey", "ab"}, {"mode", "live"}}}}, state_); }),
              refusal(c.found));
    EXPECT_EQ(fs::exists(file()), c.text.has_value());
    if (c.text) {
      EXPECT_EQ(read_file(), *c.text);
    }
  }
  EXPECT_EQ(not_json("it ends at line 1, column 2, before its JSON is complete"),
            (write_file("{"), error_of([&] { pos::lane_config({}, state_); })));
  write_file(R"({"badgeKey":"ab"})");
  EXPECT_EQ(pos::lane_config({}, state_).dump(), R"({"badgeKey":"ab"})") << "a lane's own settings read as ever";
}

TEST_F(LaneConfig, NamesThePrinterAndScaleAddresses) {
  const struct {
    const char* file;
    const char* devices;
  } cases[] = {
      {R"({"hardware":{"printer":{"type":"tcp","host":"10.0.0.5","port":9101},"scale":{"host":"scale.lan","port":4001}}})",
       "10.0.0.5:9101 scale.lan:4001 "},
      {R"({"hardware":{"printer":{"type":"tcp","host":"10.0.0.5"}}})", "10.0.0.5:9100 "},
      {R"({"hardware":{"printer":{"host":"10.0.0.5","port":70000},"scale":{"host":5,"port":1}}})", ""},
      {R"({"hardware":{"drawer":{"host":"10.0.0.9","port":1}}})", ""},
      {R"({"hardware":[]})", ""},
      {"[", ""},
  };
  for (const auto& c : cases) {
    write_file(c.file);
    std::string listed;
    for (const auto& d : pos::configured_tcp_devices(state_)) listed += d.host + ":" + std::to_string(d.port) + " ";
    EXPECT_EQ(listed, c.devices) << c.file;
  }
}

// The parser would keep the last of the two: a receipt prefix the store never meant, or a time-out
// other than the one it reads. Nothing reads or writes the file then, a first start included.
TEST_F(LaneConfig, AKeyGivenTwiceIsRefusedNamingWhereItIs) {
  const struct {
    const char* text;
    const char* key;
  } cases[] = {
      {R"({"receiptPrefix":"L01","receiptPrefix":"ZZ9"})", "receiptPrefix"},
      {R"({"payments":{"cardTimeoutSeconds":60,"momoTimeoutSeconds":60,"cardTimeoutSeconds":6}})", "payments.cardTimeoutSeconds"},
  };
  for (const auto& c : cases) {
    write_file(c.text);
    const std::string refusal = "lane.config.json in " + startup_->data_dir->string() + " gives \"" + c.key +
                                "\" twice, so the lane cannot tell which is meant. Correct lane.config.json with the "
                                "lane stopped, then start the lane again.";
    EXPECT_EQ(error_of([&] { pos::lane_config({}, state_); }), refusal);
    EXPECT_EQ(error_of([&] { pos::lane_config_text({}, state_); }), refusal);
    EXPECT_EQ(error_of([&] { pos::lane_config_save({{"config", {{"mode", "demo"}}}}, state_); }), refusal);
    EXPECT_EQ(std::get<pos::SettingsRefusal>(pos::write_first_settings(*startup_->data_dir)).text, refusal);
    EXPECT_EQ(read_file(), c.text);
  }
}

TEST_F(LaneConfig, ReportsADataFolderThatIsAFile) {
  fs::create_directories(folder_);
  std::ofstream(folder_ / "blocker") << "x";
  startup_->data_dir = folder_ / "blocker" / "com.varnetica.pos";
  EXPECT_EQ(error_of([&] { pos::lane_config_save({{"config", 1}}, state_); }), "Not a directory (os error 20)");
  EXPECT_EQ(error_of([&] { pos::lane_config({}, state_); }), "Not a directory (os error 20)");
}

TEST_F(LaneConfig, SaveNeedsConfig) {
  EXPECT_EQ(error_of([&] { pos::lane_config_save(pos::json::object(), state_); }),
            "invalid args `config` for command `lane_config_save`: command lane_config_save missing required key "
            "config");
}

TEST(LaneConfigFolder, ReportsWhyThereIsNoDataFolder) {
  pos::AppState state;
  auto startup = std::make_shared<pos::StartupState>();
  startup->warnings = {"no app data folder: no home folder is known for this user (HOME and XDG_DATA_HOME are unset)"};
  state.register_startup(startup);
  try {
    pos::lane_config({}, state);
    FAIL();
  } catch (const pos::CommandError& e) {
    EXPECT_STREQ(e.what(), startup->warnings.front().c_str());
  }
}

}  // namespace
