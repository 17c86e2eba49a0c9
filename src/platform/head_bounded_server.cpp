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

void refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(why + "\n", "text/plain");
}

// A request whose body has a length that is not one, or two lengths that differ, leaves unknown
// where its body ends and the next request starts: it is refused before anything else is judged.
bool refused_length(const httplib::Request& req, httplib::Response& res) {
  const auto [first, end] = req.headers.equal_range("Content-Length");
  for (auto it = first; it != end; ++it) {
    const std::string& value = it->second;
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
      refuse(res, 400, fmt::format("the request's Content-Length is not a length: \"{}\"", value.substr(0, 24)));
      return true;
    }
    if (value != first->second) {
      refuse(res, 400, fmt::format("the request gives two different Content-Length headers ({} and {}): which one "
                                   "its body has is not known",
                                   first->second.substr(0, 24), value.substr(0, 24)));
      return true;
    }
  }
  return false;
}

// What the library refuses by itself it answers with an empty body: each says why. A head it
// could not read leaves the rest of what was sent unread, which no next request could be told
// from: the connection ends with the answer.
httplib::Server::HandlerResponse explain_refusal(const httplib::Request& req, httplib::Response& res) {
  if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
  switch (res.status) {
    case 404:
      refuse(res, 404, "nothing is served at " + req.path);
      break;
    case 414:
      refuse(res, 414, fmt::format("the request's address is longer than the {} bytes the server takes",
                                   with_commas(CPPHTTPLIB_REQUEST_URI_MAX_LENGTH)));
      break;
    case 400:
      refuse(res, 400,
             req.method.empty() ? "the request's first line is not a request: a method, an address and HTTP/1.1"
                                : fmt::format("a header line of the request is not a header, or is longer than the {} "
                                              "bytes the server takes",
                                              with_commas(CPPHTTPLIB_HEADER_MAX_LENGTH)));
      break;
    default:
      return httplib::Server::HandlerResponse::Unhandled;
  }
  if (res.status != 404) HeadBoundedServer::end_after_answer(res);
  return httplib::Server::HandlerResponse::Handled;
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
  set_error_handler(HandlerWithResponse(explain_refusal));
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
    if (refused_length(req, res) || check(req, res) == HandlerResponse::Handled) {
      // The body stays unread: what follows it on the connection cannot be told from it.
      if (has_body(req)) end_after_answer(res);
      return HandlerResponse::Handled;
    }
    if (!connection || await_body(*connection, req, res)) return HandlerResponse::Unhandled;
    end_after_answer(res);
    return HandlerResponse::Handled;
  });
}

void HeadBoundedServer::end_after_answer(httplib::Response& res) {
  res.set_header("Connection", "close");
  if (ConnectionStream* connection = current_connection()) connection->abandon();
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
    refuse(res, 411, "a request body needs its Content-Length: a body sent without one (Transfer-Encoding) is not read");
    return false;
  }
  const std::string text = req.get_header_value("Content-Length");
  if (text.empty()) return true;
  // Digits only (refused_length); a length beyond 64 bits reads as the largest.
  const unsigned long long length = std::strtoull(text.c_str(), nullptr, 10);
  if (length > payload_max_length_) {
    refuse(res, 413, fmt::format("the request's Content-Length is more than the {} bytes the server takes",
                                 with_commas(payload_max_length_)));
    return false;
  }
  if (length > kSmallBody) {
    // Refused at once rather than kept waiting: a wait would hold a worker, and local programs
    // that send again whenever refused would soon hold them all.
    auto share = body_budget_.take(kBodyCost * length);
    if (!share) {
      refuse(res, 503,
             fmt::format("busy: the large request bodies being read take the {} MiB they may have together; try "
                         "again once they have been answered",
                         kBodyBudget >> 20));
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
  if (!complete) refuse(res, 408, "the request body did not arrive in time");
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
