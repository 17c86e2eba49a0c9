#include "lane_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "args.h"
#include "data_dir.h"

namespace pos {
namespace {

constexpr const char* kFileName = "lane.config.json";

std::filesystem::path data_folder(AppState& state, const char* command) {
  auto startup = state.startup();
  if (!startup) throw CommandError(std::string("state `StartupState` is not registered for command `") + command + "`");
  std::lock_guard g(startup->lock);
  if (startup->data_dir) return *startup->data_dir;
  // setup_lane records why the folder could not be resolved as its warning.
  throw CommandError(startup->warnings.empty() ? std::string("no app data folder") : startup->warnings.front());
}

std::string read_whole(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw CommandError(os_error_text(errno));
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw CommandError(os_error_text(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw CommandError(os_error_text(errno));
    done += static_cast<size_t>(n);
  }
}

void fsync_folder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw CommandError(os_error_text(errno));
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw CommandError(os_error_text(err));
}

// A crash mid-write must never leave a truncated file behind: the new content goes to a
// temporary file that replaces the old one only once it is on disk.
void replace_file(const std::filesystem::path& dir, const std::string& bytes) {
  // Saves may overlap (one task each); they must not share the temporary file.
  static std::mutex saving;
  std::lock_guard g(saving);
  const auto target = dir / kFileName;
  const auto temp = dir / (std::string(kFileName) + ".tmp");
  // The file holds the badge key: readable by this user only.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw CommandError(os_error_text(errno));
  try {
    write_all(fd, bytes);
    if (::fsync(fd) != 0) throw CommandError(os_error_text(errno));
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw CommandError(os_error_text(err));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw CommandError(os_error_text(err));
  }
  fsync_folder(dir);
}

std::string lane_config_text(const json& config) {
  // json (not ordered_json) keeps members in a std::map: sorted by key, byte order.
  return config.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace

ordered_json lane_config(const json&, AppState& state) {
  const auto path = data_folder(state, "lane_config") / kFileName;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Only a missing file means "no configuration yet"; any other failure must not pass for a
    // first start, which would write fresh defaults over the lane's settings and badge key.
    if (errno == ENOENT) return nullptr;
    throw CommandError(os_error_text(errno));
  }
  const std::string text = read_whole(path);
  try {
    return ordered_json::parse(text);
  } catch (const json::parse_error& e) {
    throw CommandError(e.what());
  }
}

ordered_json lane_config_save(const json& args, AppState& state) {
  const json& config = Args(args, "lane_config_save").any("config");
  const auto dir = data_folder(state, "lane_config_save");
  if (auto err = create_private_dir(dir)) throw CommandError(*err);
  replace_file(dir, lane_config_text(config));
  return nullptr;
}

}  // namespace pos
