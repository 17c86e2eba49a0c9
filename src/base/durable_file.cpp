#include "durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pos {
namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<int> write_synced(const std::filesystem::path& file, std::string_view bytes, unsigned mode) {
  Fd f{::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode)};
  if (f.fd < 0) return errno;
  // An existing file keeps its old mode through O_CREAT.
  if (::fchmod(f.fd, mode) != 0) return errno;
  while (!bytes.empty()) {
    const ssize_t n = ::write(f.fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(f.fd) != 0) return errno;
  const int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) return errno;
  return std::nullopt;
}

std::optional<int> sync_path(const std::filesystem::path& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return errno;
  if (::fsync(f.fd) != 0) return errno;
  return std::nullopt;
}

std::optional<int> read_whole(const std::filesystem::path& file, std::string& out) {
  Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return errno;
  out.clear();
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return std::nullopt;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace pos
