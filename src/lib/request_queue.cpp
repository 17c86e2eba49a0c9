/*
 * Runs submitted tasks on a fixed set of threads. submit queues a task in its kind's line and
 * enters the kind in turns_ if it is not already there. Each worker takes the kind at the front of
 * turns_, runs one task from it, then sends the kind to the back if more of it wait. Every field
 * is guarded by lock_.
 */
#include "request_queue.h"

#include <fmt/format.h>

#include "base/panic.h"

namespace pos {

RequestQueue::RequestQueue(std::string family, Limits limits) : family_(std::move(family)), limits_(limits) {
  for (unsigned i = 0; i < limits_.threads; ++i) threads_.emplace_back([this] { work(); });
}

RequestQueue::~RequestQueue() {
  {
    std::lock_guard g(lock_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

std::optional<std::string> RequestQueue::submit(size_t kind, std::function<void()> task) {
  {
    std::lock_guard g(lock_);
    auto& line = lines_[kind];
    if (line.size() >= limits_.waiting_per_kind || waiting_ >= limits_.waiting_in_all) {
      const bool of_kind = line.size() >= limits_.waiting_per_kind;
      // operator[] made an empty line for a new kind, so a refusal removes it again.
      if (line.empty()) lines_.erase(kind);
      return fmt::format("busy: {} requests {}are already waiting for {}; try again once they have answered",
                         of_kind ? limits_.waiting_per_kind : limits_.waiting_in_all, of_kind ? "like this one " : "",
                         family_);
    }
    // A kind stands in turns_ at most once; a running one_per_kind kind rejoins only after its
    // task ends.
    if (line.empty() && !running_.contains(kind)) turns_.push_back(kind);
    line.push_back(std::move(task));
    ++waiting_;
  }
  ready_.notify_one();
  return std::nullopt;
}

void RequestQueue::work() {
  for (;;) {
    std::function<void()> task;
    size_t kind;
    {
      std::unique_lock g(lock_);
      ready_.wait(g, [this] { return stopping_ || !turns_.empty(); });
      // Once stopping, workers keep taking tasks until turns_ is empty, so queued tasks still run.
      if (turns_.empty()) return;
      kind = turns_.front();
      turns_.pop_front();
      auto line = lines_.find(kind);
      task = std::move(line->second.front());
      line->second.pop_front();
      if (line->second.empty())
        lines_.erase(line);
      else if (!limits_.one_per_kind)
        turns_.push_back(kind);
      if (limits_.one_per_kind) running_.insert(kind);
      --waiting_;
    }
    // Tasks answer their own failures; this only keeps the thread alive.
    catch_panic(task);
    if (limits_.one_per_kind) {
      {
        std::lock_guard g(lock_);
        running_.erase(kind);
        // The kind's turn comes only now, behind the kinds that arrived while it ran.
        if (lines_.contains(kind)) turns_.push_back(kind);
      }
      ready_.notify_one();
    }
  }
}

}  // namespace pos
