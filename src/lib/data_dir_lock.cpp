#include "data_dir_lock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/data_dir.h"
#include "base/log.h"

namespace pos {

std::optional<LockRefusal> lock_data_dir(const std::filesystem::path& folder) {
  const auto file = folder / "lane.lock";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Two windows on one lane.db would each checkpoint its own cart into the one recovery row.
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::nullopt;
  const int err = errno;
  if (fd >= 0) ::close(fd);
  if (err == EWOULDBLOCK)
    return LockRefusal{true, fmt::format("Varnetica POS is already running on the lane in {}; this second start ends. "
                                         "Use the window that is open, or close it before starting the lane again.",
                                         display_path(folder))};
  return LockRefusal{
      false, fmt::format("cannot lock {} ({}), which keeps a second start off this lane, so the lane does not start. "
                         "Stop every Varnetica POS on this data folder, remove {} (a folder, or a file that another "
                         "user's start left there), and start the lane again; the data folder must be on a local disk "
                         "and belong to the user that runs the lane.",
                         display_path(file), os_error_text(err), display_path(file))};
}

}  // namespace pos
