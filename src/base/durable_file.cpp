#include "durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "data_dir.h"
#include "log.h"

namespace pos {
namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "something other than a file";
}

// What stands at `file` whose links lead to something of `mode`, named with where they lead.
ReadRefusal not_a_file(const std::filesystem::path& file, mode_t mode) {
  struct stat link {};
  std::error_code ec;
  const auto target = std::filesystem::canonical(file, ec);
  if (::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && !ec)
    return {ReadRefusal::Why::not_a_file, 0, "a link to " + display_path(target) + ", " + kind_of(mode), 0};
  return {ReadRefusal::Why::not_a_file, 0, kind_of(mode), 0};
}

ReadRefusal os_error(int err) { return {ReadRefusal::Why::os_error, err, {}, 0}; }
ReadRefusal too_large(uint64_t size) { return {ReadRefusal::Why::too_large, 0, {}, size}; }

// Writes all bytes into the open file, fsyncs and closes it.
std::optional<int> fill_synced(Fd& f, std::string_view bytes) {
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

}  // namespace

std::optional<int> write_synced(const std::filesystem::path& file, std::string_view bytes, unsigned mode) {
  Fd f{::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode)};
  if (f.fd < 0) return errno;
  // An existing file keeps its old mode through O_CREAT.
  if (::fchmod(f.fd, mode) != 0) return errno;
  return fill_synced(f, bytes);
}

std::optional<int> create_synced(const std::filesystem::path& file, std::string_view bytes, unsigned mode) {
  // O_EXCL: whatever has the name, a link that leads nowhere included, stays as it is.
  Fd f{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode)};
  if (f.fd < 0) return errno;
  const auto failed = fill_synced(f, bytes);
  if (failed) ::unlink(file.c_str());
  return failed;
}

std::optional<int> sync_path(const std::filesystem::path& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return errno;
  if (::fsync(f.fd) != 0) return errno;
  return std::nullopt;
}

std::variant<std::string, ReadRefusal> read_regular_file(const std::filesystem::path& file, uint64_t max_bytes) {
  // Judged before it is opened, so that no device is ever opened ...
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return not_a_file(file, st.st_mode);
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return too_large(st.st_size);
  // ... and judged again once open, as what is read: something put in the file's place meanwhile
  // is opened without waiting for a writer, and not read.
  Fd f{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (f.fd < 0) return os_error(errno);
  if (::fstat(f.fd, &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return not_a_file(file, st.st_mode);
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return too_large(st.st_size);
  std::string out;
  char buf[4096];
  // One byte past the limit tells a file that grew while it was read.
  while (out.size() <= max_bytes) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
  return too_large(out.size());
}

std::string refusal_text(const ReadRefusal& refusal, uint64_t max_bytes) {
  switch (refusal.why) {
    case ReadRefusal::Why::not_a_file: return "it is " + refusal.what + ", not a file";
    case ReadRefusal::Why::too_large:
      return "it is " + with_commas(refusal.size) + " bytes long, more than the " + with_commas(max_bytes) + " bytes read";
    case ReadRefusal::Why::os_error: break;
  }
  return os_error_text(refusal.err);
}

std::optional<std::string> broken_link(const std::filesystem::path& file, int err) {
  if (err != ENOENT && err != ELOOP) return std::nullopt;
  // Each link in turn: the first one's target for a loop, the end of the chain for a missing file.
  std::filesystem::path at = file;
  bool link = false;
  for (int links = 0; links < 40; ++links) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(at, ec);
    if (ec) return std::nullopt;
    at = (at.parent_path() / target).lexically_normal();
    link = true;
    if (err == ELOOP) break;
  }
  if (!link) return std::nullopt;
  return "a link to " + display_path(at) + (err == ELOOP ? ", whose links go round in a loop" : ", which does not exist");
}

std::optional<std::filesystem::path> link_end(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return file;
  std::error_code ec;
  auto end = std::filesystem::canonical(file, ec);
  if (ec) return std::nullopt;
  return end;
}

std::string with_commas(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace pos
