/*
 * Idle connections are kept on one background thread instead of on workers. park() queues a
 * connection under the mutex, then wakes the thread both through the condition variable, for when
 * it sleeps with nothing watched, and through the eventfd, for when it is blocked in poll. run()
 * merges the queue, closes the oldest past the cap, and polls until the nearest deadline. It hands
 * readable or hung-up connections to wake_ and closes expired ones. stop() sets the flag, wakes
 * and joins the thread, then closes whatever was queued but never merged.
 */
#include "quiet_connections.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace pos::platform {
namespace {

void close_connection(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// Half the soft open-file limit, clamped to 64..4096: a limit of 1024 gives 512, and 100 gives 64
// (50 raised). No limit, or a failing getrlimit, gives 4096.
size_t half_the_descriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
  return std::clamp<size_t>(limit.rlim_cur / 2, 64, 4096);
}

}  // namespace

QuietConnections::QuietConnections(std::function<void(Quiet)> wake)
    : wake_(std::move(wake)), max_quiet_(half_the_descriptors()) {
  // Made before the thread starts, since run() polls it. Non-blocking, so poke's write and the
  // drain's read never wait.
  poke_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (poke_fd_ < 0) throw std::runtime_error("cannot watch quiet connections: no eventfd");
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "http-quiet");
    run();
  });
}

QuietConnections::~QuietConnections() {
  stop();
  ::close(poke_fd_);
}

void QuietConnections::poke() const {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(poke_fd_, &one, sizeof one);
}

void QuietConnections::park(Quiet quiet) {
  {
    std::lock_guard g(lock_);
    if (!stopped_) {
      added_.push_back(quiet);
      // An fd of -1 marks the connection as handed to the watcher; once stopped, the fd stays and
      // park closes it below.
      quiet.fd = -1;
    }
  }
  if (quiet.fd >= 0) {
    close_connection(quiet.fd);
    return;
  }
  parked_.notify_one();
  poke();
}

void QuietConnections::stop() {
  {
    std::lock_guard g(lock_);
    stopped_ = true;
  }
  parked_.notify_one();
  poke();
  if (thread_.joinable()) thread_.join();
  for (const Quiet& q : added_) close_connection(q.fd);
  added_.clear();
}

void QuietConnections::run() {
  std::vector<Quiet> watched;  // oldest first
  std::vector<pollfd> polled;
  for (;;) {
    {
      std::unique_lock g(lock_);
      // Nothing to poll: the thread sleeps until a connection comes or the watch stops.
      if (watched.empty()) parked_.wait(g, [this] { return stopped_ || !added_.empty(); });
      if (stopped_) break;
      watched.insert(watched.end(), added_.begin(), added_.end());
      added_.clear();
    }
    // watched is oldest first, so dropping from the front closes the oldest: a cap of 64 with 66
    // watched closes the first 2.
    if (watched.size() > max_quiet_) {
      const auto over = watched.size() - max_quiet_;
      for (size_t i = 0; i < over; ++i) close_connection(watched[i].fd);
      watched.erase(watched.begin(), watched.begin() + static_cast<std::ptrdiff_t>(over));
    }
    auto next = Clock::time_point::max();
    // Slot 0 is always the eventfd, so watched[i] pairs with polled[i + 1].
    polled.assign(1, pollfd{poke_fd_, POLLIN, 0});
    for (const Quiet& q : watched) {
      polled.push_back({q.fd, POLLIN | POLLRDHUP, 0});
      next = std::min(next, q.until);
    }
    int wait = -1;
    // Rounding up keeps poll from waking just short of a deadline and looping with nothing due:
    // 2.3 ms left waits 3, and a passed deadline waits 0.
    if (next != Clock::time_point::max())
      wait = static_cast<int>(std::max<int64_t>(
          0, std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count()));
    if (::poll(polled.data(), polled.size(), wait) < 0) {
      if (errno == EINTR) continue;
      // The system cannot watch them now (short of memory, or of descriptors under a lowered
      // limit): they are closed, and their clients connect again. Polling them again at once
      // would fail the same way, for ever, on a whole core.
      for (const Quiet& q : watched) close_connection(q.fd);
      watched.clear();
      continue;
    }
    // Reading resets the counter so the eventfd stops polling ready; the count itself is unused.
    if (polled[0].revents) {
      uint64_t count;
      [[maybe_unused]] const ssize_t n = ::read(poke_fd_, &count, sizeof count);
    }
    const auto now = Clock::now();
    std::vector<Quiet> still;
    still.reserve(watched.size());
    for (size_t i = 0; i < watched.size(); ++i) {
      // Any event, including POLLERR or POLLHUP, passes the connection to wake_ and it leaves the
      // watch; wake_ holds it from then on.
      if (polled[i + 1].revents) wake_(watched[i]);
      else if (now >= watched[i].until) close_connection(watched[i].fd);
      else still.push_back(watched[i]);
    }
    watched.swap(still);
  }
  // Reached only after stop; stop() closes what was still queued in added_.
  for (const Quiet& q : watched) close_connection(q.fd);
}

}  // namespace pos::platform
