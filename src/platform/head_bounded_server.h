#pragma once
#include <httplib.h>

#include <atomic>
#include <chrono>

#include "connection_stream.h"

namespace pos::platform {

// An HTTP server whose connections must deliver each request's head within a bounded time, and
// of which only a few may be waiting for theirs at once: a local program dripping header bytes
// over many connections cannot hold every worker, so the lane's own page is always served.
class HeadBoundedServer : public httplib::Server {
 public:
  // The whole head of a request, from the connection's start or the end of the previous request.
  static constexpr auto kHeadTime = std::chrono::seconds(3);
  // A request's head normally arrives with its connection; one slower than this needs a slot.
  static constexpr auto kHeadGrace = std::chrono::milliseconds(250);
  static constexpr int kMaxSlowHeads = 8;

  // Call once bound. The library listens with a queue of five: in a burst of connections the rest
  // have their SYNs dropped and retried a second later, the page's own requests among them.
  bool widen_accept_queue();

  // The connection whose request the calling handler serves; null outside a handler.
  static ConnectionStream* current_connection();

 private:
  bool process_and_close_socket(int sock) override;
  bool await_head(ConnectionStream& connection);

  std::atomic<int> slow_heads_{0};
};

}  // namespace pos::platform
