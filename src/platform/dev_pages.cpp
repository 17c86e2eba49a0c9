#include "dev_pages.h"

namespace pos::platform {

uint64_t DevPages::open(uint64_t reloads) {
  std::lock_guard g(lock_);
  alive_.insert(++last_);
  if (reloads != 0 && reloads < last_) reloads_[last_] = reloads;
  return last_;
}

bool DevPages::alive(uint64_t page) {
  std::lock_guard g(lock_);
  return alive_.contains(page);
}

void DevPages::end(uint64_t page) {
  std::lock_guard g(lock_);
  alive_.erase(page);
  events_.erase(page);
  reloads_.erase(page);
  if (taker_ == page) taker_ = 0;
  // A page that held the lane went away (a reload, a closed tab), handing over or not: its sale
  // and its payments were left as a stopped lane leaves them.
  if (seller_ == page) {
    let_go();
    went_ = page;
  }
}

std::optional<LaneGrant> DevPages::claim(uint64_t page, bool take) {
  std::lock_guard g(lock_);
  if (!alive_.contains(page)) return std::nullopt;
  if (seller_ == page && !yielding_) return LaneGrant{true, false, LeftBehind::nothing, term_};
  const bool free_for_it = seller_ == 0 && (taker_ == 0 || taker_ == page || take);
  if (free_for_it) {
    if (taker_ != 0 && taker_ != page) tell(taker_, R"({"lane":"passed"})");
    taker_ = 0;
    seller_ = page;
    const auto reloaded = reloads_.find(page);
    const bool reload = left_ == LeftBehind::page && went_ != 0 && reloaded != reloads_.end() && reloaded->second == went_;
    const LeftBehind left = reload ? LeftBehind::reload : left_;
    left_ = LeftBehind::nothing;
    went_ = 0;
    return LaneGrant{true, false, left, ++term_};
  }
  if (!take) return LaneGrant{};
  // The holder hands the lane over first: what its sale holds is settled by the taker only once
  // nothing on the holder's page works on it any more.
  if (taker_ != 0 && taker_ != page) tell(taker_, R"({"lane":"passed"})");
  taker_ = page;
  if (seller_ != 0 && !yielding_) {
    yielding_ = true;
    tell(seller_, R"({"lane":"taken","term":)" + std::to_string(term_) + "}");
  }
  return LaneGrant{false, true, LeftBehind::nothing, 0};
}

bool DevPages::release(uint64_t page, uint64_t term) {
  std::lock_guard g(lock_);
  if (seller_ != page || term_ != term) return false;
  let_go();
  return true;
}

std::vector<std::string> DevPages::take_events(uint64_t page) {
  std::lock_guard g(lock_);
  const auto it = events_.find(page);
  if (it == events_.end()) return {};
  std::vector<std::string> events = std::move(it->second);
  events_.erase(it);
  return events;
}

void DevPages::tell_all(const std::string& event) {
  std::lock_guard g(lock_);
  for (const uint64_t page : alive_) events_[page].push_back(event);
}

void DevPages::tell(uint64_t page, std::string event) {
  if (alive_.contains(page)) events_[page].push_back(std::move(event));
}

void DevPages::let_go() {
  seller_ = 0;
  yielding_ = false;
  left_ = LeftBehind::page;
  went_ = 0;
  if (taker_ != 0) tell(taker_, R"({"lane":"free"})");
}

}  // namespace pos::platform
