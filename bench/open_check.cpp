// The check of lane.db at open (every page read once and verified) on a lane's real database,
// against reading the file's bytes: usage bench_open_check <data folder holding lane.db>, keyed
// by POS_DB_KEY or the folder's key file as the host keys it. Run it on a large sales history to
// see how long a lane's start waits for the check, and whether the open's time limit would stop it.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "db/connection.h"
#include "db/integrity_check.h"
#include "db/lane_db.h"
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

// Seconds of the check on a connection keyed as the host keys it, or a negative number.
double check_seconds(const std::filesystem::path& folder) {
  auto keying = pos::keystore::select_keying_text(folder);
  if (auto* err = std::get_if<std::string>(&keying)) {
    std::fprintf(stderr, "key: %s\n", err->c_str());
    return -1;
  }
  auto opened = pos::db::open_connection(folder / "lane.db");
  if (auto* err = std::get_if<std::string>(&opened)) {
    std::fprintf(stderr, "open: %s\n", err->c_str());
    return -1;
  }
  auto& conn = *std::get<pos::db::ConnectionPtr>(opened);
  if (auto err = pos::db::apply_db_key(conn, std::get<pos::keystore::Secret>(keying).view())) return -1;
  const auto start = Clock::now();
  const auto check = pos::db::check_database(conn, std::chrono::hours(1));
  const double took = seconds_since(start);
  if (check.damage) std::fprintf(stderr, "%s\n", check.damage->c_str());
  return check.damage ? -1 : took;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_open_check <data folder holding lane.db>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const auto file = folder / "lane.db";
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(file, ec);
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), ec.message().c_str());
    return 1;
  }
  // The first check finds the file as a lane's start after a reboot would, mostly off the disk.
  const double first = check_seconds(folder);
  const double read = read_file_seconds(file);
  const double again = check_seconds(folder);
  if (first < 0 || again < 0 || read < 0) return 1;
  const auto start = Clock::now();
  auto opened = pos::db::open_lane_database(folder);
  const double open = seconds_since(start);
  if (auto* err = std::get_if<std::string>(&opened)) std::fprintf(stderr, "open_lane_database: %s\n", err->c_str());
  const double limit = std::chrono::duration<double>(pos::db::kOpenCheckLimit).count();
  std::printf("lane.db %.2f GB\n", static_cast<double>(bytes) / 1e9);
  std::printf("%-44s %8.2f s\n", "check at open, first run", first);
  std::printf("%-44s %8.2f s  read of the file %.2f s  ratio %.2f\n", "check at open, file cached", again, read,
              again / read);
  std::printf("%-44s %8.2f s  (limit of the check %.0f s: %s)\n", "whole open (key, check, migrations, schema)", open,
              limit, again < limit ? "within" : "stopped, no verdict");
  return std::holds_alternative<std::string>(opened) ? 1 : 0;
}
