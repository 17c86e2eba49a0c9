#include "lib/startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "fake_app.h"
#include "lib/lane_defaults.h"
#include "lib/lane_status.h"
#include "private_log.h"
#include "saved_env.h"

namespace {

// setup_lane moves the log itself: the process gets a temporary folder of its own instead.
std::filesystem::path use_private_tmpdir() {
  std::string dir = (std::filesystem::temp_directory_path() / "pos-setup-XXXXXX").string();
  if (!::mkdtemp(dir.data())) throw std::runtime_error("mkdtemp failed");
  setenv("TMPDIR", dir.c_str(), 1);
  return dir;
}

class SetupLane : public testing::Test {
 protected:
  void SetUp() override {
    root = use_private_tmpdir();
    // Where the log is before setup_lane moves it; an earlier test may have left it in a folder
    // it removed.
    use_private_log();
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    unsetenv("POS_DB_KEY");
    folder = root / "data" / "com.varnetica.pos";
    app.screens = {pos::Monitor{0, 0, 1920, 1080, 1.0, ""}};
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  pos::ordered_json status() { return pos::lane_status(pos::json::object(), host.state); }

  SavedEnv tmpdir{"TMPDIR"}, data_home{"XDG_DATA_HOME"}, config_home{"XDG_CONFIG_HOME"}, key{"POS_DB_KEY"};
  std::filesystem::path root, folder;
  apptest::FakeApp app;
  pos::Host host;
};

std::vector<std::string> messages(const std::filesystem::path& file) {
  std::vector<std::string> out;
  for (const auto& line : log_lines(file)) out.push_back(without_stamp(line));
  return out;
}

TEST_F(SetupLane, MovesTheLogOpensTheDatabaseAndRecordsNoWarning) {
  pos::setup_lane(app, host, "com.varnetica.pos");
  const auto lines = messages(folder / "logs" / "varnetica-pos.log");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[INFO] data folder " + folder.string());
  const auto ready = std::find(lines.begin(), lines.end(), "[INFO] database ready");
  EXPECT_NE(ready, lines.end());
  EXPECT_EQ(lines.back(),
            "[INFO] one screen: customer display not opened (connect a second screen and start the lane again)");
  EXPECT_LT(ready - lines.begin(), static_cast<long>(lines.size()) - 1) << "the database opens before the display";

  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(status().dump(), pos::ordered_json({{"dataDir", folder.string()},
                                                {"dbError", nullptr},
                                                {"logFile", (folder / "logs" / "varnetica-pos.log").string()},
                                                {"settingsRefused", false},
                                                {"version", "0.8.3"},
                                                {"warnings", pos::ordered_json::array()}})
                                 .dump());
}

TEST_F(SetupLane, ADatabaseThatFailsIsAnErrorNotAWarning) {
  std::filesystem::create_directories(folder / "lane.db");  // a folder where the file belongs
  auto settings = pos::json::parse(pos::lane_defaults_text());
  settings["badgeKey"] = std::string(64, 'a');
  std::ofstream(folder / "lane.config.json") << settings.dump();
  pos::setup_lane(app, host, "com.varnetica.pos");
  const auto s = status();
  ASSERT_TRUE(s["dbError"].is_string());
  EXPECT_EQ(s["settingsRefused"], false);
  EXPECT_EQ(s["warnings"], pos::ordered_json::array());
  EXPECT_EQ(s["dataDir"], folder.string());
  const auto lines = messages(folder / "logs" / "varnetica-pos.log");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[ERROR] database: " + s["dbError"].get<std::string>()), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "[INFO] database ready"), lines.end());
}

TEST_F(SetupLane, AFolderThatCannotBeCreatedIsAWarningAndStartUpGoesOn) {
  std::ofstream(root / "data") << "a file where the folder belongs";
  pos::setup_lane(app, host, "com.varnetica.pos");
  const auto s = status();
  EXPECT_EQ(s["dataDir"], folder.string());
  EXPECT_EQ(s["warnings"], pos::ordered_json::array({"cannot create " + folder.string() + ": Not a directory (os error 20)"}));
  EXPECT_TRUE(s["dbError"].is_string());
  EXPECT_EQ(s["logFile"], pos::log_file_path().string()) << "the log stays where it was";
  const auto lines = messages(pos::log_file_path());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[INFO] data folder " + folder.string()), lines.end());
}

TEST_F(SetupLane, PathsThatAreNotUtf8AreShownWithReplacementCharacters) {
  setenv("XDG_DATA_HOME", (root / "caf\xe9").c_str(), 1);
  pos::setup_lane(app, host, "com.varnetica.pos");
  const std::string shown = (root / "caf\xef\xbf\xbd" / "com.varnetica.pos").string();
  EXPECT_EQ(status()["dataDir"], shown);
  const auto lines = messages(root / "caf\xe9" / "com.varnetica.pos" / "logs" / "varnetica-pos.log");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[INFO] data folder " + shown);
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(SetupLane, AFirstStartWritesTheSettingsItselfBeforeAnyPage) {
  pos::setup_lane(app, host, "com.varnetica.pos");
  ASSERT_TRUE(status()["dbError"].is_null());
  auto config = pos::json::parse(read_text(folder / "lane.config.json"));
  EXPECT_TRUE(std::regex_match(config.value("badgeKey", ""), std::regex("[0-9a-f]{64}")));
  // Every default of the pages' own file, and nothing else but the key.
  EXPECT_TRUE(std::regex_match(config.value("laneId", ""), std::regex("[0-9a-f]{16}")));
  auto defaults = pos::json::parse(pos::lane_defaults_text());
  config.erase("badgeKey");
  config.erase("laneId");
  defaults.erase("badgeKey");
  EXPECT_EQ(config, defaults);
  struct stat st {};
  ASSERT_EQ(::stat((folder / "lane.config.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(folder / "lane.creating"));
  const auto lines = messages(folder / "logs" / "varnetica-pos.log");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[INFO] first start: lane.config.json written with the defaults, a new badge key and a new lane id"),
            lines.end());
}

TEST_F(SetupLane, AFirstStartCutShortIsMadeAgainAndKeepsTheSettingsFound) {
  std::filesystem::create_directories(folder);
  // What a first start killed between its key and its database leaves, beside a store's own settings.
  const std::string settings =
      R"({"badgeKey": ")" + std::string(64, 'c') + R"(", "laneId": "0123456789abcdef", "mode": "training"})";
  std::ofstream(folder / "lane.config.json") << settings;
  std::ofstream(folder / "lane.creating");
  std::ofstream(folder / "db.key.dpapi") << "a key that was sealed for a lane never made";
  std::ofstream(folder / "lane.db") << "half a database";
  pos::setup_lane(app, host, "com.varnetica.pos");
  EXPECT_TRUE(status()["dbError"].is_null()) << status()["dbError"];
  EXPECT_EQ(read_text(folder / "lane.config.json"), settings);
  EXPECT_FALSE(std::filesystem::exists(folder / "lane.creating"));
}

// A store's first file that the lane would refuse is refused before anything is written, in the
// settings' own words: the next start is a first start again, and starts once it is put right.
TEST_F(SetupLane, AFirstStartRefusedForItsSettingsWritesNothing) {
  std::filesystem::create_directories(folder);
  const std::string store_corrects =
      "The store corrects its own lane.config.json: correct it with the lane stopped (or remove it to start a demo "
      "lane with the defaults), then start the lane again.";
  const struct {
    std::string text;
    std::string refusal;
  } cases[] = {
      {R"({"hardware": {"printer": {"type": "tcp", "host": "10.0.0.9", "port": 70000}}})",
       "lane.config.json has settings the lane cannot run with: \"hardware.printer.port\" holds 70000, where it needs "
       "a whole number from 1 to 65535, in digits alone. Correct lane.config.json with the lane stopped, then start "
       "the lane again."},
      {R"({"mode": "LIVE", "receiptPrefix": "L01\u001b", "ui": {"idleLockMinutes": 0.0001}})",
       "lane.config.json has settings the lane cannot run with: \"mode\" holds \"LIVE\", where it needs \"demo\", "
       "\"training\" or \"live\"; \"receiptPrefix\" holds \"L01\\u001b\", where it needs a text of at most 6 "
       "characters, without control characters; \"ui.idleLockMinutes\" holds 0.0001, where it needs a number from 1 to "
       "35,791. Correct lane.config.json with the lane stopped, then start the lane again."},
      {R"({"seedPins": {"999": "12"}})",
       "lane.config.json has settings the lane cannot run with: \"seedPins\": the PIN of 999 must be 4 to 8 digits. "
       "Correct lane.config.json with the lane stopped, then start the lane again."},
      {"[1,2,3]", "lane.config.json in " + folder.string() +
                      " does not hold a JSON object, and a store's own lane.config.json holds the lane's settings as "
                      "one JSON object. " + store_corrects},
      {"null", "lane.config.json in " + folder.string() +
                   " holds null, and a store's own lane.config.json holds the lane's settings as one JSON object. " +
                   store_corrects},
      {"\n", "lane.config.json in " + folder.string() +
                 " is empty, and a store's own lane.config.json holds the lane's settings as one JSON object. " +
                 store_corrects},
  };
  for (const auto& c : cases) {
    pos::Host start;
    std::ofstream(folder / "lane.config.json", std::ios::trunc) << c.text;
    pos::setup_lane(app, start, "com.varnetica.pos");
    EXPECT_EQ(pos::lane_status(pos::json::object(), start.state)["dbError"], c.refusal);
    EXPECT_EQ(pos::lane_status(pos::json::object(), start.state)["settingsRefused"], true);
    const auto lines = messages(folder / "logs" / "varnetica-pos.log");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[ERROR] first start: " + c.refusal), lines.end());
    EXPECT_EQ(read_text(folder / "lane.config.json"), c.text);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"lane.config.json", "logs"}));
  }

  pos::Host again;
  std::ofstream(folder / "lane.config.json") << R"({"hardware": {"printer": {"type": "tcp", "host": "10.0.0.9", "port": 9101}}})";
  pos::setup_lane(app, again, "com.varnetica.pos");
  EXPECT_TRUE(pos::lane_status(pos::json::object(), again.state)["dbError"].is_null());
}

// A write the disk refuses is no refusal of the settings (which may well be the store's, as it
// wrote them): it is said as the write that failed, and where, and nothing else is made.
TEST_F(SetupLane, AFirstStartWhoseSettingsCannotBeWrittenSaysWhichWriteAndWhere) {
  std::filesystem::create_directories(folder / "lane.config.json.tmp");
  const std::string said = "lane.config.json could not be written: " + (folder / "lane.config.json.tmp").string() +
                           " could not be written (Is a directory (os error 21)). The first start made nothing else: "
                           "start the lane again once the file can be written there.";
  for (const std::string stored : {"", R"({"storeName": "Kofi Mart"})"}) {
    if (!stored.empty()) std::ofstream(folder / "lane.config.json") << stored;
    pos::Host start;
    pos::setup_lane(app, start, "com.varnetica.pos");
    const auto s = pos::lane_status(pos::json::object(), start.state);
    EXPECT_EQ(s["dbError"], said);
    EXPECT_EQ(s["settingsRefused"], false);
    const auto lines = messages(folder / "logs" / "varnetica-pos.log");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[ERROR] first start: " + said), lines.end());
    for (const char* name : {"lane.db", "db.key.dpapi", "lane.creating"})
      EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    if (!stored.empty()) {
      EXPECT_EQ(read_text(folder / "lane.config.json"), stored);
    }
  }
}

// A later start judges the settings as the page will: a refusal is in the log from the start, and
// lane_status says so, while the database opens as ever.
TEST_F(SetupLane, ALaterStartWithRefusedSettingsSaysSoAtOnce) {
  {
    pos::Host first;
    pos::setup_lane(app, first, "com.varnetica.pos");
  }
  std::ofstream(folder / "lane.config.json", std::ios::trunc) << R"({"storeName": "Kofi Mart",})";
  pos::setup_lane(app, host, "com.varnetica.pos");
  const auto s = status();
  EXPECT_EQ(s["settingsRefused"], true);
  EXPECT_TRUE(s["dbError"].is_null());
  const auto lines = messages(folder / "logs" / "varnetica-pos.log");
  const std::string refusal =
      "[ERROR] settings: lane.config.json in " + folder.string() +
      " is not valid JSON: line 1, column 27 has \"}\", which JSON does not allow there. Put back this lane's "
      "lane.config.json from the store's backup (the README lists its keys), then start the lane again.";
  const auto said = std::find(lines.begin(), lines.end(), refusal);
  ASSERT_NE(said, lines.end());
  EXPECT_NE(std::find(said, lines.end(), "[INFO] database ready"), lines.end());
}

// A lane made by an earlier release with texts longer than a first start now takes starts as it
// was made, and says once what a new lane could no longer be made with; a mode of another spelling
// still stops it.
TEST_F(SetupLane, ALaterStartRunsWithWhatTheLaneWasMadeWith) {
  {
    pos::Host first;
    pos::setup_lane(app, first, "com.varnetica.pos");
  }
  auto settings = pos::json::parse(read_text(folder / "lane.config.json"));
  settings["receiptPrefix"] = "KSI-L02";
  settings["storeName"] = "Kofi\u2028Mart";
  std::ofstream(folder / "lane.config.json", std::ios::trunc) << settings.dump();
  pos::setup_lane(app, host, "com.varnetica.pos");
  EXPECT_EQ(status()["settingsRefused"], false);
  const auto lines = messages(folder / "logs" / "varnetica-pos.log");
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "[WARN] lane.config.json: the lane runs with what it was made with, which a new lane's first start "
                       "would refuse: \"storeName\" holds \"Kofi\\u2028Mart\", where it needs a text of at most 40 "
                       "characters, without control characters; \"receiptPrefix\" holds \"KSI-L02\", where it needs a text "
                       "of at most 6 characters, without control characters. A text is cut or wrapped where it does not "
                       "fit, and an idle lock under a minute locks after one"),
            1);

