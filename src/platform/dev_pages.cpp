#include "dev_pages.h"

namespace pos::platform {

uint64_t DevPages::open() {
  std::lock_guard g(lock_);
  alive_.insert(++last_);
  return last_;
}

bool DevPages::alive(uint64_t page) {
  std::lock_guard g(lock_);
  return alive_.contains(page);
}

void DevPages::end(uint64_t page) {
  std::lock_guard g(lock_);
  alive_.erase(page);
  lost_.erase(page);
  if (seller_ != page) return;
  // A page that held the lane went away (a reload, a closed tab): its sale and its payments were
  // left as a stopped lane leaves them.
  seller_ = 0;
  recover_ = true;
}

std::optional<LaneGrant> DevPages::claim(uint64_t page, bool take) {
  std::lock_guard g(lock_);
  if (!alive_.contains(page)) return std::nullopt;
  if (seller_ == page) return LaneGrant{true, false, term_};
  if (seller_ != 0) {
    if (!take) return LaneGrant{};
    lost_[seller_] = term_;
  }
  // Taken from a live page, nothing is settled: the payments under way there are that page's to finish.
  const bool recover = seller_ == 0 && recover_;
  recover_ = false;
  seller_ = page;
  lost_.erase(page);
  return LaneGrant{true, recover, ++term_};
}

std::optional<uint64_t> DevPages::take_loss(uint64_t page) {
  std::lock_guard g(lock_);
  const auto it = lost_.find(page);
  if (it == lost_.end()) return std::nullopt;
  const uint64_t term = it->second;
  lost_.erase(it);
  return term;
}

}  // namespace pos::platform
