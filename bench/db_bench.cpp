// The database commands against the raw SQLite API on the same encrypted connection:
// a sale-sized db_batch, and a cached one-row db_query.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/compiled_statement.h"
#include "db/connection.h"
#include "db/lane_db.h"
#include "db/sql_commands.h"
#include "db/statement_cache.h"

namespace {

using pos::json;
using Clock = std::chrono::steady_clock;

// The store 'st', till session 'ts' and department 'd' that the sale and product rows below name
// by id; they are inserted once, before any timing.
const char* kSetup[] = {
    "INSERT INTO store (id, code, name, timezone, currency, version) VALUES ('st', 'S1', 'Shop', 'Africa/Accra', 'GHS', 1)",
    "INSERT INTO till_session (id, store_id, terminal_id, employee_id, business_date, status, opening_float, "
    "opened_at, hlc) VALUES ('ts', 'st', 't1', 'e1', '2026-01-01', 'open', 0, 1, 'h')",
    "INSERT INTO department (id, code, name, version) VALUES ('d', 'D', 'Grocery', 1)",
};

// The statements of one completed sale with ten lines, as the lane's repository writes them.
json sale_statements(int n) {
  // Ids are built from n, so each distinct n gives a sale whose primary keys are all new; main
  // feeds it a counter that never repeats.
  const std::string sale = "sale-" + std::to_string(n);
  auto list = json::array();
  // Each statement becomes {"sql", "params"}, the shape db_batch reads from its "statements"
  // argument and raw_batch walks directly.
  const auto add = [&](const char* sql, json params) { list.push_back({{"sql", sql}, {"params", std::move(params)}}); };
  add("INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, receipt_no, business_date, kind, "
      "status, subtotal, discount_total, tax_total, total, tendered_total, change_given, started_at, completed_at, hlc) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {sale, "st", "t1", "ts", "e1", "L1-20260101-" + std::to_string(n), "2026-01-01", "sale", "completed", 12000, 0,
       1565, 12000, 15000, 3000, 1767225600000LL + n, 1767225660000LL + n, "1767225660000-0000-L1"});
  // Each of the ten lines adds a sale_line and a stock_movement row, with product ids p1 to p10,
  // the products main inserts.
  for (int i = 1; i <= 10; ++i) {
    const std::string line = sale + "-l" + std::to_string(i);
    add("INSERT INTO sale_line (id, sale_id, line_no, product_id, scanned_code, entry_method, description, qty_milli, "
        "unit_price, price_source, tax_class_id, extended_amount, discount_amount, tax_amount, net_amount, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {line, sale, i, "p" + std::to_string(i), "0000000000000" + std::to_string(i % 10), "scan", "Item", 1000, 1200,
         "list", "tc-std", 1200, 0, 157, 1200, 1767225600000LL + i});
    add("INSERT INTO stock_movement (id, product_id, qty_delta_milli, reason, ref_id, at, hlc) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {line + "-m", "p" + std::to_string(i), -1000, "sale", line, 1767225660000LL, "1767225660000-0001-L1"});
  }
  for (const char* rate : {"tr-gh26-vat", "tr-gh26-nhil", "tr-gh26-getfl"})
    add("INSERT INTO sale_tax (sale_id, tax_rate_id, rate_ppm, taxable_amount, tax_amount) VALUES (?, ?, ?, ?, ?)",
        {sale, rate, 150000, 10435, 1565});
  for (int p = 1; p <= 2; ++p) {
    const std::string pay = sale + "-p" + std::to_string(p);
    add("INSERT INTO payment (id, sale_id, seq, tender, status, requested_amount, approved_amount, idempotency_key, "
        "created_at, updated_at, entry_mode) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {pay, sale, p, p == 1 ? "cash" : "mobile_money", "captured", 6000, 6000, pay + "-k", 1767225660000LL,
         1767225660000LL, p == 1 ? "local" : "integrated"});
    // The upsert inserts here, since each payment id is new; the request is passed as a JSON
    // object, not text, which raw_batch binds from a fixed string.
    add("INSERT INTO payment_journal (payment_id, sale_id, request_json, status, updated_at) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT(payment_id) DO UPDATE SET status = excluded.status, updated_at = excluded.updated_at",
        {pay, sale, json{{"amount", 6000}}, "settled", 1767225660000LL});
  }
  add("INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at, next_try_at) VALUES (?, ?, ?, ?, ?, ?)",
      {"sale", sale, json{{"id", sale}, {"lines", 10}, {"total", 12000}}.dump(), "1767225660000-0002-L1",
       1767225660000LL, 1767225660000LL});
  add("DELETE FROM cart_checkpoint WHERE terminal_id = ?", {"t1"});
  return list;
}

