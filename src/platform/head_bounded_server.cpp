#include "head_bounded_server.h"

#include <sys/socket.h>
#include <unistd.h>

namespace pos::platform {
namespace {

// Handlers run on the thread that reads their connection.
thread_local ConnectionStream* serving = nullptr;

}  // namespace

ConnectionStream* HeadBoundedServer::current_connection() { return serving; }

bool HeadBoundedServer::widen_accept_queue() { return ::listen(svr_sock_, SOMAXCONN) == 0; }

bool HeadBoundedServer::await_head(ConnectionStream& connection) {
  const auto deadline = ConnectionStream::Clock::now() + kHeadTime;
  if (connection.await_head(ConnectionStream::Clock::now() + kHeadGrace)) return true;
  // Refused rather than queued: waiting heads must never hold the workers the page needs.
  if (++slow_heads_ > kMaxSlowHeads) {
    --slow_heads_;
    return false;
  }
  const bool complete = connection.await_head(deadline);
  --slow_heads_;
  return complete;
}

bool HeadBoundedServer::process_and_close_socket(int sock) {
  using std::chrono::microseconds;
  using std::chrono::seconds;
  ConnectionStream connection(sock, seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
                              seconds(write_timeout_sec_) + microseconds(write_timeout_usec_));
  serving = &connection;
  bool ok = false;
  for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    // A kept connection may idle as long as the keep-alive allows before its next request starts.
    if (left != keep_alive_max_count_ && !connection.is_readable_within(seconds(keep_alive_timeout_sec_))) break;
    if (!await_head(connection)) break;
    bool closed = false;
    ok = process_request(connection, left == 1, closed, nullptr);
    if (!ok || closed) break;
  }
  serving = nullptr;
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace pos::platform
