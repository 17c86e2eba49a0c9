#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/log.h"

// Points the log at a new private folder and answers its file. Tests run in parallel processes,
// and one after another in one process: each reads only its own lines, never the shared
// fallback file nor a folder an earlier test removed. The folders go when the process ends.
inline std::filesystem::path use_private_log() {
  struct Folders {
    std::vector<std::filesystem::path> paths;
    ~Folders() {
      std::error_code ignored;
      for (const auto& path : paths) std::filesystem::remove_all(path, ignored);
    }
  };
  static Folders folders;
  std::string dir = (std::filesystem::temp_directory_path() / "pos-log-XXXXXX").string();
  if (!::mkdtemp(dir.data())) throw std::runtime_error("mkdtemp " + dir + " failed");
  folders.paths.emplace_back(dir);
  pos::init_log_file(dir);
  const auto file = std::filesystem::path(dir) / "logs" / "varnetica-pos.log";
  if (pos::log_file_path() != file) throw std::runtime_error("the log did not move to " + dir);
  return file;
}

inline std::vector<std::string> log_lines(const std::filesystem::path& file = pos::log_file_path()) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line without its time stamp: "[LEVEL] message".
inline std::string without_stamp(const std::string& line) { return line.size() > 20 ? line.substr(20) : line; }
