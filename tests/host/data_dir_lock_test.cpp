#include "lib/data_dir_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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
      ::_exit(busy->held_elsewhere && busy->text == "Varnetica POS is already running on the lane in " + folder.string() +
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
    // An ls that fails ends with 2, so an empty list is never taken for one without the lock.
    ::execl("/bin/sh", "sh", "-c", "fds=$(ls -l /proc/$$/fd) || exit 2; echo \"$fds\" | grep -c lane.lock", nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 1) << "grep -c found the lock file among an exec'd program's descriptors";
}

// What a lock file the lane cannot take answers, in a process of `uid` (the tests run as root,
// which any file lets in): exit 0 when it was refused with the file named, 1 when taken.
int refused_as(uid_t uid, const fs::path& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(2);
    const auto refusal = pos::lock_data_dir(folder);
    if (!refusal) ::_exit(1);
    const std::string file = (folder / "lane.lock").string();
    ::_exit(!refusal->held_elsewhere && refusal->text.rfind("cannot lock " + file + " (", 0) == 0 &&
                    refusal->text.find("so the lane does not start. Stop every Varnetica POS on this data folder, "
                                       "remove " + file) != std::string::npos &&
                    refusal->text.find("the data folder must be on a local disk") != std::string::npos
                ? 0
                : 3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WEXITSTATUS(status);
}

TEST_F(DataDirLock, ALockFileThatCannotBeTakenRefusesTheStart) {
  fs::create_directories(folder / "lane.lock" / "in-the-way");
  EXPECT_EQ(refused_as(0, folder), 0) << "lane.lock is a folder";
  fs::remove_all(folder / "lane.lock");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave a file of another user";
  constexpr uid_t kLaneUser = 54321;
  ASSERT_EQ(::chown(folder.c_str(), kLaneUser, kLaneUser), 0);
  {
    std::ofstream(folder / "lane.lock");
  }
  // Left by a start under sudo: root's, and readable by nobody.
  fs::permissions(folder / "lane.lock", fs::perms::none);
  EXPECT_EQ(refused_as(kLaneUser, folder), 0) << "root's lane.lock with mode 000";
  // Another user's, readable by all.
  ASSERT_EQ(::chown((folder / "lane.lock").c_str(), 4242, 4242), 0);
  fs::permissions(folder / "lane.lock", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                            fs::perms::others_read);
  EXPECT_EQ(refused_as(kLaneUser, folder), 0) << "another user's lane.lock";
}

}  // namespace
