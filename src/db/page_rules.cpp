#include "page_rules.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <array>
#include <cctype>
#include <cstring>

#include "base/panic.h"

namespace pos::db {
namespace {

// The time check runs every this many engine instructions: cheap, and well under a millisecond.
constexpr int kProgressInstructions = 1000;

constexpr std::string_view kRefused = "not allowed in the lane's SQL: ";

// Functions that reach outside the lane's tables: files, other databases, loadable code.
constexpr std::array<std::string_view, 4> kRefusedFunctions = {"load_extension", "sqlcipher_export", "fts3_tokenizer",
                                                               "readfile"};

bool refused_function(const char* name) {
  if (!name) return false;
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.starts_with("sqlcipher")) return true;
  for (auto f : kRefusedFunctions)
    if (lower == f) return true;
  return false;
}

bool names_lane_schema(const char* db) { return !db || std::strcmp(db, "main") == 0 || std::strcmp(db, "temp") == 0; }

// The schema is the lane's: made by its migrations and checked at every start. A page that could
// drop a guard trigger or a table would silently undo what the schema protects.
std::optional<std::string_view> schema_change(int action) {
  switch (action) {
    case SQLITE_CREATE_INDEX: return "CREATE INDEX";
    case SQLITE_CREATE_TABLE: return "CREATE TABLE";
    case SQLITE_CREATE_TEMP_INDEX: return "CREATE TEMP INDEX";
    case SQLITE_CREATE_TEMP_TABLE: return "CREATE TEMP TABLE";
    case SQLITE_CREATE_TEMP_TRIGGER: return "CREATE TEMP TRIGGER";
    case SQLITE_CREATE_TEMP_VIEW: return "CREATE TEMP VIEW";
    case SQLITE_CREATE_TRIGGER: return "CREATE TRIGGER";
    case SQLITE_CREATE_VIEW: return "CREATE VIEW";
    case SQLITE_CREATE_VTABLE: return "CREATE VIRTUAL TABLE";
    case SQLITE_DROP_INDEX: return "DROP INDEX";
    case SQLITE_DROP_TABLE: return "DROP TABLE";
    case SQLITE_DROP_TEMP_INDEX: return "DROP TEMP INDEX";
    case SQLITE_DROP_TEMP_TABLE: return "DROP TEMP TABLE";
    case SQLITE_DROP_TEMP_TRIGGER: return "DROP TEMP TRIGGER";
    case SQLITE_DROP_TEMP_VIEW: return "DROP TEMP VIEW";
    case SQLITE_DROP_TRIGGER: return "DROP TRIGGER";
    case SQLITE_DROP_VIEW: return "DROP VIEW";
    case SQLITE_DROP_VTABLE: return "DROP VIRTUAL TABLE";
    case SQLITE_ALTER_TABLE: return "ALTER TABLE";
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> PageRules::install(sqlite3* db) {
  // The engine's own hardening: no schema edits through PRAGMA writable_schema, no journal
  // switched off, no writes to the full-text index's shadow tables, no loadable code.
  const std::array<int, 3> off = {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, SQLITE_DBCONFIG_TRUSTED_SCHEMA,
                                  SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER};
  for (int setting : off)
    if (sqlite3_db_config(db, setting, 0, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  if (sqlite3_set_authorizer(db, authorize, this) != SQLITE_OK) return sqlite3_errmsg(db);
  sqlite3_progress_handler(db, kProgressInstructions, progress, this);
  return std::nullopt;
}

void PageRules::start(Clock::duration limit) {
  limit_ = limit;
  deadline_ = Clock::now() + limit;
  timed_out_ = false;
  refused_.clear();
}

std::string PageRules::explain(std::string engine_text) const {
  if (!refused_.empty()) return refused_;
  if (timed_out_)
    return fmt::format("the statement ran longer than {} seconds and was stopped",
                       std::chrono::duration_cast<std::chrono::seconds>(limit_).count());
  return engine_text;
}

std::optional<std::string> PageRules::refusal(int action, const char* a, const char* b, const char* db) const {
  if (auto change = schema_change(action)) {
    // ALTER TABLE names the schema first and the table second; the others name the object first.
    const char* object = action == SQLITE_ALTER_TABLE ? b : a;
    return object ? fmt::format("{} {}", *change, object) : std::string(*change);
  }
  switch (action) {
    case SQLITE_PRAGMA:
      // Full-text searches read the data version themselves; reading it changes nothing.
      if (a && std::strcmp(a, "data_version") == 0 && !b) return std::nullopt;
      return fmt::format("PRAGMA {}", a ? a : "");
    case SQLITE_ATTACH: return std::string("ATTACH");
    case SQLITE_DETACH: return std::string("DETACH");
    case SQLITE_TRANSACTION: return std::string(a ? a : "a transaction statement");
    case SQLITE_SAVEPOINT: return std::string("SAVEPOINT");
    case SQLITE_FUNCTION:
      if (refused_function(b)) return fmt::format("the function {}", b);
      return std::nullopt;
    default:
      if (!names_lane_schema(db)) return fmt::format("the database {}", db);
      return std::nullopt;
  }
}

// Called by the engine: a failure to build the refusal text refuses the statement.
int PageRules::authorize(void* self, int action, const char* a, const char* b, const char* db, const char*) {
  auto* rules = static_cast<PageRules*>(self);
  if (!rules->active_) return SQLITE_OK;
  return guard_c_callback(SQLITE_DENY, [&] {
    auto why = rules->refusal(action, a, b, db);
    if (!why) return SQLITE_OK;
    rules->refused_ = std::string(kRefused) + *why;
    return SQLITE_DENY;
  });
}

int PageRules::progress(void* self) {
  auto* rules = static_cast<PageRules*>(self);
  if (!rules->active_ || Clock::now() < rules->deadline_) return 0;
  rules->timed_out_ = true;
  return 1;
}

namespace {

// Where the first thing that is not a blank, a comment or a semicolon starts.
size_t skip_blanks_and_comments(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ';') {
      ++i;
    } else if (text.substr(i, 2) == "--") {
      const auto end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else if (text.substr(i, 2) == "/*") {
      const auto end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else {
      return i;
    }
  }
  return i;
}

}  // namespace

bool only_blanks_and_comments(std::string_view rest) { return skip_blanks_and_comments(rest) == rest.size(); }

std::optional<std::string> refused_statement(std::string_view sql) {
  constexpr std::string_view kVacuum = "vacuum";
  const auto word = sql.substr(skip_blanks_and_comments(sql), kVacuum.size() + 1);
  if (word.size() < kVacuum.size()) return std::nullopt;
  for (size_t i = 0; i < kVacuum.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(word[i])) != kVacuum[i]) return std::nullopt;
  if (word.size() > kVacuum.size() && (std::isalnum(static_cast<unsigned char>(word.back())) || word.back() == '_'))
    return std::nullopt;
  return std::string(kRefused) + "VACUUM";
}

}  // namespace pos::db
