#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pos::platform {

// Connections that have sent nothing yet, new ones and kept ones between two requests, watched
// by one thread rather than each holding one of the server's workers: however many a local
// program opens and leaves silent, the page's requests find a worker free.
class QuietConnections {
 public:
  using Clock = std::chrono::steady_clock;
  struct Quiet {
    int fd;
    Clock::time_point until;  // closed unless a byte or a hang-up arrives before
    size_t requests_left;     // of the connection's keep-alive allowance
  };

  // `wake` gets each connection that has something to read (or has hung up), on the watching
  // thread; it must hand the connection on at once.
  explicit QuietConnections(std::function<void(Quiet)> wake);
  ~QuietConnections();
  QuietConnections(const QuietConnections&) = delete;
  QuietConnections& operator=(const QuietConnections&) = delete;

  // Watches `quiet`, or closes it once stopped.
  void park(Quiet quiet);
  // Closes every connection watched and ends the thread; later parks close at once.
  void stop();

 private:
  void run();
  void poke() const;

  const std::function<void(Quiet)> wake_;
  // More are not watched: the oldest is closed, so silent connections cannot take every
  // descriptor of the process (the database's files need some). Half the process's limit.
  const size_t max_quiet_;
  std::mutex lock_;
  std::condition_variable parked_;
  std::vector<Quiet> added_;
  bool stopped_ = false;
  int poke_fd_ = -1;
  std::thread thread_;
};

}  // namespace pos::platform
