#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace pos::db {

class Connection;
struct ConnectionDeleter {
  void operator()(Connection* c) const;
};
using ConnectionPtr = std::unique_ptr<Connection, ConnectionDeleter>;

// Exactly one of open_error and conn is present; open_error never changes after start-up.
struct DbState {
  std::optional<std::string> open_error;
  std::mutex lock;
  ConnectionPtr conn;
  // Set once, under the lock, when a command met a damaged file: the engine answers every later
  // statement with a misleading error, so the connection is not used again and every command,
  // and lane_status, answers `damage` instead. Read without the lock once `damaged` is seen.
  std::atomic<bool> damaged{false};
  std::string damage;
  // How long one command's statements may run: long enough for any query the lane makes, short
  // enough that an endless one cannot hold the database, and with it every worker, for long. A
  // batch writes a whole sale or a catalogue import in one go.
  std::chrono::milliseconds query_time_limit{5000};
  std::chrono::milliseconds batch_time_limit{30000};
  // How many rows the connection had changed when the host last read the lane's counters of
  // change (lane_changes.h), under the lock: a command that changed none moved none.
  int64_t rows_changed_seen = -1;
  // The counters as then read, under a lock of their own: a page asks for them without waiting for
  // the command under way.
  std::mutex lane_changes_lock;
  std::string lane_changes_seen;
};

// Whether the folder holds a lane already: a lane.db with content, or one an interrupted
// encryption is about to put back. A start without one makes a new lane.
bool holds_a_lane(const std::filesystem::path& folder);

// Records the mode a new lane was made in ("demo", "training" or "live") as its origin, with its
// first employees taken to hold the demo PINs unless it is live; the pages' seeding sets that
// part when it writes them. A record already there is kept.
std::optional<std::string> record_lane_origin(Connection& conn, const std::string& mode);

// Keys, upgrades and migrates data folder/lane.db; answers the connection or the error text.
std::variant<ConnectionPtr, std::string> open_lane_database(const std::filesystem::path& folder);

}  // namespace pos::db
