#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "lib/log.h"

// Tests run in parallel processes; each reads its own log, not the shared fallback file.
inline std::filesystem::path use_private_log() {
  std::string dir = (std::filesystem::temp_directory_path() / "pos-log-XXXXXX").string();
  if (!::mkdtemp(dir.data())) throw std::runtime_error("mkdtemp failed");
  pos::init_log_file(dir);
  return pos::log_file_path();
}
