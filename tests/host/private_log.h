#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/log.h"

// Tests run in parallel processes; each reads its own log, not the shared fallback file. The
// log path is set once per process, so one folder serves the process and goes when it ends.
inline std::filesystem::path use_private_log() {
  struct Folder {
    std::filesystem::path path;
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static Folder folder;
  if (folder.path.empty()) {
    std::string dir = (std::filesystem::temp_directory_path() / "pos-log-XXXXXX").string();
    if (!::mkdtemp(dir.data())) throw std::runtime_error("mkdtemp failed");
    folder.path = dir;
    pos::init_log_file(dir);
  }
  return pos::log_file_path();
}

inline std::vector<std::string> log_lines(const std::filesystem::path& file = pos::log_file_path()) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line without its time stamp: "[LEVEL] message".
inline std::string without_stamp(const std::string& line) { return line.size() > 20 ? line.substr(20) : line; }
