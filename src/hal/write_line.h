#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pos::hal {

namespace mod {
class Link;
}

// The writes of one device link, one after another on a thread of the link's own: a device that
// stopped reading holds up its own writes, never another device's nor the threads that hand the
// writes over.
class WriteLine {
 public:
  // The printer driver waits for each piece of a receipt before the next, so a deeper line means
  // a page that writes without waiting.
  static constexpr size_t kMaxWaiting = 16;
  // Told nothing once the bytes are written and flushed, or the failure's text.
  using Done = std::function<void(const std::optional<std::string>& error)>;

  // `device` names the link in the busy refusal. Throws CommandError when the thread cannot start.
  // Going, it closes the line and waits for its thread.
  WriteLine(mod::Link& link, std::string device, const std::string& thread_name);
  ~WriteLine();
  WriteLine(const WriteLine&) = delete;
  WriteLine& operator=(const WriteLine&) = delete;

  // Queues a write; throws CommandError with the busy refusal when kMaxWaiting writes wait, or
  // with the closing text once the line is closed.
  void submit(std::vector<uint8_t> bytes, Done done);
  // Answers the writes still waiting with `why` and refuses later ones; returns at once, while
  // the write under way ends by itself (the link's time-out bounds it). Later calls do nothing.
  void close(const std::string& why);
  // Waits for the write under way, if any, and the line's thread to end; call after close.
  void join();

 private:
  struct Write {
    std::vector<uint8_t> bytes;
    Done done;
  };
  void run();

  mod::Link& link_;
  const std::string device_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Write> waiting_;
  std::optional<std::string> closed_;
  std::mutex join_lock_;
  std::thread thread_;
};

}  // namespace pos::hal