// The baseline: the same statements, values already native, through the engine's own calls.
void raw_batch(sqlite3* db, const json& statements) {
  // BEGIN IMMEDIATE takes the write lock at the start, and every statement of the sale runs in
  // this one transaction up to the COMMIT.
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (const auto& s : statements) {
    const auto& sql = s["sql"].get_ref<const std::string&>();
    // The statement is compiled on every call; its CompiledStatement lives until the end of this
    // iteration.
    auto prepared = pos::db::prepare(db, sql);
    sqlite3_stmt* stmt = std::holds_alternative<pos::db::CompiledStatement>(prepared)
                             ? std::get<pos::db::CompiledStatement>(prepared).get()
                             : nullptr;
    // SQLite numbers parameters from 1.
    int i = 1;
    for (const auto& v : s["params"]) {
      // SQLITE_STATIC lets the engine use the string in place, which holds because the json
      // outlives the step.
      if (v.is_number_integer()) sqlite3_bind_int64(stmt, i, v.get<int64_t>());
      else if (v.is_string()) sqlite3_bind_text(stmt, i, v.get_ref<const std::string&>().c_str(), -1, SQLITE_STATIC);
      else {
        // Static so that its buffer outlives the bind; it is the text of json{{"amount", 6000}},
        // the only non-integer, non-string parameter in a sale.
        static const std::string text = R"({"amount":6000})";
        sqlite3_bind_text(stmt, i, text.c_str(), -1, SQLITE_STATIC);
      }
      ++i;
    }
    // Every statement here is an INSERT or DELETE, which finishes in one step with SQLITE_DONE.
    if (sqlite3_step(stmt) != SQLITE_DONE) std::fprintf(stderr, "raw step failed: %s\n", sqlite3_errmsg(db));
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// Median of per-round means, in microseconds.
double median_us(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Calls op with 0 to count - 1 and returns the mean microseconds per call; count must be positive.
double time_us(int count, const std::function<void(int)>& op) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) op(i);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

// The ratio is command time over raw time; the target is only printed beside it, never enforced.
void report(const char* name, double command, double raw, double target) {
  std::printf("%-44s %9.1f us  raw %9.1f us  ratio %.2f (target <= %.2f)\n", name, command, raw, command / raw, target);
}

}  // namespace

int main(int argc, char** argv) {
  // "batch" or "query" runs only that part, for profiling.
  const std::string only = argc > 1 ? argv[1] : "";
  // mkdtemp fills in the XXXXXX of the pattern in place, hence the writable data() of a string.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp ? tmp : "/tmp") + "/bench-db-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern.data());
  // The key is set before the open so that the new database is keyed from the environment; the 1
  // overwrites any value already set.
  setenv("POS_DB_KEY", "bench-key-0123456789abcdef012345", 1);
  pos::db::DbState state;
  auto opened = pos::db::open_lane_database(folder);
  if (auto* err = std::get_if<std::string>(&opened)) {
    std::fprintf(stderr, "open: %s\n", err->c_str());
    return 1;
  }
  state.conn = std::move(std::get<pos::db::ConnectionPtr>(opened));
  sqlite3* raw = state.conn->handle();
  for (const char* sql : kSetup) pos::db::run_query(state, sql, json::array());
  // Products p1 to p10, the ids the sale lines name; p7 is the row the query benchmark reads.
  for (int i = 1; i <= 10; ++i)
    pos::db::run_query(state,
                       "INSERT INTO product (id, sku, name, receipt_name, department_id, tax_class_id, sell_unit, version) "
                       "VALUES (?, ?, ?, ?, 'd', 'tc-std', 'each', 1)",
                       {"p" + std::to_string(i), "SKU" + std::to_string(i), "Product " + std::to_string(i), "PRODUCT"});

  // Shared by every call of measure_batch, so no sale id repeats across modes, rounds or the
  // comparison below.
  int serial = 0;
  // Median microseconds of one sale batch through db_batch and through the raw calls.
  const auto measure_batch = [&](const char* mode, int rounds) {
    pos::db::exec(*state.conn, (std::string("PRAGMA synchronous = ") + mode).c_str());
    // 200 sales per round with sync OFF, 20 with FULL, where each commit waits for the disk.
    const int per_round = std::string(mode) == "OFF" ? 200 : 20;
    std::vector<double> cmd, base;
    for (int round = 0; round < rounds; ++round) {
      std::vector<json> args, plain;
      // The statements are built before the clock starts, so JSON building stays outside the
      // measured time; the two sides get separate sales so that neither repeats the other's ids.
      for (int i = 0; i < per_round; ++i) args.push_back({{"statements", sale_statements(serial++)}});
      for (int i = 0; i < per_round; ++i) plain.push_back(sale_statements(serial++));
      cmd.push_back(time_us(per_round, [&](int i) { pos::db::db_batch(args[i], state); }));
      base.push_back(time_us(per_round, [&](int i) { raw_batch(raw, plain[i]); }));
    }
    // First the command median, then the raw one.
    return std::pair{median_us(cmd), median_us(base)};
  };

  const char* sql = "SELECT id, sku, name, receipt_name, tax_class_id, sell_unit, active FROM product WHERE id = ?";
  const json args = {{"sql", sql}, {"params", {"p7"}}};
  auto prepared = pos::db::prepare(raw, sql);
  sqlite3_stmt* stmt = std::holds_alternative<pos::db::CompiledStatement>(prepared)
                           ? std::get<pos::db::CompiledStatement>(prepared).get()
                           : nullptr;
  size_t sink = 0;
  const auto measure_query = [&](int rounds) {
    std::vector<double> cmd, base;
    for (int round = 0; round < rounds; ++round) {
      // 20,000 calls per round; adding the answer's length to sink keeps the result used.
      cmd.push_back(time_us(20000, [&](int) { sink += pos::db::db_query(args, state).text.size(); }));
      base.push_back(time_us(20000, [&](int) {
        // Length 2 is the byte count of "p7"; the literal lives for the whole program, so
        // SQLITE_STATIC holds.
        sqlite3_bind_text(stmt, 1, "p7", 2, SQLITE_STATIC);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
          // Columns 0 to 5 are copied out as text and column 6, active, is read as an integer, so
          // the raw side also builds every value.
          for (int c = 0; c < 6; ++c) sink += std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c))).size();
          sink += static_cast<size_t>(sqlite3_column_int64(stmt, 6));
        }
        sqlite3_reset(stmt);
      }));
    }
    return std::pair{median_us(cmd), median_us(base)};
  };

  // An empty argument runs both parts; "batch" skips the query, and "query" skips the batch.
  if (only != "query") {
    for (const char* mode : {"OFF", "FULL"}) {
      const auto [command, base] = measure_batch(mode, 9);
      report((std::string("db_batch, sale of 40 statements, sync ") + mode).c_str(), command, base, 1.25);
    }
  }
  if (only != "batch") {
    const auto [command, base] = measure_query(9);
    report("db_query, cached one-row SELECT", command, base, 1.25);
  }

  // What the connection's checks of the pages' SQL (authorizer, time check) cost: rounds with and
  // without them alternate, so that neither side gets the warmer caches or the quieter machine.
  // The statement cache is emptied at each switch so that the query is compiled under the switch.
  const auto checks = [&](bool on) {
    // On: the connection's rules install the authorizer and progress handler again. Off: both are
    // cleared directly on the handle.
    if (on) {
      state.conn->rules().install(raw);
    } else {
      sqlite3_set_authorizer(raw, nullptr, nullptr);
      sqlite3_progress_handler(raw, 0, nullptr, nullptr);
    }
    state.conn->cache().clear();
  };
  const auto compare = [&](const char* name, const std::function<double()>& one_round) {
    std::vector<double> with, without;
    for (int round = 0; round < 9; ++round) {
      checks(true);
      with.push_back(one_round());
      checks(false);
      without.push_back(one_round());
    }
    // Leaves the checks installed after the last round, so the next comparison and the close find
    // them on.
    checks(true);
    std::printf("%-44s %9.1f us  without %7.1f us  ratio %.2f\n", name, median_us(with), median_us(without),
                median_us(with) / median_us(without));
  };
  // One round of 20 sales under FULL, keeping only the command side; the raw side still runs in
  // each round.
  if (only != "query") compare("db_batch sale, sync FULL, page checks", [&] { return measure_batch("FULL", 1).first; });
  if (only != "batch") compare("db_query cached one-row, page checks", [&] { return measure_query(1).first; });
  prepared = std::string();  // the statement is finalised before its connection closes
  // The connection closes before its folder is removed.
  state.conn.reset();
  std::filesystem::remove_all(folder);
  // Exits 1 if sink stayed 0, so the values it summed are used.
  return sink == 0;
}
