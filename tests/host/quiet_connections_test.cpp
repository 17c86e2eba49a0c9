#include "platform/quiet_connections.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <vector>

namespace {

using pos::platform::QuietConnections;
using namespace std::chrono_literals;

// Whether the server's end of the pair was closed, seen from the client's end within `wait`.
bool closed_by_server(int client, std::chrono::milliseconds wait) {
  pollfd p{client, POLLIN, 0};
  char byte;
  return ::poll(&p, 1, static_cast<int>(wait.count())) == 1 && ::read(client, &byte, 1) == 0;
}

// A poll that fails (here: more descriptors than the lowered limit lets it take) cannot tell which
// connection has something to read: the watched ones are closed rather than polled again and
// again, and the watch goes on for the connections that come after.
TEST(QuietConnections, APollThatFailsClosesWhatItWatchesAndTheWatchGoesOn) {
  std::promise<int> woken;
  std::atomic<bool> woke{false};
  QuietConnections quiet([&](QuietConnections::Quiet q) {
    if (!woke.exchange(true)) woken.set_value(q.fd);
  });
  const auto later = QuietConnections::Clock::now() + 60s;
  std::vector<int> clients, servers;
  for (int i = 0; i < 9; ++i) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    clients.push_back(pair[0]);
    servers.push_back(pair[1]);
  }
  // Under a limit of one descriptor every poll of the watch fails, however the parks below are
  // taken in (one by one or all at once): each is closed whatever the watch's timing.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  for (const int server : servers) quiet.park({server, later, 1});
  std::vector<bool> closed;
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  for (const int client : clients)
    closed.push_back(closed_by_server(client, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::max(give_up - std::chrono::steady_clock::now(), {}))));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(closed, std::vector<bool>(clients.size(), true));
  for (const int client : clients) ::close(client);

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  quiet.park({pair[1], later, 1});
  ASSERT_EQ(::write(pair[0], "G", 1), 1);
  auto served = woken.get_future();
  ASSERT_EQ(served.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(served.get(), pair[1]);
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
