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

// One device channel's events as JSON texts, kept until an event stream has sent them: the
// reader starts before the handle is answered, so early events must wait for the stream.
class EventBuffer {
 public:
  struct Event {
    std::string text;
    bool closing = false;
  };

  // Data events beyond this many bytes of text, with no stream taking them, drop the oldest.
  static constexpr size_t kMaxPendingBytes = 8 << 20;

  void push(std::string text, bool closing);
  // A new stream takes over from any earlier one (a reconnecting browser), which then ends.
  uint64_t attach();
  bool superseded(uint64_t stream);
  // The oldest event not yet sent, waiting up to `wait_ms`; nullopt on time-out or for a
  // superseded stream. It stays until `sent`, so an event a broken stream could not write
  // goes to the next stream.
  std::optional<Event> peek(uint64_t stream, int wait_ms);
  void sent(uint64_t stream);

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Event> events_;
  size_t bytes_ = 0;
  uint64_t stream_ = 0;
};

// The buffers of open channels by handle, each with the page that opened it (0 for none).
class EventBuffers {
 public:
  void attach(uint32_t handle, std::shared_ptr<EventBuffer> buffer, uint64_t page);
  std::shared_ptr<EventBuffer> find(uint32_t handle);
  void drop(uint32_t handle);
  // Drops every buffer of the page, whose links were closed with it.
  void drop_page(uint64_t page);

 private:
  struct Entry {
    std::shared_ptr<EventBuffer> buffer;
    uint64_t page = 0;
  };
  std::mutex lock_;
  std::map<uint32_t, Entry> buffers_;
};

}  // namespace pos::platform
