#pragma once
#include "link.h"

namespace pos::hal::mod {

// How long a link may make no progress writing or flushing before the write fails: a printer out
// of paper or holding flow control is given this long, never for ever.
constexpr int kStallTimeoutMs = 5000;

// Owns one descriptor and reads it with poll; serial ports and sockets differ in how they
// write, flush and treat a read of zero bytes.
class FdLink : public Link {
 public:
  FdLink(int fd, bool zero_read_ends) : fd_(fd), zero_read_ends_(zero_read_ends) {}
  ~FdLink() override;
  FdLink(const FdLink&) = delete;
  FdLink& operator=(const FdLink&) = delete;

  ReadResult read(std::span<uint8_t> buffer, int timeout_ms) override;

 protected:
  // A second descriptor on the same port or socket, close-on-exec.
  int duplicate_fd() const;
  // Writes every byte of a non-blocking descriptor, waiting up to `wait_ms` each time the
  // device holds its buffer back.
  void write_waiting(std::span<const uint8_t> bytes, int wait_ms);
  int fd_;

 private:
  const bool zero_read_ends_;
};

}  // namespace pos::hal::mod
