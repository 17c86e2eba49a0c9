#include "lane_change_feed.h"

#include "db/lane_changes.h"

namespace pos {

uint64_t LaneChangeFeed::listen(Listener listener) {
  std::lock_guard g(lock_);
  listeners_.emplace(++last_, std::move(listener));
  return last_;
}

void LaneChangeFeed::stop(uint64_t id) {
  std::lock_guard g(lock_);
  listeners_.erase(id);
}

// Under the lock: a listener stopped is never running, so whatever it holds may go.
void LaneChangeFeed::publish(const std::string& counters) {
  std::lock_guard g(lock_);
  for (const auto& [id, listener] : listeners_) listener(counters);
}

void tell_lane_changes(db::DbState& db, LaneChangeFeed& feed) {
  if (auto moved = db::moved_lane_changes(db)) feed.publish(*moved);
}

}  // namespace pos
