#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../db/lane_db.h"
#include "../hal/hal_state.h"
#include "lane_change_feed.h"

namespace pos {

// Start-up problems and the data folder, fixed once setup has run.
struct StartupState {
  std::mutex lock;
  std::vector<std::string> warnings;
  std::optional<std::filesystem::path> data_dir;
  // The database is not open because a first start refused lane.config.json: the page says so
  // without naming the database, and that the lane reads the file again only when it starts again.
  bool settings_refused = false;
};

// The values registered for the life of the process. A value is registered once; a second
// registration keeps the first.
class AppState {
 public:
  hal::HalState hal;
  LaneChangeFeed lane_changes;

  void register_db(std::shared_ptr<db::DbState> db);
  void register_startup(std::shared_ptr<StartupState> startup);
  std::shared_ptr<db::DbState> db() const;
  std::shared_ptr<StartupState> startup() const;

 private:
  mutable std::mutex lock_;
  std::shared_ptr<db::DbState> db_;
  std::shared_ptr<StartupState> startup_;
};

}  // namespace pos
