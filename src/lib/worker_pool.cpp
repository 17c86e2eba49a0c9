/*
 * Runs queued tasks on a fixed set of threads: spawn appends under the lock and wakes one worker,
 * and the destructor lets workers drain the queue before it joins them.
 */
#include "worker_pool.h"

#include "panic.h"

namespace pos {

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard g(lock_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::spawn(std::function<void()> task) {
  {
    std::lock_guard g(lock_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock g(lock_);
      ready_.wait(g, [this] { return stopping_ || !queue_.empty(); });
      // The queue is empty here only once stopping is set, so tasks queued before destruction
      // still run.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Tasks answer their own failures; this only keeps the worker alive.
    catch_panic(task);
  }
}

}  // namespace pos
