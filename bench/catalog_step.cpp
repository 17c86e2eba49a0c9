// The catalogue's product read in-process, for the catalogue benchmark (ui/bench/catalogue.bench.ts):
// stepping the statement natively and touching each value, against db_query's answer text.
// Usage: bench_catalog_step <data folder> <sql>; prints one JSON line of medians in ms.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "db/compiled_statement.h"
#include "db/connection.h"
#include "db/lane_db.h"
#include "db/sql_commands.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sorts a copy and takes the element at size/2, the upper middle for an even count; with the seven
// runs below that is the fourth smallest time. The vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Wall time of one call of op, in milliseconds, on the steady clock so that a change of the system
// clock cannot skew it.
template <typename Op>
double time_ms(Op&& op) {
  const auto start = Clock::now();
  op();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_catalog_step <data folder> <sql>\n");
    return 2;
  }
  const std::string sql = argv[2];
  pos::db::DbState state;
  auto opened = pos::db::open_lane_database(argv[1]);
  if (auto* err = std::get_if<std::string>(&opened)) {
    std::fprintf(stderr, "open: %s\n", err->c_str());
    return 1;
  }
  // The connection goes into the DbState so that run_query below answers on the same connection
  // the native loop steps on.
  state.conn = std::move(std::get<pos::db::ConnectionPtr>(opened));
  auto prepared = pos::db::prepare(state.conn->handle(), sql);
  if (auto* err = std::get_if<std::string>(&prepared)) {
    std::fprintf(stderr, "prepare: %s\n", err->c_str());
    return 1;
  }
  // The raw pointer is borrowed from the CompiledStatement held in `prepared`, which lives until
  // main returns, so it stays valid for every run.
  sqlite3_stmt* stmt = std::get<pos::db::CompiledStatement>(prepared).get();
  size_t rows = 0, sink = 0, bytes = 0;
  std::vector<double> native, writer;
  // Each run times the native stepping and then run_query, so both sides meet the same machine
  // state.
  for (int run = 0; run < 7; ++run) {
    native.push_back(time_ms([&] {
      rows = 0;
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        for (int c = 0, n = sqlite3_column_count(stmt); c < n; ++c) {
          // Text columns add their byte length; every other column is read as a 64-bit integer.
          // Touching each value makes the engine produce it.
          if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) sink += size_t(sqlite3_column_bytes(stmt, c));
          else sink += size_t(sqlite3_column_int64(stmt, c));
        }
      }
      // Rewinds the statement so that the next run steps from the first row again.
      sqlite3_reset(stmt);
    }));
    writer.push_back(time_ms([&] { bytes = pos::db::run_query(state, sql, pos::json::array()).size(); }));
  }
  // rows is the count of the last run; sink sums every run and is printed so the column reads
  // cannot be dropped as unused.
  std::printf("{\"rows\":%zu,\"nativeMs\":%.2f,\"writerMs\":%.2f,\"answerBytes\":%zu,\"sink\":%zu}\n", rows,
              median(native), median(writer), bytes, sink);
  return 0;
}
