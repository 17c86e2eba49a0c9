// The lane's own statements on a lane database, natively, for the sale-history benchmark
// (ui/bench/saleHistory.bench.ts).
// Usage: bench_sql_plans <data folder> <statements.json>
//   statements.json: [{"label", "sql", "params"}]; prints one JSON array of {label, plan, nativeMs}:
//   the engine's query plan and the median time of stepping every row natively.
// Usage: bench_sql_plans <data folder> --bytes
//   prints one JSON object: the bytes of every table and index (pages, from dbstat), the file's
//   page size and count, and the bytes of the large text columns by what they hold.
// Usage: bench_sql_plans <data folder> --migration-cost
//   prints the milliseconds of each step of the upgrade to the history's indexes, rolled back.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "db/compiled_statement.h"
#include "db/connection.h"
#include "db/lane_db.h"
#include "db/sql_values.h"

namespace {

using pos::json;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string text_at(sqlite3_stmt* stmt, int col) {
  const auto* t = sqlite3_column_text(stmt, col);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// Rows of a statement without parameters, as JSON arrays of their values (integers and texts).
json rows_of(sqlite3* db, const std::string& sql) {
  json out = json::array();
  auto prepared = pos::db::prepare(db, sql);
  if (auto* err = std::get_if<std::string>(&prepared)) throw std::runtime_error("prepare: " + *err + ": " + sql);
  sqlite3_stmt* stmt = std::get<pos::db::CompiledStatement>(prepared).get();
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    json row = json::array();
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER) row.push_back(sqlite3_column_int64(stmt, c));
      else row.push_back(text_at(stmt, c));
    }
    out.push_back(std::move(row));
  }
  return out;
}

json plan_and_time(sqlite3* db, const json& statement) {
  const std::string sql = statement.at("sql").get<std::string>();
  const json params = statement.value("params", json::array());
  json plan = json::array();
  auto explained = pos::db::prepare(db, "EXPLAIN QUERY PLAN " + sql);
  if (auto* err = std::get_if<std::string>(&explained)) return {{"label", statement.at("label")}, {"error", *err}};
  sqlite3_stmt* stmt = std::get<pos::db::CompiledStatement>(explained).get();
  pos::db::bind_params(stmt, params);
  // Rows of (id, parent, detail): a child line is indented under its parent.
  std::vector<std::pair<int, int>> depth;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const int id = sqlite3_column_int(stmt, 0), parent = sqlite3_column_int(stmt, 1);
    int level = 0;
    for (const auto& [known, d] : depth)
      if (known == parent) level = d + 1;
    depth.emplace_back(id, level);
    plan.push_back(std::string(size_t(level) * 2, ' ') + text_at(stmt, 3));
  }

  std::vector<double> times;
  auto prepared = pos::db::prepare(db, sql);
  if (auto* err = std::get_if<std::string>(&prepared))
    return {{"label", statement.at("label")}, {"plan", plan}, {"error", *err}};
  stmt = std::get<pos::db::CompiledStatement>(prepared).get();
  // Statements that write are planned, never run: the history stays as it was made.
  const bool reads = sqlite3_stmt_readonly(stmt) != 0;
  size_t rows = 0;
  for (int run = 0; reads && run < 5; ++run) {
    pos::db::bind_params(stmt, params);
    const auto start = Clock::now();
    rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) ++rows;
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
  json out = {{"label", statement.at("label")}, {"plan", plan}};
  if (reads) {
    out["nativeMs"] = median(times);
    out["rows"] = rows;
  }
  return out;
}

json bytes(sqlite3* db) {
  json out;
  out["objects"] = rows_of(db, "SELECT name, SUM(pgsize) AS bytes, COUNT(*) AS pages FROM dbstat GROUP BY name ORDER BY bytes DESC");
  out["file"] = rows_of(db, "SELECT page_count * page_size, page_size, page_count, freelist_count FROM pragma_page_count, "
                            "pragma_page_size, pragma_freelist_count");
  out["columns"] = rows_of(
      db,
      "SELECT 'outbox.payload_json ' || stream, SUM(length(CAST(payload_json AS BLOB))), COUNT(*) FROM outbox GROUP BY stream "
      "UNION ALL SELECT 'fiscal_record.receipt_json', SUM(length(CAST(receipt_json AS BLOB))), COUNT(*) FROM fiscal_record "
      "UNION ALL SELECT 'fiscal_record.qr_payload', SUM(length(CAST(qr_payload AS BLOB))), COUNT(*) FROM fiscal_record "
      "UNION ALL SELECT 'sale_line.description', SUM(length(CAST(description AS BLOB))), COUNT(*) FROM sale_line "
      "UNION ALL SELECT 'stock_movement.hlc', SUM(length(CAST(hlc AS BLOB))), COUNT(*) FROM stock_movement");
  return out;
}

// What the upgrade to these indexes costs a lane with this history: the same work as the
// migration (index builds, the receipt index's rebuild, the fiscal records' copy) in one
// transaction that is rolled back, so the history stays as it was made.
json migration_cost(sqlite3* db) {
  const char* steps[] = {
      "CREATE INDEX bench_a ON stock_movement (product_id, qty_delta_milli)",
      "CREATE INDEX bench_b ON payment_journal (sale_id)",
      "CREATE INDEX bench_c ON audit_log (action, at)",
      "INSERT INTO sale_receipt_fts(sale_receipt_fts) VALUES ('rebuild')",
      "CREATE INDEX bench_d ON sale (completed_at) WHERE kind = 'sale' AND status = 'completed'",
      "CREATE TABLE bench_fiscal AS SELECT * FROM fiscal_record",
  };
  json out = json::array();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const char* step : steps) {
    const auto start = Clock::now();
    const int rc = sqlite3_exec(db, step, nullptr, nullptr, nullptr);
    out.push_back({{"step", step},
                   {"ms", std::chrono::duration<double, std::milli>(Clock::now() - start).count()},
                   {"ok", rc == SQLITE_OK}});
  }
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_sql_plans <data folder> <statements.json> | --bytes | --migration-cost\n");
    return 2;
  }
  auto opened = pos::db::open_lane_database(argv[1]);
  if (auto* err = std::get_if<std::string>(&opened)) {
    std::fprintf(stderr, "open: %s\n", err->c_str());
    return 1;
  }
  const auto conn = std::move(std::get<pos::db::ConnectionPtr>(opened));
  try {
    if (std::string(argv[2]) == "--bytes") {
      std::printf("%s\n", bytes(conn->handle()).dump().c_str());
      return 0;
    }
    if (std::string(argv[2]) == "--migration-cost") {
      std::printf("%s\n", migration_cost(conn->handle()).dump().c_str());
      return 0;
    }
    std::ifstream in(argv[2]);
    const json statements = json::parse(in);
    json out = json::array();
    for (const auto& statement : statements) out.push_back(plan_and_time(conn->handle(), statement));
    std::printf("%s\n", out.dump().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
