#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "fd_link.h"
#include "base/data_dir.h"

namespace pos::hal::mod {
namespace {

bool under_dev(const std::string& path) { return path.starts_with("/dev/"); }

// A write-only device: nothing to read, but a device that goes away reports a hang-up or an error.
class DeviceFileLink final : public FdLink {
 public:
  explicit DeviceFileLink(int fd) : FdLink(fd, false) {}

  ReadResult read(std::span<uint8_t>, int timeout_ms) override {
    pollfd p{fd_, 0, 0};
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0) return errno == EINTR ? ReadResult{ReadStatus::retry, 0, {}} : ReadResult{ReadStatus::failed, 0, os_error_text(errno)};
    if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return {ReadStatus::ended, 0, {}};
    return {ReadStatus::retry, 0, {}};
  }

  void write_all(std::span<const uint8_t> bytes) override {
    write_waiting(bytes, kStallTimeoutMs);
  }

  void flush() override {}

  std::unique_ptr<Link> duplicate() override { return std::make_unique<DeviceFileLink>(duplicate_fd()); }
};

}  // namespace

std::unique_ptr<Link> open_device_file(const std::string& path) {
  if (!under_dev(path)) throw LinkError("not a device path (only files under /dev can be opened)");
  // ".." is resolved here too. A link inside /dev (a udev name for the printer) is followed; one that leads out of it is not.
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) throw LinkError(os_error_text(errno));
  const std::string target = resolved;
  if (!under_dev(target)) throw LinkError("not a device path (it leads to " + target + ")");
  const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw LinkError(os_error_text(errno));
  auto link = std::make_unique<DeviceFileLink>(fd);
  // Checked on the open descriptor, so a file swapped in after realpath is caught too.
  struct stat st{};
  if (::fstat(fd, &st) != 0) throw LinkError(os_error_text(errno));
  if (!S_ISCHR(st.st_mode)) throw LinkError("not a character device");
  return link;
}

}  // namespace pos::hal::mod
