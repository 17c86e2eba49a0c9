/*
 * Gives the descriptor-backed links their shared reading and writing. read polls before it reads
 * and maps hang-ups and zero-byte reads onto ended or retry. write_waiting loops over a
 * non-blocking write and waits in short polls while the device holds back. It checks the atomic
 * cut flag before every write, so a write stalled on a device fails soon after cut.
 */
#include "fd_link.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "base/data_dir.h"

namespace pos::hal::mod {

FdLink::~FdLink() { ::close(fd_); }

int FdLink::duplicate_fd() const {
  // F_DUPFD_CLOEXEC sets close-on-exec in the same call that makes the copy, so no exec can slip
  // in between and inherit it.
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw LinkError(os_error_text(errno));
  return copy;
}

void FdLink::throw_if_cut() const {
  if (cut_.load()) throw LinkError(kLinkClosedText);
}

void FdLink::write_waiting(std::span<const uint8_t> bytes, int wait_ms) {
  using Clock = std::chrono::steady_clock;
  // progressed moves on with every byte accepted, so wait_ms bounds one stall rather than the
  // whole write.
  size_t sent = 0;
  auto progressed = Clock::now();
  while (sent < bytes.size()) {
    throw_if_cut();
    const ssize_t n = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      progressed = Clock::now();
      continue;
    }
    // A zero return for a non-empty request is treated as a failure, not retried.
    if (n == 0) throw LinkError("failed to write whole buffer");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) throw LinkError(os_error_text(errno));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - progressed).count();
    // With the 5000 ms stall limit, a device that takes nothing for five seconds fails the write
    // with the time-out text.
    if (waited >= wait_ms) throw LinkError(os_error_text(ETIMEDOUT));
    // In short waits, so a cut is seen at once.
    pollfd p{fd_, POLLOUT, 0};
    // Waits the smaller of 20 ms and what is left. For example, with 4990 of 5000 ms gone it waits
    // 10 ms. The poll's outcome itself is not used; the loop simply tries the write again.
    if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(kCutCheckMs, wait_ms - waited))) < 0 && errno != EINTR)
      throw LinkError(os_error_text(errno));
  }
}

ReadResult FdLink::read(std::span<uint8_t> buffer, int timeout_ms) {
  const auto status = [](ReadStatus st) { return ReadResult{st, 0, {}}; };
  const auto failed = [](int err) { return ReadResult{ReadStatus::failed, 0, os_error_text(err)}; };
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  // An interrupted poll is not a failure; the caller reads again.
  if (ready < 0) return errno == EINTR ? status(ReadStatus::retry) : failed(errno);
  if (ready == 0) return status(ReadStatus::retry);
  // POLLNVAL means the descriptor is not open, reported as EBADF.
  if (p.revents & POLLNVAL) return failed(EBADF);
  // A hung-up port keeps reporting readable with nothing to read; that is the end, not a
  // reason to spin.
  const bool hung_up = p.revents & (POLLHUP | POLLERR);
  const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
  if (n > 0) return {ReadStatus::data, static_cast<size_t>(n), {}};
  // Zero bytes ends the link only on a hang-up or where the subclass said so; otherwise it is
  // treated as nothing yet.
  if (n == 0) return status((hung_up || zero_read_ends_) ? ReadStatus::ended : ReadStatus::retry);
  const int err = errno;
  // With no bytes and no hang-up, these errors mean nothing yet. After a hang-up they mean the
  // end.
  if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ETIMEDOUT)
    return status(hung_up ? ReadStatus::ended : ReadStatus::retry);
  return failed(err);
}

}  // namespace pos::hal::mod