  settings["mode"] = "LIVE";
  std::ofstream(folder / "lane.config.json", std::ios::trunc) << settings.dump();
  pos::Host again;
  pos::setup_lane(app, again, "com.varnetica.pos");
  EXPECT_EQ(pos::lane_status(pos::json::object(), again.state)["settingsRefused"], true);
}

// A link where the file goes that leads nowhere (a share not mounted yet) is not a missing file:
// the defaults would take the link's place, and a demo lane with the public PINs the store's.
TEST_F(SetupLane, AFirstStartOnALinkThatLeadsNowhereRefusesItAndLeavesTheLink) {
  std::filesystem::create_directories(folder);
  const auto file = folder / "lane.config.json";
  const std::string advice =
      ", so the lane does not read it. The store corrects its own lane.config.json: correct it with the lane stopped (or "
      "remove it to start a demo lane with the defaults), then start the lane again.";
  const struct {
    std::filesystem::path to;
    std::string is;
  } cases[] = {
      {root / "share" / "lane.config.json", "a link to " + (root / "share" / "lane.config.json").string() + ", which does not exist"},
      {"lane.config.json", "a link to " + file.string() + ", whose links go round in a loop"},
  };
  for (const auto& c : cases) {
    pos::Host start;
    std::filesystem::create_symlink(c.to, file);
    pos::setup_lane(app, start, "com.varnetica.pos");
    const auto s = pos::lane_status(pos::json::object(), start.state);
    EXPECT_EQ(s["dbError"], "lane.config.json in " + folder.string() + " is " + c.is + advice);
    EXPECT_EQ(s["settingsRefused"], true);
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(std::filesystem::read_symlink(file), c.to);
    for (const char* name : {"lane.db", "db.key.dpapi", "lane.creating"})
      EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    std::filesystem::remove(file);
  }
  EXPECT_FALSE(std::filesystem::exists(root / "share"));
}

