#pragma once
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "compiled_statement.h"
#include "sql_values.h"

namespace pos::db {

// Compiles the one statement of a page's sql (empty for a text without one); the command's cause
// text on failure, with the SQL and offset when the engine can point at the fault. Text after
// the statement other than blanks and comments is refused.
std::variant<CompiledStatement, std::string> compile(sqlite3* db, std::string_view sql);

// db_query's compiled statements, keyed by their exact text, least recently used out first.
class StatementCache {
 public:
  static constexpr size_t kCapacity = 16;

  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  struct Cached {
    sqlite3_stmt* stmt;  // null for a text without a statement
    RowShape* shape;     // null with it
  };
  // The statement for sql, compiled on a miss; both stay owned by the cache.
  std::variant<Cached, std::string> acquire(sqlite3* db, std::string_view sql);
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    std::string sql;
    CompiledStatement stmt;
    RowShape shape;
  };
  std::list<Entry> entries_;  // most recently used first
};

}  // namespace pos::db
