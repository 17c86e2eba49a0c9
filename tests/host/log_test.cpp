#include "base/log.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

struct StampCase {
  const char* name;
  int64_t seconds;
  const char* stamp;
};

class LogStamp : public testing::TestWithParam<StampCase> {};

TEST_P(LogStamp, FormatsUtc) { EXPECT_EQ(pos::format_log_time(GetParam().seconds), GetParam().stamp); }

INSTANTIATE_TEST_SUITE_P(
    Clocks, LogStamp,
    testing::Values(StampCase{"database_ready", 1769846709, "2026-01-31 08:05:09"},
                    StampCase{"last_second_of_2026", 1798761599, "2026-12-31 23:59:59"},
                    StampCase{"new_year_2027", 1798761600, "2027-01-01 00:00:00"},
                    StampCase{"leap_day_2028", 1835438400, "2028-02-29 12:00:00"},
                    StampCase{"epoch", 0, "1970-01-01 00:00:00"},
                    StampCase{"before_1970", -86400 * 400, "1970-01-01 00:00:00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogLine, KeepsMessageUnchangedAndEndsWithOneLineFeed) {
  EXPECT_EQ(pos::format_log_line(1769846709, "INFO", "database ready"),
            "2026-01-31 08:05:09 [INFO] database ready\n");
  EXPECT_EQ(pos::format_log_line(0, "PANIC", "a\nb"), "1970-01-01 00:00:00 [PANIC] a\nb\n");
  EXPECT_EQ(pos::format_log_line(0, "INFO", ""), "1970-01-01 00:00:00 [INFO] \n");
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A pipe where a log goes, in the shared temporary folder or in the data folder, holds no line
// (and no lane) until something reads it: the line goes on to the next log, or to none.
void a_log_that_is_a_pipe_blocks_nothing() {
  const auto tmp = std::filesystem::path(testing::TempDir()) / ("logpipe-" + std::to_string(::getpid()));
  std::filesystem::create_directories(tmp / "tmp");
  ::setenv("TMPDIR", (tmp / "tmp").c_str(), 1);
  const auto fallback = tmp / "tmp" / "varnetica-pos.log";
  ASSERT_EQ(::mkfifo(fallback.c_str(), 0600), 0);
  pos::write_log("INFO", "before the data folder is known");
  pos::prepare_signal_safe_log();
  pos::write_log_signal_safe("PANIC", "from a signal");
  std::filesystem::remove(fallback);

  pos::init_log_file(tmp / "data");
  const auto log = tmp / "data" / "logs" / "varnetica-pos.log";
  std::filesystem::remove(log);
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  pos::write_log("WARN", "ui: printer at 127.0.0.1:9100: disconnected");
  EXPECT_NE(read_file(fallback).find("[WARN] ui: printer at 127.0.0.1:9100: disconnected\n"), std::string::npos);
  std::filesystem::remove_all(tmp);
}

// The log path is set once per process and never unset, and other tests move it: the switch
// from the temporary folder is watched in a process of its own.
void starts_in_temp_folder_then_moves_to_data_folder() {
  const auto tmp = std::filesystem::path(testing::TempDir()) / ("logtest-" + std::to_string(::getpid()));
  std::filesystem::create_directories(tmp / "tmp");
  ::setenv("TMPDIR", (tmp / "tmp").c_str(), 1);

  EXPECT_EQ(pos::log_file_path(), tmp / "tmp" / "varnetica-pos.log");
  pos::write_log("INFO", "first line");
  EXPECT_NE(read_file(tmp / "tmp" / "varnetica-pos.log").find("[INFO] first line\n"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "tmp" / "varnetica-pos.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the shared-folder log is private";

  // A planted link in the shared folder is not followed.
  std::filesystem::remove(tmp / "tmp" / "varnetica-pos.log");
  std::ofstream(tmp / "victim") << "";
  std::filesystem::create_symlink(tmp / "victim", tmp / "tmp" / "varnetica-pos.log");
  pos::write_log("INFO", "must not land in the victim");
  EXPECT_EQ(read_file(tmp / "victim"), "");
  std::filesystem::remove(tmp / "tmp" / "varnetica-pos.log");

  // A logs folder that cannot be created leaves the log where it was.
  std::ofstream(tmp / "blocked") << "a file, not a folder";
  pos::init_log_file(tmp / "blocked");
  EXPECT_EQ(pos::log_file_path(), tmp / "tmp" / "varnetica-pos.log");
  // Nor does a log file that cannot be written (a read-only folder; here a folder in its place,
  // which keeps out root as well).
  std::filesystem::create_directories(tmp / "read-only" / "logs" / "varnetica-pos.log");
  pos::init_log_file(tmp / "read-only");
  EXPECT_EQ(pos::log_file_path(), tmp / "tmp" / "varnetica-pos.log");

  // Nor a logs folder that is a link: the lines would go wherever it leads.
  std::filesystem::create_directories(tmp / "elsewhere");
  std::filesystem::create_directories(tmp / "linked");
  std::filesystem::create_symlink(tmp / "elsewhere", tmp / "linked" / "logs");
  pos::init_log_file(tmp / "linked");
  EXPECT_EQ(pos::log_file_path(), tmp / "tmp" / "varnetica-pos.log");
  EXPECT_TRUE(std::filesystem::is_empty(tmp / "elsewhere"));

  pos::init_log_file(tmp / "data");
  EXPECT_EQ(pos::log_file_path(), tmp / "data" / "logs" / "varnetica-pos.log");
  pos::write_log("WARN", "second line");
  EXPECT_NE(read_file(tmp / "data" / "logs" / "varnetica-pos.log").find("[WARN] second line\n"), std::string::npos);

  // A deleted log file is created again by the next line.
  std::filesystem::remove(tmp / "data" / "logs" / "varnetica-pos.log");
  pos::write_log("INFO", "third line");
  EXPECT_NE(read_file(tmp / "data" / "logs" / "varnetica-pos.log").find("third line"), std::string::npos);

  // The logs folder or the log replaced by a link while the lane runs: the line is not written
  // through it, and the signal handler's writer follows no link either.
  std::filesystem::rename(tmp / "data" / "logs", tmp / "data" / "logs.old");
  std::filesystem::create_symlink(tmp / "elsewhere", tmp / "data" / "logs");
  pos::write_log("INFO", "must not land elsewhere");
  pos::prepare_signal_safe_log();
  pos::write_log_signal_safe("INFO", "nor from a signal");
  std::filesystem::remove(tmp / "data" / "logs");
  std::filesystem::rename(tmp / "data" / "logs.old", tmp / "data" / "logs");
  std::filesystem::remove(tmp / "data" / "logs" / "varnetica-pos.log");
  std::ofstream(tmp / "elsewhere" / "victim") << "";
  std::filesystem::create_symlink(tmp / "elsewhere" / "victim", tmp / "data" / "logs" / "varnetica-pos.log");
  pos::write_log("INFO", "nor through a linked log");
  EXPECT_EQ(read_file(tmp / "elsewhere" / "victim"), "");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp / "elsewhere"), std::filesystem::directory_iterator()), 1);
  std::filesystem::remove_all(tmp);
}

// A line that the data folder's log refuses lands in the temporary folder's log whole, and the
// next line that the data folder's log takes goes there again.
void a_refused_line_goes_to_the_fallback() {
  const auto tmp = std::filesystem::path(testing::TempDir()) / ("logrefused-" + std::to_string(::getpid()));
  std::filesystem::create_directories(tmp / "tmp");
  ::setenv("TMPDIR", (tmp / "tmp").c_str(), 1);
  const auto fallback = tmp / "tmp" / "varnetica-pos.log";
  const auto log = tmp / "data" / "logs" / "varnetica-pos.log";
  pos::init_log_file(tmp / "data");
  ASSERT_EQ(pos::log_file_path(), log);
  pos::write_log("INFO", std::string(4096, 'x'));

  // A full disk: the file size limit lets the first bytes of the line in and refuses the rest,
  // as a disk does when it fills in the middle of a write.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit full = saved;
  full.rlim_cur = std::filesystem::file_size(log) + 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  pos::write_log("ERROR", "ui: sale L01-20260131-000042 was not saved: database or disk is full");
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);

  // A log that can no longer be opened: here a folder in its place, which keeps out root as well.
  std::filesystem::rename(log, tmp / "data" / "logs" / "aside.log");
  std::filesystem::create_directory(log);
  pos::write_log("WARN", "ui: printer at 127.0.0.1:9100: disconnected");
  pos::prepare_signal_safe_log();
  pos::write_log_signal_safe("PANIC", "from a signal");
  std::filesystem::remove(log);
  std::filesystem::rename(tmp / "data" / "logs" / "aside.log", log);
  pos::write_log("INFO", "ui: printer at 127.0.0.1:9100: connected");

  const std::string kept = read_file(fallback);
  for (const char* line : {"[ERROR] ui: sale L01-20260131-000042 was not saved: database or disk is full\n",
                           "[WARN] ui: printer at 127.0.0.1:9100: disconnected\n", "[PANIC] from a signal\n"})
    EXPECT_NE(kept.find(line), std::string::npos) << line << " is missing from " << kept;
  const std::string written = read_file(log);
  EXPECT_EQ(written.find("was not saved"), std::string::npos) << "the refused line is not in the data folder's log whole";
  EXPECT_NE(written.find("[INFO] ui: printer at 127.0.0.1:9100: connected\n"), std::string::npos);
  EXPECT_EQ(kept.find(": connected"), std::string::npos) << "a line the data folder's log takes stays there";
  std::filesystem::remove_all(tmp);
}

// What the lane's standard error is, and whom the lane runs as.
struct StandardError {
  bool terminal = false;
  // A user who may not open the terminal again (sudo -u from an admin's terminal).
  std::optional<uid_t> lane_user = std::nullopt;
};

// Standard error that nobody reads (a pipe whose reader went off, a terminal that stopped
// reading) holds no line: the log file gets every one, standard error what it takes, and the
// description the lane inherited stays as whoever started the lane left it.
void stands_for_standard_error(int reader, int writer, StandardError how) {
  const auto tmp = std::filesystem::path(testing::TempDir()) / ("logstderr-" + std::to_string(::getpid()));
  ::setenv("TMPDIR", (tmp / "tmp").c_str(), 1);
  std::filesystem::create_directories(tmp / "tmp");
  ASSERT_EQ(::dup2(writer, STDERR_FILENO), STDERR_FILENO);
  if (how.lane_user) {
    for (const auto& dir : {tmp, tmp / "tmp"}) ASSERT_EQ(::chown(dir.c_str(), *how.lane_user, *how.lane_user), 0);
    // Root stays the saved user, to remove the folder at the end.
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setresgid(*how.lane_user, *how.lane_user, 0), 0);
    ASSERT_EQ(::setresuid(*how.lane_user, *how.lane_user, 0), 0);
  }
  const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
  pos::init_log_file(tmp / "data");
  const std::string filler(2000, 'x');
  for (int i = 0; i < 120; ++i) pos::write_log("INFO", "ui: line " + std::to_string(i) + " " + filler);
  pos::prepare_signal_safe_log();
  pos::write_log_signal_safe("PANIC", "from a signal");
  EXPECT_EQ(::fcntl(STDERR_FILENO, F_GETFL), flags);
  const std::string kept = read_file(tmp / "data" / "logs" / "varnetica-pos.log");
  for (const char* line : {"] ui: line 0 x", "] ui: line 119 x", "[PANIC] from a signal\n"})
    EXPECT_NE(kept.find(line), std::string::npos) << line;

  // Read at last: standard error says how many lines it missed, then goes on. A terminal hands
  // on what was written a moment later, so the lines are written until one is heard.
  const std::string end = how.terminal ? "\r\n" : "\n";
  std::string heard;
  char buf[65536];
  bool again = false;
  for (int tries = 0; tries < 50 && !again; ++tries) {
    pos::write_log("INFO", "read again");
    pollfd p{reader, POLLIN, 0};
    while (!again && ::poll(&p, 1, 1000) == 1) {
      const ssize_t n = ::read(reader, buf, sizeof buf);
      if (n <= 0) break;
      heard.append(buf, static_cast<size_t>(n));
      again = heard.ends_with("[INFO] read again" + end);
    }
  }
  EXPECT_TRUE(again);
  const auto note = heard.find("[WARN] standard error could not take ");
  ASSERT_NE(note, std::string::npos);
  EXPECT_NE(heard.find(" lines of the log, which the log file holds" + end, note), std::string::npos);
  EXPECT_EQ(heard.find("[INFO] ui: line 119 "), std::string::npos) << "the last lines went to the file only";
  if (how.lane_user) {
    ASSERT_EQ(::setresuid(0, 0, 0), 0);
  }
  std::filesystem::remove_all(tmp);
}

