#include "lib/data_dir_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class DataDirLock : public testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/lane-lock-XXXXXX";
    folder = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(folder); }

  // Whether a separate process may take the folder now (0: taken, 1: refused, 2: wrong text).
  int other_process_takes_it() {
    const pid_t child = ::fork();
    if (child == 0) {
      const auto busy = pos::lock_data_dir(folder);
      if (!busy) ::_exit(0);
      ::_exit(*busy == "Varnetica POS is already running on the lane in " + folder.string() +
                           "; this second start ends. Use the window that is open, or close it before starting the "
                           "lane again."
                  ? 1
                  : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WEXITSTATUS(status);
  }

  fs::path folder;
};

TEST_F(DataDirLock, AFolderIsTakenByOneProcessUntilItEnds) {
  EXPECT_EQ(other_process_takes_it(), 0) << "a free folder is taken, and given back when that process ends";
  EXPECT_EQ(pos::lock_data_dir(folder), std::nullopt);
  EXPECT_EQ(fs::status(folder / "lane.lock").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(other_process_takes_it(), 1);
  // A program the lane starts does not inherit the lock and keep it after the lane has ended.
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", "ls -l /proc/$$/fd | grep -c lane.lock", nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 1) << "grep -c found the lock file among an exec'd program's descriptors";
}

TEST_F(DataDirLock, AFolderWithoutALockFileDoesNotStopTheStart) {
  fs::create_directories(folder / "lane.lock" / "in-the-way");
  EXPECT_EQ(pos::lock_data_dir(folder), std::nullopt);
}

}  // namespace