// A first file that is a pipe held the start for ever after "data folder", and the stop with it.
TEST_F(SetupLane, AFirstStartOnAPipeEndsRefusingIt) {
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::mkfifo((folder / "lane.config.json").c_str(), 0600), 0);
  pos::setup_lane(app, host, "com.varnetica.pos");
  EXPECT_EQ(status()["dbError"], "lane.config.json in " + folder.string() +
                                     " is a named pipe (FIFO), not a file, so the lane does not read it. The store "
                                     "corrects its own lane.config.json: correct it with the lane stopped (or remove "
                                     "it to start a demo lane with the defaults), then start the lane again.");
  for (const char* name : {"lane.db", "db.key.dpapi", "lane.creating"})
    EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
}

// A setting the lane does not read is kept, and named at every start: "storeNmae" would
// otherwise give the lane the demo store's name without a word.
TEST_F(SetupLane, EachSettingTheLaneDoesNotReadIsNamedInAWarning) {
  std::filesystem::create_directories(folder);
  const std::string settings = R"({"storeNmae": "Kofi Mart", "hardware": {"printr": {"type": "none"}}})";
  std::ofstream(folder / "lane.config.json") << settings;
  for (int start = 0; start < 2; ++start) {
    pos::Host each;
    pos::setup_lane(app, each, "com.varnetica.pos");
    ASSERT_TRUE(pos::lane_status(pos::json::object(), each.state)["dbError"].is_null());
  }
  const auto lines = messages(folder / "logs" / "varnetica-pos.log");
  for (const char* key : {"storeNmae", "hardware.printr"})
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         std::string("[WARN] lane.config.json: ") + key + " is not a setting the lane reads"),
              2)
        << key;
  EXPECT_NE(read_text(folder / "lane.config.json").find(R"("storeNmae": "Kofi Mart")"), std::string::npos);
}

