/*
 * Exercises the command dispatcher through invoke_command, which answers by callback rather than
 * by return. The call helper blocks on a promise until that callback fires, so each test reads a
 * plain CommandResult. The tests check the exact refusal texts for bad arguments, an unknown name
 * and a database that is not open yet. They also check the set of names is_command accepts, the
 * fields and key order of lane_status as database and start-up state are registered, and that a
 * thrown failure that is not a command error is answered exactly once.
 */
#include "lib/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "base/log.h"
#include "private_log.h"

namespace {

// Blocks until the callback has run, on whatever thread it runs. Capturing done by reference holds
// only because answer.get() waits for the callback before the promise leaves scope.
pos::CommandResult call(pos::Host& host, const std::string& name, pos::json args) {
  std::promise<pos::CommandResult> done;
  auto answer = done.get_future();
  pos::invoke_command(host, name, std::move(args), {}, [&](pos::CommandResult r) { done.set_value(std::move(r)); });
  return answer.get();
}

// One row per expected refusal. args is JSON text, parsed inside the test, so each row stays a
// constant.
struct ErrorCase {
  const char* name;
  const char* command;
  const char* args;
  const char* error;
};

class DispatchError : public testing::TestWithParam<ErrorCase> {};

// Each case starts from a fresh Host with nothing registered, which is why db_query reaches the
// "still starting" answer.
TEST_P(DispatchError, AnswersTheExactText) {
  pos::Host host;
  const auto r = call(host, GetParam().command, pos::json::parse(GetParam().args));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, GetParam().error);
}

// The last argument names each instance after its name field, so a failing row reads as
// Texts/DispatchError.missing_message. In level_checked_first, message is also missing, yet the
// answer names level: level is checked before message.
INSTANTIATE_TEST_SUITE_P(
    Texts, DispatchError,
    testing::Values(
        ErrorCase{"missing_message", "log_line", R"({"level":"INFO"})",
                  "invalid args `message` for command `log_line`: command log_line missing required key message"},
        ErrorCase{"level_checked_first", "log_line", R"({"level":5})",
                  "invalid args `level` for command `log_line`: invalid type: integer `5`, expected a string"},
        ErrorCase{"file_printer_needs_a_path", "hal_open_file", R"({})",
                  "invalid args `path` for command `hal_open_file`: command hal_open_file missing required key path"},
        ErrorCase{"case_sensitive_name", "LOG_LINE", R"({})", "Command LOG_LINE not found"},
        ErrorCase{"db_before_setup", "db_query", R"({"sql":"SELECT 1","params":[]})",
                  "the lane is still starting: the database is not open yet (db_query)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Besides the fifteen listed names, only hal_open_printer is tried as a negative, a name close to
// the hal_open_* family.
TEST(Dispatch, KnowsExactlyTheFifteenCommands) {
  for (const char* name : {"log_line", "lane_status", "lane_config", "lane_config_text", "lane_config_save", "lane_changes", "db_query",
                           "db_batch", "hal_list_serial_ports", "hal_open_serial", "hal_open_tcp", "hal_open_file", "hal_write",
                           "hal_close", "support_post"})
    EXPECT_TRUE(pos::is_command(name)) << name;
  EXPECT_FALSE(pos::is_command("hal_open_printer"));
}

// Comparing dump() strings checks key order as well as values: ordered_json keeps insertion order,
// and the expected keys are written in the order the answer must give them.
TEST(LaneStatus, BeforeSetupHasNoFolderAndNoWarnings) {
  pos::Host host;
  const auto r = call(host, "lane_status", pos::json::object());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.dump(), pos::ordered_json({{"dataDir", nullptr},
                                               {"dbError", nullptr},
                                               {"logFile", pos::log_file_path().string()},
                                               {"settingsRefused", false},
                                               {"version", "0.8.3"},
                                               {"warnings", pos::ordered_json::array()}})
                                .dump());
}

// While the customer display is being created the database state exists, the start-up state not yet.
TEST(LaneStatus, BetweenTheDatabaseAndTheStartUpStateHasNoFolderAndNoWarnings) {
  // Only the database state is registered, so dbError carries its open_error while dataDir stays
  // null and warnings stay empty.
  pos::Host host;
  auto db = std::make_shared<pos::db::DbState>();
  db->open_error = "open lane.db: denied";
  host.state.register_db(db);
  const auto r = call(host, "lane_status", pos::json::object());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.dump(), pos::ordered_json({{"dataDir", nullptr},
                                               {"dbError", "open lane.db: denied"},
                                               {"logFile", pos::log_file_path().string()},
                                               {"settingsRefused", false},
                                               {"version", "0.8.3"},
                                               {"warnings", pos::ordered_json::array()}})
                                .dump());
}

TEST(LaneStatus, ReportsTheRegisteredState) {
  pos::Host host;
  auto db = std::make_shared<pos::db::DbState>();
  db->open_error = "open lane.db: denied";
  host.state.register_db(db);
  auto startup = std::make_shared<pos::StartupState>();
  startup->data_dir = "/data/com.varnetica.pos";
  startup->warnings = {"cannot create /data/com.varnetica.pos: denied"};
  host.state.register_startup(startup);
  const auto r = call(host, "lane_status", pos::json::object());
  ASSERT_TRUE(r.ok);
  // Key order is checked by walking the answer's keys. Comparing the JSON values alone would not
  // catch a reordering.
  const std::vector<std::string> keys = {"dataDir", "dbError", "logFile", "settingsRefused", "version", "warnings"};
  std::vector<std::string> order;
  for (auto it = r.value.begin(); it != r.value.end(); ++it) order.push_back(it.key());
  EXPECT_EQ(order, keys);
  EXPECT_EQ(r.value["dataDir"], "/data/com.varnetica.pos");
  EXPECT_EQ(r.value["dbError"], "open lane.db: denied");
  EXPECT_EQ(r.value["warnings"].size(), 1u);
}

TEST(Dispatch, AFailureOtherThanACommandErrorIsAnsweredOnceWithItsText) {
  use_private_log();  // the failure is logged as a panic, not into the tests' shared folder
  std::atomic<int> answers{0};
  pos::CommandResult r;
  {
    pos::Host host;
    pos::CallContext ctx;
    // A plain runtime_error, not a CommandError, so this takes the path for other failures. The
    // expected answer is its what() text unchanged.
    ctx.open_channel = [](const pos::json&) -> pos::EventSink { throw std::runtime_error("channel table full"); };
    std::promise<pos::CommandResult> done;
    pos::invoke_command(host, "hal_open_tcp", {{"host", "127.0.0.1"}, {"port", 9}, {"onEvent", nullptr}}, ctx,
                        [&](pos::CommandResult answer) {
                          // Every call is counted, but only the first sets the promise. A second
                          // call would raise answers to 2 without throwing future_error.
                          if (answers++ == 0) done.set_value(std::move(answer));
                        });
    r = done.get_future().get();
  }  // the host's pool has finished every task here
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "channel table full");
  // Read after the host is destroyed, so an answer sent late from its pool would already have been
  // counted.
  EXPECT_EQ(answers, 1);
}

}  // namespace
