#include "head_bounded_server.h"

#include <fmt/format.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "base/durable_file.h"

namespace pos::platform {
namespace {

// Handlers run on the thread that reads their connection.
thread_local ConnectionStream* serving = nullptr;

using Clock = ConnectionStream::Clock;

void close_socket(int sock) {
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

bool has_body(const httplib::Request& req) {
  const std::string length = req.get_header_value("Content-Length");
  return req.has_header("Transfer-Encoding") || (!length.empty() && length != "0");
}

}  // namespace

// The library's pool, which stops watching the quiet connections before its workers end, so a
// connection that wakes is never handed to a pool that has gone.
class HeadBoundedServer::Workers : public httplib::TaskQueue {
 public:
  Workers(HeadBoundedServer& server, size_t count) : server_(server), pool_(count) {}
  void enqueue(std::function<void()> fn) override { pool_.enqueue(std::move(fn)); }
  void shutdown() override {
    server_.quiet_.stop();
    server_.workers_ = nullptr;
    pool_.shutdown();
  }

 private:
  HeadBoundedServer& server_;
  httplib::ThreadPool pool_;
};

HeadBoundedServer::HeadBoundedServer()
    : cut_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), quiet_([this](QuietConnections::Quiet q) {
        // Only while the pool runs: its shutdown stops this watcher first. One that wakes with no
        // pool to serve it is closed, not left open for ever.
        if (Workers* workers = workers_.load())
          workers->enqueue([this, q] { serve(q.fd, q.requests_left, Clock::time_point::min()); });
        else
          close_socket(q.fd);
      }) {
  if (cut_fd_ < 0) throw std::runtime_error("cannot make the server's stop: no eventfd");
  set_worker_threads(CPPHTTPLIB_THREAD_POOL_COUNT);
}

HeadBoundedServer::~HeadBoundedServer() { ::close(cut_fd_); }

void HeadBoundedServer::stop_serving() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(cut_fd_, &one, sizeof one);
  stop();
}

void HeadBoundedServer::post(const std::string& pattern, BodyHandler handler) {
  Post(pattern, HandlerWithContentReader([handler = std::move(handler)](const httplib::Request& req,
                                                                       httplib::Response& res, const httplib::ContentReader&) {
    // The admission has read the whole body; the library's own reading would copy it piece by
    // piece into a string that grows by doubling. A request without a length has no body.
    ConnectionStream* connection = current_connection();
    const std::string length = req.get_header_value("Content-Length");
    std::string body = connection && !length.empty() ? connection->take_body(std::stoull(length)) : std::string();
    handler(req, std::move(body), res);
  }));
}

ConnectionStream* HeadBoundedServer::current_connection() { return serving; }

bool HeadBoundedServer::widen_accept_queue() { return ::listen(svr_sock_, SOMAXCONN) == 0; }

void HeadBoundedServer::set_worker_threads(size_t count) {
  new_task_queue = [this, count] {
    auto* workers = new Workers(*this, count);
    workers_ = workers;
    return workers;
  };
}

void HeadBoundedServer::set_admission(HandlerWithResponse check) {
  set_pre_routing_handler([this, check = std::move(check)](const httplib::Request& req, httplib::Response& res) {
    ConnectionStream* connection = current_connection();
    if (check(req, res) == HandlerResponse::Handled) {
      // The body stays unread: what follows it on the connection cannot be told from it.
      if (connection && has_body(req)) connection->abandon();
      return HandlerResponse::Handled;
    }
    if (!connection || await_body(*connection, req, res)) return HandlerResponse::Unhandled;
    connection->abandon();
    return HandlerResponse::Handled;
  });
}

bool HeadBoundedServer::await_head(ConnectionStream& connection) {
  const auto deadline = Clock::now() + kHeadTime;
  if (connection.await_head(Clock::now() + kHeadGrace)) return true;
  // Refused rather than queued: waiting heads must never hold the workers the page needs.
  if (++slow_heads_ > kMaxSlowHeads) {
    --slow_heads_;
    return false;
  }
  const bool complete = connection.await_head(deadline);
  --slow_heads_;
  return complete;
}

bool HeadBoundedServer::await_body(ConnectionStream& connection, const httplib::Request& req, httplib::Response& res) {
  if (req.has_header("Transfer-Encoding")) {
    res.status = 411;
    res.set_content("a request body needs its Content-Length: a body sent without one (Transfer-Encoding) is not read\n",
                    "text/plain");
    return false;
  }
  const std::string text = req.get_header_value("Content-Length");
  if (text.empty()) return true;
  char* end = nullptr;
  const unsigned long long length = std::strtoull(text.c_str(), &end, 10);
  if (text.size() > 20 || *end != '\0' || text.find_first_not_of("0123456789") != std::string::npos ||
      length > payload_max_length_) {
    res.status = 413;
    res.set_content(fmt::format("the request's Content-Length is not a length of at most the {} bytes the server takes\n",
                                with_commas(payload_max_length_)),
                    "text/plain");
    return false;
  }
  if (length > kSmallBody) {
    // Refused at once rather than kept waiting: a wait would hold a worker, and local programs
    // that send again whenever refused would soon hold them all.
    auto share = body_budget_.take(kBodyCost * length);
    if (!share) {
      res.status = 503;
      res.set_content(fmt::format("busy: the large request bodies being read take the {} MiB they may have "
                                  "together; try again once they have been answered\n",
                                  kBodyBudget >> 20),
                      "text/plain");
      return false;
    }
    connection.hold(std::move(*share));
  }
  const auto started = Clock::now();
  if (connection.await_body(length, started + kBodyGrace)) return true;
  bool complete = false;
  if (++slow_bodies_ <= kMaxSlowBodies)
    complete = connection.await_body(length, started + kHeadTime + std::chrono::seconds(length / kMinBodyRate));
  --slow_bodies_;
  if (!complete) {
    res.status = 408;
    res.set_content("the request body did not arrive in time\n", "text/plain");
  }
  return complete;
}

bool HeadBoundedServer::process_and_close_socket(int sock) {
  serve(sock, keep_alive_max_count_, Clock::now() + kHeadTime);
  return true;
}

// `silent_until`: how long the connection may stay silent before its next request; min when it
// has just shown it has something to read.
void HeadBoundedServer::serve(int sock, size_t requests_left, Clock::time_point silent_until) {
  using std::chrono::microseconds;
  using std::chrono::seconds;
  ConnectionStream connection(sock, cut_fd_, seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
                              seconds(write_timeout_sec_) + microseconds(write_timeout_usec_));
  serving = &connection;
  for (; requests_left > 0 && svr_sock_ != INVALID_SOCKET; --requests_left) {
    if (silent_until != Clock::time_point::min() && !connection.is_readable_within(microseconds(0))) {
      // Nothing sent yet: the connection waits without this worker.
      serving = nullptr;
      quiet_.park({sock, silent_until, requests_left});
      return;
    }
    if (!await_head(connection)) break;
    bool closed = false;
    const bool served = process_request(connection, requests_left == 1, closed, nullptr);
    connection.end_request();
    if (!served || closed || connection.abandoned()) break;
    // A kept connection may idle as long as the keep-alive allows before its next request starts.
    silent_until = Clock::now() + seconds(keep_alive_timeout_sec_);
  }
  serving = nullptr;
  close_socket(sock);
}

}  // namespace pos::platform
