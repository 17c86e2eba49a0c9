/*
 * Queues each device handle's events until a stream sends them. A newer attach supersedes older
 * streams, and peek then returns nothing to them. An event is only peeked, and leaves the queue
 * through sent after its write succeeds, so a failed write keeps it for the next stream.
 * EventBuffers keeps the owning page with each buffer so a page's end drops them all.
 */
#include "event_buffers.h"

#include <chrono>

namespace pos::platform {

void EventBuffer::push(std::string text, bool closing) {
  {
    std::lock_guard g(lock_);
    bytes_ += text.size();
    events_.push_back({std::move(text), closing});
    // Over the byte cap the oldest go first, but the newest always stays and a closing event at
    // the front stops the trimming.
    while (bytes_ > kMaxPendingBytes && events_.size() > 1 && !events_.front().closing) {
      bytes_ -= events_.front().text.size();
      events_.pop_front();
    }
  }
  ready_.notify_all();
}

uint64_t EventBuffer::attach() {
  std::lock_guard g(lock_);
  // Wakes a waiting peek of the older stream so it ends at once.
  ready_.notify_all();
  return ++stream_;
}

bool EventBuffer::superseded(uint64_t stream) {
  std::lock_guard g(lock_);
  return stream != stream_;
}

std::optional<EventBuffer::Event> EventBuffer::peek(uint64_t stream, int wait_ms) {
  std::unique_lock g(lock_);
  ready_.wait_for(g, std::chrono::milliseconds(wait_ms), [&] { return stream != stream_ || !events_.empty(); });
  if (stream != stream_ || events_.empty()) return std::nullopt;
  return events_.front();
}

void EventBuffer::sent(uint64_t stream) {
  std::lock_guard g(lock_);
  // A superseded stream must not pop: the front event now belongs to the newer stream.
  if (stream != stream_ || events_.empty()) return;
  bytes_ -= events_.front().text.size();
  events_.pop_front();
}

void EventBuffers::attach(uint32_t handle, std::shared_ptr<EventBuffer> buffer, uint64_t page) {
  std::lock_guard g(lock_);
  // Replaces any buffer held under the same handle.
  buffers_[handle] = {std::move(buffer), page};
}

std::shared_ptr<EventBuffer> EventBuffers::find(uint32_t handle) {
  std::lock_guard g(lock_);
  auto it = buffers_.find(handle);
  return it == buffers_.end() ? nullptr : it->second.buffer;
}

void EventBuffers::drop(uint32_t handle) {
  std::lock_guard g(lock_);
  buffers_.erase(handle);
}

void EventBuffers::drop_page(uint64_t page) {
  std::lock_guard g(lock_);
  std::erase_if(buffers_, [page](const auto& entry) { return entry.second.page == page; });
}

}  // namespace pos::platform
