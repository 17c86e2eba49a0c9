/*
 * Checks how pos::log_line turns a page's level and message into one line of the log file. Each
 * test points the log at a private folder, writes a message carrying a marker made unique by the
 * process id, then reads back the last line holding that marker. The tests check that only exact
 * level names pass, that a prefix "ui: " is added, that a message is cut at 4,000 characters, that
 * control characters are escaped, and that the log is private to its owner.
 */
#include "lib/lane_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "private_log.h"

namespace {

// Reads the whole file and keeps the last match, so a marker written twice yields the newest line;
// answers an empty string when no line holds it.
std::string last_line_after(const std::string& marker_free_call_text) {
  std::ifstream in(pos::log_file_path());
  std::string line, last;
  while (std::getline(in, line))
    if (line.find(marker_free_call_text) != std::string::npos) last = line;
  return last;
}

// Cuts just past the first "] ", dropping the stamp and "[LEVEL]": "2026-01-31 08:05:09 [INFO] ui:
// x" gives "ui: x".
std::string message_of(const std::string& line) { return line.substr(line.find("] ") + 2); }

// name names the instance, level is what the page sends, and written is the level expected inside
// the brackets.
struct LevelCase {
  const char* name;
  const char* level;
  const char* written;
};

class LogLineLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(LogLineLevel, OnlyExactLevelsPass) {
  use_private_log();
  const std::string marker = std::string("level-") + GetParam().name + "-" + std::to_string(::getpid());
  pos::log_line({{"level", GetParam().level}, {"message", marker}});
  const std::string line = last_line_after(marker);
  EXPECT_NE(line.find(std::string("[") + GetParam().written + "] ui: " + marker), std::string::npos) << line;
}

// Lower case ("warn"), padding (" ERROR") and an unknown level ("FATAL") are all written as INFO.
INSTANTIATE_TEST_SUITE_P(Levels, LogLineLevel,
                         testing::Values(LevelCase{"info", "INFO", "INFO"}, LevelCase{"warn", "WARN", "WARN"},
                                         LevelCase{"error", "ERROR", "ERROR"},
                                         LevelCase{"lower_case", "warn", "INFO"},
                                         LevelCase{"padded", " ERROR", "INFO"}, LevelCase{"fatal", "FATAL", "INFO"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogLine, CutsAtFourThousandCharactersNotBytes) {
  use_private_log();
  const std::string tag = "cut-" + std::to_string(::getpid()) + ":";
  // 5,000 ASCII characters, of which the first 4,000 are expected back.
  std::string ascii = tag + std::string(5000 - tag.size(), 'x');
  pos::log_line({{"level", "INFO"}, {"message", ascii}});
  EXPECT_EQ(message_of(last_line_after(tag)), "ui: " + ascii.substr(0, 4000));

  std::string accents = "acc-" + std::to_string(::getpid()) + ":";
  const size_t ascii_prefix = accents.size();
  // Just under 4,000 characters but almost twice as many bytes: with a 10-character prefix, 10 +
  // 3,990 × 2 = 7,990 bytes. The whole message must survive, so the limit counts characters.
  for (size_t i = ascii_prefix; i < 4000; ++i) accents += "\xC3\xA9";  // é, two bytes each
  pos::log_line({{"level", "INFO"}, {"message", accents}});
  const std::string line = last_line_after(accents.substr(0, ascii_prefix));
  EXPECT_EQ(message_of(line), "ui: " + accents) << "all 4,000 characters are kept";
}

TEST(LogLine, APageCannotForgeALineOfItsOwn) {
  use_private_log();
  const std::string tag = "forge-" + std::to_string(::getpid());
  // The line breaks must come out as the two-character escapes \n and \r, so the forged stamp
  // never starts a line of its own.
  pos::log_line({{"level", "INFO"}, {"message", tag + "\n2026-01-01 00:00:00 [ERROR] forged\r\nend"}});
  const auto lines = log_lines();
  EXPECT_EQ(message_of(last_line_after(tag)), "ui: " + tag + "\\n2026-01-01 00:00:00 [ERROR] forged\\r\\nend");
  for (const auto& line : lines) EXPECT_FALSE(line.starts_with("2026-01-01 00:00:00 [ERROR] forged")) << line;
}

struct ControlCase {
  const char* name;
  std::string sent;
  std::string written;
};

class LogLineControl : public testing::TestWithParam<ControlCase> {};

// Whatever a page sends, the line holds no byte that a terminal acts on and stays valid UTF-8.
TEST_P(LogLineControl, IsWrittenEscaped) {
  use_private_log();
  // The trailing colon keeps one case's tag from being a prefix of another's.
  const std::string tag = std::string("ctl-") + GetParam().name + "-" + std::to_string(::getpid()) + ":";
  pos::log_line({{"level", "INFO"}, {"message", tag + GetParam().sent}});
  EXPECT_EQ(message_of(last_line_after(tag)), "ui: " + tag + GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, LogLineControl,
    testing::Values(ControlCase{"escape_recolours", "\x1b[31mred\x1b[0m", "\\u001b[31mred\\u001b[0m"},
                    ControlCase{"cursor_up_and_erase", "a\x1b[1A\x1b[2Kb", "a\\u001b[1A\\u001b[2Kb"},
                    ControlCase{"line_breaks_and_tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
                    ControlCase{"nul_bell_backspace_del", std::string("a\0b\x07\x08\x7f", 6), "a\\u0000b\\u0007\\u0008\\u007f"},
                    ControlCase{"c1_csi_and_next_line", "a\xc2\x9b" "2Jb\xc2\x85" "c", "a\\u009b2Jb\\u0085c"},
                    ControlCase{"line_and_paragraph_separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"},
                    ControlCase{"direction_controls", "a\u202eb\u2066c", "a\\u202eb\\u2066c"},
                    ControlCase{"printable_text_kept", "Kofi's \"receipt\" \\ GH\u20b5 1.00 \u00e9 \U0001F4E3",
                                "Kofi's \"receipt\" \\ GH\u20b5 1.00 \u00e9 \U0001F4E3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Host texts can carry bytes from outside (a device's error, a path) that are not UTF-8.
TEST(WriteLog, BytesOutsideUtf8AreWrittenAsHex) {
  // A byte that is not part of valid UTF-8 becomes \xNN, including the lone lead byte \xc3 at the
  // end.
  EXPECT_EQ(pos::escape_control_characters("port \x9b" "2J \xff\xc3 end"), "port \\x9b2J \\xff\\xc3 end");
}

TEST(LogLine, TheLogIsTheUsersAlone) {
  // A umask of 022 would leave new files readable by others, so the expected modes of 0600 for the
  // file and 0700 for its folder must come from the log code itself; the old umask is restored
  // before the checks.
  const mode_t before = ::umask(022);
  const auto file = use_private_log();
  pos::log_line({{"level", "INFO"}, {"message", "mode"}});
  ::umask(before);
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
