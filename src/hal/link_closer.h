#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pos::hal {

struct HalConnection;

// Waits for closed device links to end off the caller's thread, each on a thread of its own, so
// a printer that stopped reading holds up neither the caller nor the other links (a port that
// the next page must open again is let go as soon as its own reader and writer end).
class LinkCloser {
 public:
  LinkCloser() = default;
  LinkCloser(const LinkCloser&) = delete;
  LinkCloser& operator=(const LinkCloser&) = delete;
  // Waits for every link handed over.
  ~LinkCloser() { wait_all(); }

  // Takes links already told to close. Where no thread can start, waits for the link here.
  void hand_over(std::vector<std::shared_ptr<HalConnection>> links);
  // Waits for every link handed over so far.
  void wait_all();

 private:
  struct Closing {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  std::mutex lock_;
  std::vector<Closing> closing_;
};

}  // namespace pos::hal
