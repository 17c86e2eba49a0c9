#include "data_dir_lock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/data_dir.h"
#include "base/log.h"

namespace pos {
namespace {

LockRefusal held_elsewhere(const std::filesystem::path& folder) {
  // Said the same whichever way either start runs: the lane may be a window or a development server.
  return {true, fmt::format("Varnetica POS is already running on the lane in {}; this second start ends. Use the lane "
                            "that is running (its window, or the address its development server printed), or stop it "
                            "before starting the lane again.",
                            display_path(folder))};
}

constexpr const char* kWhy = "which keeps a second start off this lane, so the lane does not start.";
constexpr const char* kWhere =
    "the data folder must be on a local disk and belong to the user that runs the lane.";

// An exclusive lock on `fd`, kept until the process ends. Answers the errno of the failure.
std::optional<int> take(int fd) {
  if (fd < 0) return errno;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::nullopt;
  const int err = errno;
  ::close(fd);
  return err;
}

}  // namespace

std::optional<LockRefusal> lock_data_dir(const std::filesystem::path& folder) {
  // Two windows on one lane.db would each checkpoint its own cart into the one recovery row. The
  // lock that counts is on the folder itself, which cannot be removed while the lane's files are in
  // it: a lock file deleted by hand would let a second start make and lock a new one.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (const auto err = take(dir)) {
    if (*err == EWOULDBLOCK) return held_elsewhere(folder);
    return LockRefusal{false, fmt::format("cannot lock {} ({}), {} Stop every Varnetica POS on this data folder and "
                                          "start the lane again; {}",
                                          display_path(folder), os_error_text(*err), kWhy, kWhere)};
  }
  // lane.lock too, the lock of the releases before the folder's: a lane of such a release on this
  // folder and this one keep each other off. Never through a link, which could have the file made
  // anywhere this user may write.
  const auto file = folder / "lane.lock";
  if (const auto err = take(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))) {
    ::close(dir);
    if (*err == EWOULDBLOCK) return held_elsewhere(folder);
    // A lane.lock of the lane's own (or none at all) that cannot be opened is a folder the lane
    // may not write: there is nothing to remove, the folder is to be made writable.
    struct stat st {};
    const bool there = ::lstat(file.c_str(), &st) == 0;
    if (!there || (S_ISREG(st.st_mode) && st.st_uid == ::geteuid())) {
      const char* fix = *err == EROFS                     ? "mount the disk it is on for writing"
                        : *err == ENOSPC || *err == EDQUOT ? "free some space on its disk"
                                                           : "let the user that runs the lane write to it and its files";
      return LockRefusal{false, fmt::format("cannot lock {} ({}), {} The data folder {} cannot be written: {}, and start "
                                            "the lane again; {}",
                                            display_path(file), os_error_text(*err), kWhy, display_path(folder), fix,
                                            kWhere)};
    }
    return LockRefusal{false, fmt::format("cannot lock {} ({}), {} Stop every Varnetica POS on this data folder, remove "
                                          "{} (a folder, a link, or a file that another user's start left there), and "
                                          "start the lane again; {}",
                                          display_path(file), os_error_text(*err), kWhy, display_path(file), kWhere)};
  }
  return std::nullopt;
}

}  // namespace pos
