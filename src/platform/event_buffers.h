#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pos::platform {

// One device channel's events as JSON texts, kept until its event stream takes them: the
// reader starts before the handle is answered, so early events must wait.
class EventBuffer {
 public:
  void push(std::string event, bool closing);
  // Next event, waiting up to `wait_ms`; nullopt on time-out. `done` turns true after the
  // closing event was taken.
  std::optional<std::string> pop(int wait_ms, bool& done);

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::pair<std::string, bool>> events_;
};

class EventBuffers {
 public:
  void attach(uint32_t handle, std::shared_ptr<EventBuffer> buffer);
  std::shared_ptr<EventBuffer> find(uint32_t handle);
  void drop(uint32_t handle);

 private:
  std::mutex lock_;
  std::map<uint32_t, std::shared_ptr<EventBuffer>> buffers_;
};

}  // namespace pos::platform
