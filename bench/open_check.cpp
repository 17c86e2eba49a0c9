// The check of lane.db at open (every page read once and verified) on a lane's real database:
// the check under its time limit, as the open runs it, against the limit; the whole check against
// reading the file's bytes. Usage:
//   bench_open_check <data folder holding lane.db>
//     keyed by POS_DB_KEY or the folder's key file as the host keys it; run it on a large sales
//     history to see how long a lane's start waits for the check and how much of the file it covers.
//   bench_open_check --long-outbox <data folder> <megabytes>
//     first makes there (when it holds no lane.db) a lane whose outbox rows each spill into an
//     overflow page, as a long history's do, filling about that many megabytes: the overflow pages
//     the engine's progress count does not see, in a file made in seconds.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/compiled_statement.h"
#include "db/connection.h"
#include "db/integrity_check.h"
#include "db/lane_db.h"
#include "db/transaction.h"
#include "keystore/db_key.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Seconds to read every byte of the file once: what no check of the file can beat.
double read_file_seconds(const std::filesystem::path& file) {
  const auto start = Clock::now();
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  std::vector<char> buffer(1 << 20);
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  ::close(fd);
  return seconds_since(start);
}

struct Timed {
  double seconds = -1;
  pos::db::OpenCheck check;
};

// The check on a fresh connection keyed as the host keys it; negative seconds on failure.
Timed timed_check(const std::filesystem::path& folder, std::chrono::milliseconds limit) {
  auto keying = pos::keystore::select_keying_text(folder);
  if (auto* err = std::get_if<std::string>(&keying)) {
    std::fprintf(stderr, "key: %s\n", err->c_str());
    return {};
  }
  auto opened = pos::db::open_connection(folder / "lane.db");
  if (auto* err = std::get_if<std::string>(&opened)) {
    std::fprintf(stderr, "open: %s\n", err->c_str());
    return {};
  }
  auto& conn = *std::get<pos::db::ConnectionPtr>(opened);
  if (auto err = pos::db::apply_db_key(conn, std::get<pos::keystore::Secret>(keying).view())) return {};
  const auto start = Clock::now();
  Timed timed{0, pos::db::check_database(conn, limit)};
  timed.seconds = seconds_since(start);
  if (timed.check.damage) {
    std::fprintf(stderr, "%s\n", timed.check.damage->c_str());
    timed.seconds = -1;
  }
  return timed;
}

bool failed(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  return false;
}

// Outbox rows of 5,000 bytes: each fills most of a leaf page and spills into one overflow page.
bool make_long_outbox_lane(const std::filesystem::path& folder, long megabytes) {
  if (std::filesystem::exists(folder / "lane.db")) return true;
  std::filesystem::create_directories(folder);
  auto opened = pos::db::open_lane_database(folder);
  if (auto* err = std::get_if<std::string>(&opened)) return failed("open_lane_database: " + *err);
  auto& conn = *std::get<pos::db::ConnectionPtr>(opened);
  auto prepared = pos::db::prepare(
      conn.handle(),
      "INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('sale', ?1, ?2, 'h', 1)");
  if (auto* err = std::get_if<std::string>(&prepared)) return failed("prepare: " + *err);
  sqlite3_stmt* insert = std::get<pos::db::CompiledStatement>(prepared).get();
  const std::string payload(5000, 'x');
  // Rows share their leaf pages: one takes some 5,500 bytes of the file.
  const long rows = megabytes * 1'000'000 / 5500;
  constexpr long kPerTransaction = 5000;
  for (long done = 0; done < rows;) {
    pos::db::Transaction transaction(conn);
    if (auto err = transaction.begin("BEGIN IMMEDIATE")) return failed(*err);
    for (long end = std::min(rows, done + kPerTransaction); done < end; ++done) {
      const std::string id = std::to_string(done);
      sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, payload.c_str(), static_cast<int>(payload.size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) return failed("insert: " + conn.error());
      sqlite3_reset(insert);
    }
    if (auto err = transaction.commit()) return failed(*err);
  }
  return !pos::db::exec(conn, "PRAGMA wal_checkpoint(TRUNCATE)");
}

void print_bounded(const char* label, const Timed& timed, double limit) {
  const double ratio = timed.seconds / limit;
  std::printf("%-40s %8.2f s  limit %.0f s  ratio %.2f (%s)  %s, checked %d %% (%d of %lld pages)\n", label,
              timed.seconds, limit, ratio, ratio <= 1.1 ? "within 10 %" : "over the limit by more than 10 %",
              timed.check.stopped ? "stopped" : "complete", timed.check.percent_checked(), timed.check.pages_checked,
              static_cast<long long>(timed.check.pages_in_file));
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder;
  if (argc == 4 && std::string(argv[1]) == "--long-outbox") {
    folder = argv[2];
    if (!make_long_outbox_lane(folder, std::atol(argv[3]))) return 1;
  } else if (argc == 2) {
    folder = argv[1];
  } else {
    std::fprintf(stderr, "usage: bench_open_check <data folder holding lane.db>\n"
                         "       bench_open_check --long-outbox <data folder> <megabytes>\n");
    return 2;
  }
  const auto file = folder / "lane.db";
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(file, ec);
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), ec.message().c_str());
    return 1;
  }
  const double limit = std::chrono::duration<double>(pos::db::kOpenCheckLimit).count();
  // The first check finds the file as a lane's start after a reboot would, mostly off the disk.
  const auto first = timed_check(folder, pos::db::kOpenCheckLimit);
  const auto again = timed_check(folder, pos::db::kOpenCheckLimit);
  const auto whole = timed_check(folder, std::chrono::hours(1));
  const double read = read_file_seconds(file);
  if (first.seconds < 0 || again.seconds < 0 || whole.seconds < 0 || read < 0) return 1;
  const auto start = Clock::now();
  auto opened = pos::db::open_lane_database(folder);
  const double open = seconds_since(start);
  if (auto* err = std::get_if<std::string>(&opened)) std::fprintf(stderr, "open_lane_database: %s\n", err->c_str());
  std::printf("lane.db %.2f GB\n", static_cast<double>(bytes) / 1e9);
  print_bounded("check at open, first run", first, limit);
  print_bounded("check at open, file cached", again, limit);
  std::printf("%-40s %8.2f s  read of the file %.2f s  ratio %.2f\n", "whole check, file cached", whole.seconds, read,
              whole.seconds / read);
  std::printf("%-40s %8.2f s\n", "whole open (key, check, migrations, schema)", open);
  return std::holds_alternative<std::string>(opened) ? 1 : 0;
}
