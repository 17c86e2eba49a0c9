#pragma once
// Tests run side by side and share one TMPDIR: a test that reads the log back gives its
// process a temporary folder of its own first, so other tests' lines cannot pass for its own.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/log.h"

namespace logtest {

inline std::filesystem::path use_private_tmpdir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp ? tmp : "/tmp") + "/private-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern.data());
  setenv("TMPDIR", dir.c_str(), 1);
  return dir;
}

inline std::vector<std::string> log_lines(const std::filesystem::path& file = pos::log_file_path()) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line without its time stamp: "[LEVEL] message".
inline std::string without_stamp(const std::string& line) { return line.size() > 20 ? line.substr(20) : line; }

}  // namespace logtest
