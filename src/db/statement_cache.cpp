#include "statement_cache.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include "page_rules.h"

namespace pos::db {

std::optional<std::string> compile(sqlite3* db, std::string_view sql, sqlite3_stmt** out) {
  *out = nullptr;
  if (auto why = refused_statement(sql)) return why;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), out, &tail);
  if (rc == SQLITE_OK) {
    // A second statement would otherwise be dropped without a word, and a zero byte would
    // hide the rest of the text.
    const size_t used = tail ? static_cast<size_t>(tail - sql.data()) : sql.size();
    if (only_blanks_and_comments(sql.substr(used))) return std::nullopt;
    sqlite3_finalize(*out);
    *out = nullptr;
    return fmt::format("only one statement per SQL text; another begins at offset {}", used);
  }
  const int offset = sqlite3_error_offset(db);
  if (rc == SQLITE_ERROR && offset >= 0) return fmt::format("{} in {} at offset {}", sqlite3_errmsg(db), sql, offset);
  return std::string(sqlite3_errmsg(db));
}

std::variant<StatementCache::Cached, std::string> StatementCache::acquire(sqlite3* db, std::string_view sql) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->sql == sql) {
      entries_.splice(entries_.begin(), entries_, it);
      return Cached{it->stmt, &it->shape};
    }
  }
  sqlite3_stmt* stmt = nullptr;
  if (auto err = compile(db, sql, &stmt)) return std::move(*err);
  // A text without a statement compiles to nothing; there is nothing to keep.
  if (!stmt) return Cached{nullptr, nullptr};
  if (entries_.size() == kCapacity) {
    sqlite3_finalize(entries_.back().stmt);
    entries_.pop_back();
  }
  entries_.push_front({std::string(sql), stmt, {}});
  return Cached{stmt, &entries_.front().shape};
}

void StatementCache::clear() {
  for (auto& e : entries_) sqlite3_finalize(e.stmt);
  entries_.clear();
}

}  // namespace pos::db
