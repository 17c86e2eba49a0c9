/*
 * Owns one SQLite connection together with its statement cache, and offers small helpers that
 * prepare, step and turn a failure into the engine's message, returned in a variant or optional
 * rather than thrown. exec runs a statement to its end, query_integer and query_text read the
 * first column of the first row through first_row, and run_script hands a whole script to
 * sqlite3_exec. Both the destructor and close() clear the cache before closing, because statements
 * still open keep the handle from closing.
 */
#include "connection.h"

#include <sqlite3.h>

#include <cerrno>

#include "compiled_statement.h"
#include "statement_cache.h"

namespace pos::db {
namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);

// Prepares the statement and steps it to its first row (or its end).
std::variant<CompiledStatement, std::string> first_row(Connection& conn, const char* sql) {
  auto prepared = prepare(conn.handle(), sql);
  if (auto* err = std::get_if<std::string>(&prepared)) return std::move(*err);
  auto stmt = std::move(std::get<CompiledStatement>(prepared));
  const int rc = sqlite3_step(stmt.get());
  // A step error is reported before DONE is told apart from ROW.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return conn.error();
  // A query with no rows counts as a failure, so callers never read a column of a finished
  // statement.
  if (rc == SQLITE_DONE) return std::string("the statement returned no rows");
  // The statement is returned still on its row, so the caller reads column 0 from it.
  return stmt;
}

}  // namespace

Connection::Connection(sqlite3* handle) : handle_(handle), cache_(std::make_unique<StatementCache>()) {}

Connection::~Connection() {
  // close_v2 on a handle with unfinalized statements only defers the close, so the cached ones go
  // first.
  cache_->clear();
  sqlite3_close_v2(handle_);
}

std::string Connection::error() const { return sqlite3_errmsg(handle_); }

// The mask keeps the primary code: SQLITE_IOERR_WRITE (778) becomes SQLITE_IOERR (10).
int Connection::error_code() const { return sqlite3_errcode(handle_) & 0xff; }

bool Connection::out_of_space() const {
  const int code = error_code();
  if (code == SQLITE_FULL) return true;
  const int err = sqlite3_system_errno(handle_);
  return (code == SQLITE_IOERR || code == SQLITE_CANTOPEN) && (err == ENOSPC || err == EDQUOT);
}

std::optional<std::string> Connection::close() {
  cache_->clear();
  // On failure the handle is kept, so the destructor's close_v2 still releases it.
  if (sqlite3_close(handle_) != SQLITE_OK) return error();
  // With the handle null, the destructor's close_v2 does nothing.
  handle_ = nullptr;
  return std::nullopt;
}

void ConnectionDeleter::operator()(Connection* c) const { delete c; }

std::variant<ConnectionPtr, std::string> open_connection(const std::filesystem::path& file) {
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &handle, kOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    // The handle is null only when the engine could not allocate one; otherwise it carries the
    // message and must still be closed.
    std::string text = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    sqlite3_close_v2(handle);
    return text;
  }
  return ConnectionPtr(new Connection(handle));
}

std::optional<std::string> set_busy_timeout(Connection& conn, int milliseconds) {
  if (sqlite3_busy_timeout(conn.handle(), milliseconds) != SQLITE_OK) return conn.error();
  return std::nullopt;
}

std::optional<std::string> apply_db_key(Connection& conn, std::string_view keying_text) {
  if (sqlite3_key_v2(conn.handle(), "main", keying_text.data(), static_cast<int>(keying_text.size())) != SQLITE_OK)
    return conn.error();
  return std::nullopt;
}

std::optional<std::string> exec(Connection& conn, const char* sql) {
  auto prepared = prepare(conn.handle(), sql);
  if (auto* err = std::get_if<std::string>(&prepared)) return std::move(*err);
  const auto& stmt = std::get<CompiledStatement>(prepared);
  int rc;
  // Rows are stepped past and dropped.
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return conn.error();
  return std::nullopt;
}

std::variant<int64_t, std::string> query_integer(Connection& conn, const char* sql) {
  auto row = first_row(conn, sql);
  if (auto* err = std::get_if<std::string>(&row)) return std::move(*err);
  return static_cast<int64_t>(sqlite3_column_int64(std::get<CompiledStatement>(row).get(), 0));
}

std::variant<Text, std::string> query_text(Connection& conn, const char* sql) {
  auto row = first_row(conn, sql);
  if (auto* err = std::get_if<std::string>(&row)) return std::move(*err);
  const auto* text = sqlite3_column_text(std::get<CompiledStatement>(row).get(), 0);
  // A NULL value reads as empty text.
  return Text{text ? reinterpret_cast<const char*>(text) : ""};
}

std::optional<std::string> run_script(Connection& conn, std::string_view script) {
  const std::string text(script);
  char* message = nullptr;
  // sqlite3_exec stops at the first failing statement; the ones before it stay applied unless a
  // transaction is open.
  if (sqlite3_exec(conn.handle(), text.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return std::nullopt;
  // The engine allocates the message, so it is freed with sqlite3_free once copied.
  std::string error = message ? message : conn.error();
  sqlite3_free(message);
  return error;
}

// Autocommit is off exactly while a transaction is open.
bool in_transaction(const Connection& conn) { return sqlite3_get_autocommit(conn.handle()) == 0; }

}  // namespace pos::db
