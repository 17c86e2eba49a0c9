#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lane_db.h"
#include "page_rules.h"

struct sqlite3;

namespace pos::db {

class StatementCache;

// One SQLCipher connection and the statement cache of db_query, released together.
class Connection {
 public:
  explicit Connection(sqlite3* handle);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return handle_; }
  StatementCache& cache() { return *cache_; }
  PageRules& rules() { return rules_; }
  // The engine's message and primary result code for the last failed call.
  std::string error() const;
  int error_code() const;
  // Whether the last failure was the disk refusing more data: the engine's "database or disk is
  // full", or an I/O error whose system error was ENOSPC or EDQUOT (as creating the shared-memory
  // index of the write-ahead log on a full disk fails).
  bool out_of_space() const;
  // Finalizes the cached statements and closes; the engine's message when the close fails.
  std::optional<std::string> close();

 private:
  sqlite3* handle_;
  std::unique_ptr<StatementCache> cache_;
  PageRules rules_;
};

// Read-write, create, URI names, no engine mutex (the DbState lock serialises all use).
std::variant<ConnectionPtr, std::string> open_connection(const std::filesystem::path& file);

std::optional<std::string> set_busy_timeout(Connection& conn, int milliseconds);

// Installs the key through the engine's keying call, so the key never becomes SQL text.
std::optional<std::string> apply_db_key(Connection& conn, std::string_view keying_text);

// Runs one statement to its end, discarding rows.
std::optional<std::string> exec(Connection& conn, const char* sql);

// The first column of the first row, read as an integer or as text.
std::variant<int64_t, std::string> query_integer(Connection& conn, const char* sql);
struct Text {
  std::string value;
};
std::variant<Text, std::string> query_text(Connection& conn, const char* sql);

// Every statement of a script, split where the engine ends each one (trigger bodies hold ";").
std::optional<std::string> run_script(Connection& conn, std::string_view script);

bool in_transaction(const Connection& conn);

}  // namespace pos::db
