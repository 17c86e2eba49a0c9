#include "statement_cache.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include "page_rules.h"

namespace pos::db {

std::variant<CompiledStatement, std::string> compile(sqlite3* db, std::string_view sql) {
  if (auto why = refused_statement(sql)) return std::move(*why);
  const char* tail = nullptr;
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  CompiledStatement compiled(raw);
  if (rc == SQLITE_OK) {
    // A second statement would otherwise be dropped without a word, and a zero byte would
    // hide the rest of the text.
    const size_t used = tail ? static_cast<size_t>(tail - sql.data()) : sql.size();
    if (only_blanks_and_comments(sql.substr(used))) return compiled;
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
      return Cached{it->stmt.get(), &it->shape};
    }
  }
  auto compiled = compile(db, sql);
  if (auto* err = std::get_if<std::string>(&compiled)) return std::move(*err);
  auto& stmt = std::get<CompiledStatement>(compiled);
  // A text without a statement compiles to nothing; there is nothing to keep.
  if (!stmt) return Cached{nullptr, nullptr};
  if (entries_.size() == kCapacity) entries_.pop_back();
  entries_.push_front({std::string(sql), std::move(stmt), {}});
  return Cached{entries_.front().stmt.get(), &entries_.front().shape};
}

}  // namespace pos::db
