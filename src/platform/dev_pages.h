#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace pos::platform {

// What a page's claim on the lane was answered. `term` names this holding of the lane, so a
// page told it lost the lane can tell an old loss from its present holding.
struct LaneGrant {
  bool granted = false;
  // The page that held the lane before went without finishing (or none held it since the
  // start): the new holder settles what it left before selling.
  bool recover = false;
  uint64_t term = 0;
};

// The pages loaded from the development server, each alive while its page stream lasts. An id
// is never reused, so a link opened for a page that has gone can always be told apart. One of
// them at most sells on the lane: the lane's cart checkpoint and its open payments are that
// page's alone.
class DevPages {
 public:
  uint64_t open();
  bool alive(uint64_t page);
  void end(uint64_t page);

  // Grants the lane to a live page when no other live page holds it, or, with `take`, takes it
  // from the page that does; nullopt when the page has gone.
  std::optional<LaneGrant> claim(uint64_t page, bool take);
  // The term of the holding that another page took from this one, once; nullopt when none.
  std::optional<uint64_t> take_loss(uint64_t page);

 private:
  std::mutex lock_;
  uint64_t last_ = 0;
  std::set<uint64_t> alive_;
  uint64_t seller_ = 0;
  uint64_t term_ = 0;
  bool recover_ = true;
  std::map<uint64_t, uint64_t> lost_;
};

}  // namespace pos::platform
