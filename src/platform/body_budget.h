#pragma once
#include <atomic>
#include <cstddef>
#include <optional>

namespace pos::platform {

// The memory that the request bodies in flight may take together. A request takes its share
// before its body is read and gives it back once it has been answered, so however many local
// programs send large bodies at once, the bodies held never exceed the budget.
class BodyBudget {
 public:
  explicit BodyBudget(size_t bytes) : total_(bytes) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  class Share {
   public:
    Share() = default;
    Share(Share&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    Share& operator=(Share&& other) noexcept;
    ~Share() { give_back(); }

   private:
    friend class BodyBudget;
    Share(BodyBudget* budget, size_t bytes) : budget_(budget), bytes_(bytes) {}
    void give_back();
    BodyBudget* budget_ = nullptr;
    size_t bytes_ = 0;
  };

  // A share of `bytes`, or nullopt when the bodies in flight leave too little of the budget.
  std::optional<Share> take(size_t bytes);
  size_t total() const { return total_; }

 private:
  const size_t total_;
  std::atomic<size_t> used_{0};
};

}  // namespace pos::platform
