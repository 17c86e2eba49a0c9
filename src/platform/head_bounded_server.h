#pragma once
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "body_budget.h"
#include "connection_stream.h"
#include "quiet_connections.h"

namespace pos::platform {

// An HTTP server whose connections must deliver each request's head, and then its body, within a
// bounded time, and of which only a few may be waiting for either at once; connections that have
// sent nothing wait without a worker. A local program dripping bytes over many connections, or
// opening many and staying silent, cannot hold every worker, so the lane's own page is always served.
class HeadBoundedServer : public httplib::Server {
 public:
  // The whole head of a request, from the connection's start or its first byte after the previous request.
  static constexpr auto kHeadTime = std::chrono::seconds(3);
  // A request's head normally arrives with its connection; one slower than this needs a slot.
  static constexpr auto kHeadGrace = std::chrono::milliseconds(250);
  static constexpr int kMaxSlowHeads = 8;
  // A body normally follows its head at once; one slower than this needs a slot of its own, and
  // must arrive whole within kHeadTime and a second for every kMinBodyRate bytes.
  static constexpr auto kBodyGrace = std::chrono::milliseconds(250);
  static constexpr size_t kMinBodyRate = size_t{4} << 20;
  static constexpr int kMaxSlowBodies = 8;
  // A body takes up to three times its length while it is read and decoded (its bytes, given
  // back as they are read, and the JSON library's buffers for a long text, which grow by
  // doubling), and the large bodies in flight share this much, two of the largest at once; one
  // beyond it is refused (503) before it is read. Bodies up to kSmallBody are let in whatever the
  // large ones take, so the page's own requests are always read: a worker reads one body at a
  // time, which bounds them.
  static constexpr size_t kBodyCost = 3;
  static constexpr size_t kBodyBudget = size_t{384} << 20;
  static constexpr size_t kSmallBody = size_t{1} << 20;

  // Gets a request's whole body, which the server read before the handler runs, without a copy.
  using BodyHandler = std::function<void(const httplib::Request&, std::string body, httplib::Response&)>;

  HeadBoundedServer();
  ~HeadBoundedServer() override;

  // Call once bound. The library listens with a queue of five: in a burst of connections the rest
  // have their SYNs dropped and retried a second later, the page's own requests among them.
  bool widen_accept_queue();
  // The number of workers that serve requests.
  void set_worker_threads(size_t count);
  // `check` sees each request's head before its body is read; a request it lets through then has
  // its body read within the bounds above, or is answered 408 (too slow), 411 (a body without a
  // length) or 413 (larger than the payload limit) and its connection closed.
  void set_admission(HandlerWithResponse check);
  // A POST route whose handler takes the body the server has read.
  void post(const std::string& pattern, BodyHandler handler);
  // Stops listening and ends every connection's wait (for a head, a body, a slow reader of an
  // answer, a client's hang-up) at once rather than at its deadline; the workers end as soon as
  // their handlers return.
  void stop_serving();

  // The connection whose request the calling handler serves; null outside a handler.
  static ConnectionStream* current_connection();
  // The request leaves its connection unusable (what it sent is not all read): the connection
  // ends once the answer is sent, and the answer says so.
  static void end_after_answer(httplib::Response& res);

 private:
  class Workers;

  bool process_and_close_socket(int sock) override;
  void serve(int sock, size_t requests_left, QuietConnections::Clock::time_point silent_until);
  bool await_head(ConnectionStream& connection);
  bool await_body(ConnectionStream& connection, const httplib::Request& req, httplib::Response& res);

  std::atomic<int> slow_heads_{0};
  std::atomic<int> slow_bodies_{0};
  std::atomic<Workers*> workers_{nullptr};
  BodyBudget body_budget_{kBodyBudget};
  // Readable once the server stops.
  int cut_fd_ = -1;
  QuietConnections quiet_;
};

}  // namespace pos::platform