// A data folder that is a link to nothing: the warning and the database error name the link and
// where it leads, not only a missing file.
TEST_F(SetupLane, ADataFolderThatLinksToNothingIsNamedWithWhereItLeads) {
  std::filesystem::create_directories(folder.parent_path());
  std::filesystem::create_symlink(root / "gone", folder);
  pos::setup_lane(app, host, "com.varnetica.pos");
  const std::string why = "cannot create " + folder.string() + ": " + folder.string() + " is a link to " +
                          (root / "gone").string() + ", which does not exist (No such file or directory (os error 2))";
  EXPECT_EQ(status()["warnings"], pos::ordered_json::array({why}));
  EXPECT_EQ(status()["dbError"], why);
  const auto lines = messages(pos::log_file_path());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[ERROR] database: " + why), lines.end());
  EXPECT_FALSE(std::filesystem::exists(root / "gone")) << "nothing was made where it leads";
}

TEST_F(SetupLane, AKeyFileWithoutItsDatabaseRefusesAndWritesNoSettings) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "db.key.dpapi") << "this lane's key";
  pos::setup_lane(app, host, "com.varnetica.pos");
  EXPECT_NE(status()["dbError"].get<std::string>().find("lane.db, this lane's database, is missing from"),
            std::string::npos);
  for (const char* name : {"lane.config.json", "lane.db", "lane.creating"})
    EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
}

}  // namespace