void a_pipe_nobody_reads_holds_no_line() {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  stands_for_standard_error(fds[0], fds[1], {});
}

void a_terminal_that_stopped_reading_holds_no_line() {
  int controller = -1, terminal = -1;
  ASSERT_EQ(::openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  stands_for_standard_error(controller, terminal, {.terminal = true});
}

// The terminal is root's, so the lane cannot open a description of its own that does not block.
void a_terminal_of_another_user_that_stopped_reading_holds_no_line() {
  int controller = -1, terminal = -1;
  ASSERT_EQ(::openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  stands_for_standard_error(controller, terminal, {.terminal = true, .lane_user = 54321});
}

// The log path is set once per process and never unset: each of these runs in a process of its
// own. "threadsafe" starts the process afresh rather than forking this one, whose log has moved.
void in_a_process_of_its_own(void (*body)()) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::exit(testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(LogFile, StartsInTempFolderThenMovesToDataFolder) { in_a_process_of_its_own(starts_in_temp_folder_then_moves_to_data_folder); }

TEST(LogFile, ALineTheDataFoldersLogRefusesGoesToTheFallback) { in_a_process_of_its_own(a_refused_line_goes_to_the_fallback); }

TEST(LogFile, ALogThatIsAPipeBlocksNothing) { in_a_process_of_its_own(a_log_that_is_a_pipe_blocks_nothing); }

TEST(LogStandardError, APipeNobodyReadsHoldsNoLine) { in_a_process_of_its_own(a_pipe_nobody_reads_holds_no_line); }

TEST(LogStandardError, ATerminalThatStoppedReadingHoldsNoLine) {
  in_a_process_of_its_own(a_terminal_that_stopped_reading_holds_no_line);
}

TEST(LogStandardError, ATerminalOfAnotherUserThatStoppedReadingHoldsNoLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the lane as another user on root's terminal";
  in_a_process_of_its_own(a_terminal_of_another_user_that_stopped_reading_holds_no_line);
}

}  // namespace
