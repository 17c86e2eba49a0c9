#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace pos::db {

// The one owner of a compiled statement: finalised when it goes, whichever way the code leaves.
// Empty for a text that holds no statement.
class CompiledStatement {
 public:
  CompiledStatement() = default;
  explicit CompiledStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~CompiledStatement();
  CompiledStatement(CompiledStatement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  CompiledStatement& operator=(CompiledStatement&& other) noexcept;
  CompiledStatement(const CompiledStatement&) = delete;
  CompiledStatement& operator=(const CompiledStatement&) = delete;

  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Compiles the host's own SQL (the first statement of sql); the engine's text when it fails.
std::variant<CompiledStatement, std::string> prepare(sqlite3* db, std::string_view sql);

}  // namespace pos::db
