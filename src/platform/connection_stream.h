#pragma once
#include <httplib.h>

#include <chrono>
#include <string>

#include "body_budget.h"

namespace pos::platform {

// One accepted connection of the development server, read through a buffer of its own so the
// server can see a request's head arrive before any worker parses it.
class ConnectionStream : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  // `cut_fd` becomes readable when the server stops: every wait of the connection ends then.
  ConnectionStream(int fd, int cut_fd, std::chrono::microseconds read_timeout, std::chrono::microseconds write_timeout)
      : fd_(fd), cut_fd_(cut_fd), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return fd_; }

  // Whether a byte can be read before `wait` passes.
  bool is_readable_within(std::chrono::microseconds wait) const;
  // Reads until the buffered bytes hold a whole request head (through the blank line) or as
  // many bytes as a head may have. False when `deadline` passes first or the peer leaves.
  bool await_head(Clock::time_point deadline);
  // Reads until the bytes not yet consumed hold `length` bytes (a request's body, its head read),
  // into a buffer of that size. False when `deadline` passes first or the peer leaves.
  bool await_body(size_t length, Clock::time_point deadline);
  // The `length` bytes that await_body gathered, consumed: the buffer itself where it holds
  // nothing else, so a body is never copied.
  std::string take_body(size_t length);
  // Holds the request's share of the body budget until end_request.
  void hold(BodyBudget::Share share) { share_ = std::move(share); }
  // The request has been answered: its share goes back, and a large buffer it left is let go.
  void end_request();
  // The request under way leaves the connection unusable (its body unread): close it once answered.
  void abandon() { abandoned_ = true; }
  bool abandoned() const { return abandoned_; }
  // Waits up to `wait` for the peer to hang up; true once it has (a client that gave up).
  bool peer_gone(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const;

  // A head longer than this is left for the library to refuse.
  static constexpr size_t kMaxHeadBytes = 64 * 1024;

 private:
  bool head_complete() const;
  // Waits up to `timeout_ms` for `events` on the connection; false once the server stops.
  bool wait(short events, int timeout_ms) const;
  // Waits until `deadline` for bytes and appends up to `want` of them; false when none came (the
  // deadline passed or the peer left).
  bool receive_more(size_t want, Clock::time_point deadline);

  int fd_;
  int cut_fd_;
  std::chrono::microseconds read_timeout_;
  std::chrono::microseconds write_timeout_;
  std::string buffer_;
  size_t offset_ = 0;
  bool abandoned_ = false;
  BodyBudget::Share share_;
};

}  // namespace pos::platform
