#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/command.h"

struct sqlite3_stmt;

namespace pos::db {

// Binds value i to parameter i + 1. The cause text when the engine refuses a value or the
// count does not match (too many values report needed + 1).
std::optional<std::string> bind_params(sqlite3_stmt* stmt, const json& params);

// The keys of a statement's row objects: result columns in ascending byte order of their
// names; of two equal names the later column wins.
class RowShape {
 public:
  // Rebuilds the keys on first use and whenever the engine has recompiled the statement (a
  // schema change), the only times its column names can change.
  void refresh(sqlite3_stmt* stmt);
  const std::vector<std::pair<std::string, int>>& keys() const { return keys_; }
  // Each key as JSON text, led by the object's "{" or a "," and followed by ":".
  const std::vector<std::string>& key_texts() const { return key_texts_; }

  // The size of the statement's last answer text: reserved up front for the next one, so a
  // large answer is written without growing and copying its buffer again and again.
  size_t answer_bytes = 0;

 private:
  int compiled_ = -1;  // the statement's recompile count when the keys were built
  std::vector<std::pair<std::string, int>> keys_;
  std::vector<std::string> key_texts_;
};

}  // namespace pos::db
