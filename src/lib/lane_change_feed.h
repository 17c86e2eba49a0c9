#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace pos {

namespace db {
struct DbState;
}

// Who hears that the lane's counters of change moved: the front doors, each for its pages (the
// window's page, every page of the development server). Word reaches a page at once, whichever
// page or browser made the change; a page never relies on it alone, as it reads the counters
// itself before it prices a scan, looks up, prints or signs in.
class LaneChangeFeed {
 public:
  // `listener` takes the counters as a JSON object's text, on the thread of the write that moved
  // them: it must only hand them on, never wait. Answers the id that `stop` takes.
  using Listener = std::function<void(const std::string& counters)>;
  uint64_t listen(Listener listener);
  // Once it answers, the listener runs no more.
  void stop(uint64_t id);
  void publish(const std::string& counters);

 private:
  std::mutex lock_;
  uint64_t last_ = 0;
  std::map<uint64_t, Listener> listeners_;
};

// After a command that may have written: tells the feed's listeners when it moved a counter.
void tell_lane_changes(db::DbState& db, LaneChangeFeed& feed);

}  // namespace pos
