/*
 * Grants shares of a fixed byte budget without a lock; a share gives its bytes back when it is
 * destroyed or assigned over.
 */
#include "body_budget.h"

namespace pos::platform {

BodyBudget::Share& BodyBudget::Share::operator=(Share&& other) noexcept {
  if (this != &other) {
    give_back();
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.budget_ = nullptr;
  }
  return *this;
}

void BodyBudget::Share::give_back() {
  if (budget_) budget_->used_.fetch_sub(bytes_);
  budget_ = nullptr;
}

std::optional<BodyBudget::Share> BodyBudget::take(size_t bytes) {
  size_t used = used_.load();
  do {
    // Compared as a difference so that a huge `bytes` cannot wrap; a failed exchange reloads
    // `used`, and the test runs again.
    if (bytes > total_ - used) return std::nullopt;
  } while (!used_.compare_exchange_weak(used, used + bytes));
  return Share(this, bytes);
}

}  // namespace pos::platform
