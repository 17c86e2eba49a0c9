#pragma once
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sql_values.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pos::db {

// Compiles the one statement of a page's sql (null for a text without one); the command's cause
// text on failure, with the SQL and offset when the engine can point at the fault. Text after
// the statement other than blanks and comments is refused.
std::optional<std::string> compile(sqlite3* db, std::string_view sql, sqlite3_stmt** out);

// db_query's compiled statements, keyed by their exact text, least recently used out first.
class StatementCache {
 public:
  static constexpr size_t kCapacity = 16;

  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { clear(); }

  struct Cached {
    sqlite3_stmt* stmt;  // null for a text without a statement
    RowShape* shape;     // null with it
  };
  // The statement for sql, compiled on a miss; both stay owned by the cache.
  std::variant<Cached, std::string> acquire(sqlite3* db, std::string_view sql);
  void clear();

 private:
  struct Entry {
    std::string sql;
    sqlite3_stmt* stmt;
    RowShape shape;
  };
  std::list<Entry> entries_;  // most recently used first
};

}  // namespace pos::db
