/*
 * Implements the HTTP library's stream over a socket with a buffer of its own. The server calls
 * await_head to gather a request head, then await_body and take_body for a body, and read serves
 * the library buffered bytes before asking the socket. Every wait polls the socket together with
 * the cut descriptor, so a stopping server ends it. hold and end_request bracket a request's share
 * of the body budget.
 */
#include "connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace pos::platform {
namespace {

// Bytes asked of the socket at a time when the library reads a head byte by byte.
constexpr size_t kChunk = 16 * 1024;
// Bytes asked of the socket at a time for a body.
constexpr size_t kBodyChunk = 256 * 1024;

int poll_ms(std::chrono::microseconds wait) {
  // Rounded up, so a wait of 300 µs polls for 1 ms instead of 0, which would not wait at all.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

void address_text(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  // For any other family `text` stays empty, so `ip` becomes empty and `port` is left as it was.
  ip = text;
}

}  // namespace

bool ConnectionStream::wait(short events, int timeout_ms) const {
  pollfd p[2] = {{fd_, events, 0}, {cut_fd_, POLLIN, 0}};
  int n;
  while ((n = ::poll(p, 2, timeout_ms)) < 0 && errno == EINTR) {
  }
  // A readable cut descriptor means failure even when the socket is ready too; a timeout gives n
  // == 0 and so false.
  return n > 0 && p[1].revents == 0 && (p[0].revents & events) != 0;
}

bool ConnectionStream::is_readable() const { return is_readable_within(read_timeout_); }

bool ConnectionStream::is_readable_within(std::chrono::microseconds wait_time) const {
  return offset_ < buffer_.size() || wait(POLLIN, poll_ms(wait_time));
}

bool ConnectionStream::is_writable() const { return wait(POLLOUT, poll_ms(write_timeout_)); }

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (offset_ < buffer_.size()) {
    const size_t n = std::min(size, buffer_.size() - offset_);
    std::memcpy(ptr, buffer_.data() + offset_, n);
    offset_ += n;
    if (offset_ == buffer_.size()) {
      buffer_.clear();
      offset_ = 0;
    }
    return static_cast<ssize_t>(n);
  }
  if (!is_readable()) return -1;
  ssize_t n;
  // Reads of 16 KiB or more go straight into the caller's memory; smaller ones, such as a head
  // read byte by byte, are served from one 16 KiB recv into the buffer.
  if (size >= kChunk) {
    while ((n = ::recv(fd_, ptr, size, 0)) < 0 && errno == EINTR) {
    }
    return n;
  }
  buffer_.resize(kChunk);
  while ((n = ::recv(fd_, buffer_.data(), kChunk, 0)) < 0 && errno == EINTR) {
  }
  // On end of stream or error the buffer is emptied and 0 or -1 is returned; otherwise the call
  // repeats to serve from the bytes just read.
  buffer_.resize(n > 0 ? static_cast<size_t>(n) : 0);
  if (n <= 0) return n;
  return read(ptr, size);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (!is_writable()) return -1;
  ssize_t n;
  // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
  while ((n = ::send(fd_, ptr, size, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return n;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) address_text(addr, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) address_text(addr, ip, port);
}

bool ConnectionStream::head_complete() const {
  return std::string_view(buffer_).substr(offset_).find("\r\n\r\n") != std::string_view::npos;
}

bool ConnectionStream::receive_more(size_t want, Clock::time_point deadline) {
  // The time left is measured anew on each call, so the repeated calls of await_head or await_body
  // share one overall deadline.
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (left.count() <= 0 || !wait(POLLIN, poll_ms(left))) return false;
  const size_t had = buffer_.size();
  buffer_.resize(had + want);
  ssize_t n;
  while ((n = ::recv(fd_, buffer_.data() + had, want, 0)) < 0 && errno == EINTR) {
  }
  buffer_.resize(had + (n > 0 ? static_cast<size_t>(n) : 0));
  return n > 0;
}

bool ConnectionStream::await_head(Clock::time_point deadline) {
  // Each round reads up to 16 KiB and stops at the blank line or at kMaxHeadBytes of unconsumed
  // bytes.
  while (!head_complete() && buffer_.size() - offset_ < kMaxHeadBytes)
    if (!receive_more(kChunk, deadline)) return false;
  return true;
}

bool ConnectionStream::await_body(size_t length, Clock::time_point deadline) {
  // The head before it is consumed: the body starts the buffer, which is made its exact size.
  buffer_.erase(0, offset_);
  offset_ = 0;
  // Reserving the full length first lets the resizes in receive_more grow in place instead of
  // reallocating.
  buffer_.reserve(length);
  while (buffer_.size() < length)
    if (!receive_more(std::min(kBodyChunk, length - buffer_.size()), deadline)) return false;
  return true;
}

std::string ConnectionStream::take_body(size_t length) {
  std::string body;
  // The exact-fit case left by await_body: the buffer is handed over whole by swapping.
  if (offset_ == 0 && buffer_.size() == length) {
    body.swap(buffer_);
  } else {
    // A small body read with its head, and the start of the next request behind it.
    const size_t n = std::min(length, buffer_.size() - offset_);
    body.assign(buffer_, offset_, n);
    offset_ += n;
    if (offset_ == buffer_.size()) {
      buffer_.clear();
      offset_ = 0;
    }
  }
  return body;
}

void ConnectionStream::end_request() {
  // Assigning an empty share gives the request's bytes back to the budget.
  share_ = BodyBudget::Share();
  // A buffer grown past 16 KiB, for example by a 1 MiB body, is freed once it is empty, so an idle
  // connection does not keep it.
  if (buffer_.empty() && buffer_.capacity() > kChunk) std::string().swap(buffer_);
}

bool ConnectionStream::peer_gone(std::chrono::milliseconds wait_time) const {
  // Only a hang-up wakes the wait: bytes the peer sends are left for the next request.
  pollfd p[2] = {{fd_, POLLRDHUP, 0}, {cut_fd_, POLLIN, 0}};
  int n;
  while ((n = ::poll(p, 2, static_cast<int>(wait_time.count()))) < 0 && errno == EINTR) {
  }
  // A readable cut descriptor counts as gone too, so a stopping server ends this wait; the default
  // wait of 0 only checks.
  return n > 0 && (p[1].revents != 0 || (p[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0);
}

}  // namespace pos::platform
