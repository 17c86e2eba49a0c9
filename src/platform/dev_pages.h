#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pos::platform {

// What the new holder of the lane finds left to settle before it sells: nothing, the last run's
// sale (nobody has held the lane since the start), the sale of a page of this run that went or
// handed the lane over, or the sale of the page this one was reloaded from, which went holding it.
enum class LeftBehind { nothing, start, page, reload };

// What a page's claim on the lane was answered. `term` names this holding of the lane, so a
// page told it lost the lane can tell an old loss from its present holding.
struct LaneGrant {
  bool granted = false;
  // Not granted yet: the page that holds the lane was asked to hand it over to this one.
  bool waiting = false;
  LeftBehind recover = LeftBehind::nothing;
  uint64_t term = 0;
};

// The pages loaded from the development server, each alive while its page stream lasts. An id
// is never reused, so a link opened for a page that has gone can always be told apart. One of
// them at most sells on the lane: the lane's cart checkpoint and its open payments are that
// page's alone. A page takes the lane from another by a hand-over: the holder stops selling,
// finishes the payment under way, and lets go; only then may the taker settle what it left, so
// two pages never work one sale's payments at once.
class DevPages {
 public:
  // `reloads`: the page that this one's tab held before a reload (0 for none), as the page says.
  uint64_t open(uint64_t reloads = 0);
  bool alive(uint64_t page);
  void end(uint64_t page);

  // Grants the lane to a live page when no other live page holds it (nor waits for it), or, with
  // `take`, asks the page that holds it to hand it over; nullopt when the page has gone.
  std::optional<LaneGrant> claim(uint64_t page, bool take);
  // The holder lets go of the holding `term` after it was asked to hand the lane over; false
  // when it does not hold that holding.
  bool release(uint64_t page, uint64_t term);
  // What the page is to hear on its stream, oldest first, once: {"lane":"taken","term":N} when
  // it is asked to hand the lane over, {"lane":"free"} when the lane it waits for is free to
  // take, {"lane":"passed"} when another page asked for it after this one.
  std::vector<std::string> take_events(uint64_t page);
  // Tells every live page `event` on its stream (the lane's counters of change moved).
  void tell_all(const std::string& event);

 private:
  void tell(uint64_t page, std::string event);
  void let_go();

  std::mutex lock_;
  uint64_t last_ = 0;
  std::set<uint64_t> alive_;
  uint64_t seller_ = 0;
  uint64_t term_ = 0;
  // The seller was asked to hand the lane over and has not yet.
  bool yielding_ = false;
  // The page the lane is handed over to; 0 when none waits.
  uint64_t taker_ = 0;
  LeftBehind left_ = LeftBehind::start;
  // The holder that went without handing the lane over, while what it left waits; 0 otherwise.
  uint64_t went_ = 0;
  // The page each live page was reloaded from.
  std::map<uint64_t, uint64_t> reloads_;
  std::map<uint64_t, std::vector<std::string>> events_;
};

}  // namespace pos::platform
