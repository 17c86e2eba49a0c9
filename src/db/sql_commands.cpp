#include "sql_commands.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <unordered_map>

#include "compiled_statement.h"
#include "connection.h"
#include "integrity_check.h"
#include "json_rows.h"
#include "base/args.h"
#include "base/log.h"
#include "result_budget.h"
#include "sql_values.h"
#include "statement_cache.h"
#include "transaction.h"

namespace pos::db {
namespace {

// A page statement runs checked by the connection's rules for as long as this lives.
struct PageStatement {
  PageRules& rules;
  explicit PageStatement(PageRules& r) : rules(r) { rules.enter(); }
  ~PageStatement() { rules.leave(); }
  PageStatement(const PageStatement&) = delete;
  PageStatement& operator=(const PageStatement&) = delete;
};

// Holds the lock for the whole command. Whatever way the body leaves, it leaves the connection as
// it found it: statements reset or finalised, a batch's transaction rolled back.
template <typename Body>
auto with_connection(DbState& db, Body&& body) {
  std::lock_guard guard(db.lock);
  if (db.damaged) throw CommandError(db.damage);
  if (!db.conn) throw CommandError("database not available: " + db.open_error.value_or(""));
  return body(*db.conn);
}

// The error of a call the engine failed, read before anything else runs on the connection. A
// damaged file is remembered: the engine would answer every later statement with "out of memory".
CommandError engine_failure(DbState& db, Connection& conn, std::string text) {
  if (!is_damage_code(sqlite3_extended_errcode(conn.handle()))) return CommandError(text);
  db.damage = damaged_database_text(conn.error());
  db.damaged = true;
  write_log("ERROR", "database: " + db.damage);
  return CommandError(db.damage);
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(kSpace);
  // Empty, but still pointing into the text: the engine refuses a null SQL pointer.
  if (first == std::string_view::npos) return s.substr(s.size());
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// Returns a cached statement to the cache clean, whatever way the command leaves.
struct ResetOnExit {
  sqlite3_stmt* stmt;
  ~ResetOnExit() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

// A batch repeats a few texts many times (one INSERT per row): each text is compiled once per
// batch and reset between its uses. Nothing outlives the batch.
using BatchCompiled = std::unordered_map<std::string_view, CompiledStatement>;

// Runs one batch statement; the cause text when it fails.
std::optional<std::string> execute(Connection& conn, const BatchStatement& s, BatchCompiled& compiled) {
  const PageStatement page(conn.rules());
  auto found = compiled.find(s.sql);
  if (found != compiled.end()) {
    if (found->second) {
      sqlite3_reset(found->second.get());
      sqlite3_clear_bindings(found->second.get());
    }
  } else {
    auto fresh = compile(conn.handle(), s.sql);
    if (auto* err = std::get_if<std::string>(&fresh)) return conn.rules().explain(*err);
    found = compiled.emplace(s.sql, std::move(std::get<CompiledStatement>(fresh))).first;
  }
  sqlite3_stmt* raw = found->second.get();
  if (auto err = bind_params(raw, *s.params)) return err;
  if (!raw) return std::nullopt;
  const int rc = sqlite3_step(raw);
  if (rc == SQLITE_ROW) return std::string("a batch statement returned rows: a batch only writes, rows are read with db_query");
  if (rc != SQLITE_DONE) return conn.rules().explain(conn.error());
  return std::nullopt;
}

}  // namespace

std::string run_query(DbState& db, std::string_view sql, const json& params) {
  return with_connection(db, [&](Connection& conn) {
    conn.rules().start(db.query_time_limit);
    const PageStatement page(conn.rules());
    auto acquired = conn.cache().acquire(conn.handle(), trim(sql));
    if (auto* err = std::get_if<std::string>(&acquired)) throw engine_failure(db, conn, conn.rules().explain(*err));
    const auto [stmt, shape] = std::get<StatementCache::Cached>(acquired);
    if (!stmt) {
      if (auto err = bind_params(stmt, params)) throw CommandError(*err);
      return std::string("[]");
    }
    std::string out;
    out.reserve(shape->answer_bytes);
    out += '[';
    ResetOnExit reset{stmt};
    if (auto err = bind_params(stmt, params)) throw CommandError(*err);
    ResultBudget budget;
    bool first = true;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      // After the step: a schema change recompiles the statement inside it, with new columns.
      if (first) shape->refresh(stmt);
      if (auto err = budget.count_row(stmt, *shape, out.size())) throw CommandError(*err);
      if (!first) out += ',';
      first = false;
      append_row_json(out, stmt, *shape);
    }
    if (rc != SQLITE_DONE) throw engine_failure(db, conn, conn.rules().explain(conn.error()));
    out += ']';
    // With room for a slightly larger answer and for the front door's {"ok":true,"result":...}.
    shape->answer_bytes = out.size() + out.size() / 8 + 64;
    return out;
  });
}

void run_batch(DbState& db, const std::vector<BatchStatement>& statements) {
  with_connection(db, [&](Connection& conn) {
    conn.rules().start(db.batch_time_limit);
    Transaction transaction(conn);
    if (auto err = transaction.begin("BEGIN IMMEDIATE")) throw engine_failure(db, conn, *err);
    {
      // Finalised before the transaction ends, which an unfinished statement would hold up.
      BatchCompiled compiled;
      for (const auto& s : statements)
        if (auto cause = execute(conn, s, compiled)) throw engine_failure(db, conn, fmt::format("{}: {}", *cause, s.sql));
    }
    if (auto err = transaction.commit()) throw engine_failure(db, conn, *err);
  });
}

std::vector<BatchStatement> read_statements(const json& args) {
  const Args a(args, "db_batch");
  const json& list = a.array("statements");
  std::vector<BatchStatement> out;
  out.reserve(list.size());
  const auto field = [&](const json& v, bool text, const char* expected) -> const json& {
    if (text ? !v.is_string() : !v.is_array())
      a.fail("statements", fmt::format("invalid type: {}, expected {}", describe_json(v), expected));
    return v;
  };
  for (const json& element : list) {
    const json* sql = nullptr;
    const json* params = nullptr;
    if (element.is_object()) {
      for (const char* key : {"sql", "params"})
        if (!element.contains(key)) a.fail("statements", fmt::format("missing field `{}`", key));
      sql = &element.at("sql");
      params = &element.at("params");
    } else if (element.is_array()) {
      if (element.size() != 2)
        a.fail("statements", fmt::format("a statement written as a list has {} element{}; it needs 2, the SQL text "
                                         "and its parameters",
                                         element.size(), element.size() == 1 ? "" : "s"));
      sql = &element[0];
      params = &element[1];
    } else {
      a.fail("statements", fmt::format("invalid type: {}, expected a statement, {{\"sql\": text, \"params\": list}} "
                                       "or [text, list]",
                                       describe_json(element)));
    }
    out.push_back({field(*sql, true, "a string").get_ref<const std::string&>(), &field(*params, false, "a sequence")});
  }
  return out;
}

JsonText db_query(const json& args, DbState& db) {
  const Args a(args, "db_query");
  const std::string& sql = a.text("sql");
  return {run_query(db, sql, a.array("params"))};
}

ordered_json db_batch(const json& args, DbState& db) {
  run_batch(db, read_statements(args));
  return nullptr;
}

}  // namespace pos::db
