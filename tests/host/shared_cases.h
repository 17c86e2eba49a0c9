#pragma once
#include <fstream>
#include <sstream>
#include <string>

#include "base/command.h"

// A table of cases that the pages' tests run too, by its path in the source tree: the host and the
// pages judge alike only while both pass the same cases.
inline pos::json shared_cases(const std::string& path) {
  std::ifstream in(std::string(POS_SOURCE_DIR "/") + path);
  std::stringstream text;
  text << in.rdbuf();
  return pos::json::parse(text.str());
}
