#include "lib/lane_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/log.h"
#include "private_log.h"

namespace {

std::string last_line_after(const std::string& marker_free_call_text) {
  std::ifstream in(pos::log_file_path());
  std::string line, last;
  while (std::getline(in, line))
    if (line.find(marker_free_call_text) != std::string::npos) last = line;
  return last;
}

std::string message_of(const std::string& line) { return line.substr(line.find("] ") + 2); }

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

INSTANTIATE_TEST_SUITE_P(Levels, LogLineLevel,
                         testing::Values(LevelCase{"info", "INFO", "INFO"}, LevelCase{"warn", "WARN", "WARN"},
                                         LevelCase{"error", "ERROR", "ERROR"},
                                         LevelCase{"lower_case", "warn", "INFO"},
                                         LevelCase{"padded", " ERROR", "INFO"}, LevelCase{"fatal", "FATAL", "INFO"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogLine, CutsAtFourThousandCharactersNotBytes) {
  use_private_log();
  const std::string tag = "cut-" + std::to_string(::getpid()) + ":";
  std::string ascii = tag + std::string(5000 - tag.size(), 'x');
  pos::log_line({{"level", "INFO"}, {"message", ascii}});
  EXPECT_EQ(message_of(last_line_after(tag)), "ui: " + ascii.substr(0, 4000));

  std::string accents = "acc-" + std::to_string(::getpid()) + ":";
  const size_t ascii_prefix = accents.size();
  for (size_t i = ascii_prefix; i < 4000; ++i) accents += "\xC3\xA9";  // é, two bytes each
  pos::log_line({{"level", "INFO"}, {"message", accents}});
  const std::string line = last_line_after(accents.substr(0, ascii_prefix));
  EXPECT_EQ(message_of(line), "ui: " + accents) << "all 4,000 characters are kept";
}

TEST(LogLine, APageCannotForgeALineOfItsOwn) {
  use_private_log();
  const std::string tag = "forge-" + std::to_string(::getpid());
  pos::log_line({{"level", "INFO"}, {"message", tag + "\n2026-01-01 00:00:00 [ERROR] forged\r\nend"}});
  const auto lines = log_lines();
  EXPECT_EQ(message_of(last_line_after(tag)), "ui: " + tag + "\\n2026-01-01 00:00:00 [ERROR] forged\\r\\nend");
  for (const auto& line : lines) EXPECT_FALSE(line.starts_with("2026-01-01 00:00:00 [ERROR] forged")) << line;
}

TEST(LogLine, TheLogIsTheUsersAlone) {
  ::umask(022);
  const auto file = use_private_log();
  pos::log_line({{"level", "INFO"}, {"message", "mode"}});
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
