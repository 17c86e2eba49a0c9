/*
 * Ties sqlite3_finalize to the lifetime and move assignment of one statement handle, and compiles
 * SQL into it or returns the engine's message.
 */
#include "compiled_statement.h"

#include <sqlite3.h>

namespace pos::db {

CompiledStatement::~CompiledStatement() { sqlite3_finalize(stmt_); }

CompiledStatement& CompiledStatement::operator=(CompiledStatement&& other) noexcept {
  if (this != &other) {
    // The statement being replaced is finalized first so it is not leaked; finalizing a null
    // handle does nothing.
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

std::variant<CompiledStatement, std::string> prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return std::string(sqlite3_errmsg(db));
  }
  // Text that holds no statement succeeds with a null handle, which gives an empty
  // CompiledStatement.
  return CompiledStatement(raw);
}

}  // namespace pos::db
