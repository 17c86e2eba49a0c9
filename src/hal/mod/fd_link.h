#pragma once
#include <atomic>

#include "link.h"

namespace pos::hal::mod {

// How long a link may make no progress writing or flushing before the write fails: a printer out
// of paper or holding flow control is given this long, never for ever.
constexpr int kStallTimeoutMs = 5000;
// How often a write held back by its device looks whether the link was cut.
constexpr int kCutCheckMs = 20;

// Owns one descriptor and reads it with poll; serial ports and sockets differ in how they
// write, flush and treat a read of zero bytes.
class FdLink : public Link {
 public:
  FdLink(int fd, bool zero_read_ends) : fd_(fd), zero_read_ends_(zero_read_ends) {}
  ~FdLink() override;
  FdLink(const FdLink&) = delete;
  FdLink& operator=(const FdLink&) = delete;

  ReadResult read(std::span<uint8_t> buffer, int timeout_ms) override;
  void cut() override { cut_.store(true); }

 protected:
  // A second descriptor on the same port or socket, close-on-exec.
  int duplicate_fd() const;
  // Writes every byte of a non-blocking descriptor, waiting up to `wait_ms` each time the
  // device holds its buffer back.
  void write_waiting(std::span<const uint8_t> bytes, int wait_ms);
  // Throws the closed link's text once the link was cut.
  void throw_if_cut() const;
  int fd_;
  std::atomic<bool> cut_{false};

 private:
  const bool zero_read_ends_;
};

}  // namespace pos::hal::mod
