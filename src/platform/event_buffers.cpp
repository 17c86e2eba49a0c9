#include "event_buffers.h"

#include <chrono>

namespace pos::platform {

void EventBuffer::push(std::string event, bool closing) {
  {
    std::lock_guard g(lock_);
    events_.emplace_back(std::move(event), closing);
  }
  ready_.notify_all();
}

std::optional<std::string> EventBuffer::pop(int wait_ms, bool& done) {
  std::unique_lock g(lock_);
  if (!ready_.wait_for(g, std::chrono::milliseconds(wait_ms), [this] { return !events_.empty(); }))
    return std::nullopt;
  auto [event, closing] = std::move(events_.front());
  events_.pop_front();
  done = closing;
  return event;
}

void EventBuffers::attach(uint32_t handle, std::shared_ptr<EventBuffer> buffer) {
  std::lock_guard g(lock_);
  buffers_[handle] = std::move(buffer);
}

std::shared_ptr<EventBuffer> EventBuffers::find(uint32_t handle) {
  std::lock_guard g(lock_);
  auto it = buffers_.find(handle);
  return it == buffers_.end() ? nullptr : it->second;
}

void EventBuffers::drop(uint32_t handle) {
  std::lock_guard g(lock_);
  buffers_.erase(handle);
}

}  // namespace pos::platform
