#include "lib/data_dir_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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
                           "; this second start ends. Use the lane that is running (its window, or the address its "
                           "development server printed), or stop it before starting the lane again."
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
  fs::remove(folder / "lane.lock");
  EXPECT_EQ(other_process_takes_it(), 1) << "lane.lock deleted by hand opens nothing";
  EXPECT_FALSE(fs::exists(folder / "lane.lock")) << "the refused start made none";
  // A program the lane starts does not inherit the locks and keep them after the lane has ended.
  const pid_t child = ::fork();
  if (child == 0) {
    // An ls that fails ends with 2, so an empty list is never taken for one without the lock.
    const std::string script = "fds=$(ls -l /proc/$$/fd) || exit 2; echo \"$fds\" | grep -c " + folder.string();
    ::execl("/bin/sh", "sh", "-c", script.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 1) << "grep -c found the folder or its lock file among an exec'd program's descriptors";
}

// A lane of a release that locks only lane.lock keeps this one off, as this one keeps it off.
TEST_F(DataDirLock, ALockFileHeldByAnEarlierReleaseRefusesAsASecondStart) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t earlier = ::fork();
  if (earlier == 0) {
    const int fd = ::open((folder / "lane.lock").c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    [[maybe_unused]] const ssize_t said = ::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  char locked;
  ASSERT_EQ(::read(ready[0], &locked, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(other_process_takes_it(), 1);
  ::kill(earlier, SIGKILL);
  ::waitpid(earlier, nullptr, 0);
  EXPECT_EQ(other_process_takes_it(), 0) << "and the folder is free once it ends";
}

TEST_F(DataDirLock, AFolderThatCannotBeLockedRefusesTheStartWithoutSendingTheStoreToRemoveAnything) {
  std::ofstream(folder / "not-a-folder") << "x";
  const auto refusal = pos::lock_data_dir(folder / "not-a-folder");
  ASSERT_TRUE(refusal);
  EXPECT_FALSE(refusal->held_elsewhere);
  EXPECT_EQ(refusal->text, "cannot lock " + (folder / "not-a-folder").string() +
                               " (Not a directory (os error 20)), which keeps a second start off this lane, so the lane "
                               "does not start. Stop every Varnetica POS on this data folder and start the lane again; "
                               "the data folder must be on a local disk and belong to the user that runs the lane.");
}

// What a lock file the lane cannot take answers, in a process of `uid` (the tests run as root,
// which any file lets in): exit 0 when it was refused with the file named and `advice`, 1 when taken.
int refused_as(uid_t uid, const fs::path& folder, const std::string& advice = "") {
  const pid_t child = ::fork();
  if (child == 0) {
    if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(2);
    const auto refusal = pos::lock_data_dir(folder);
    if (!refusal) ::_exit(1);
    const std::string file = (folder / "lane.lock").string();
    const std::string said = advice.empty() ? "so the lane does not start. Stop every Varnetica POS on this data "
                                              "folder, remove " + file
                                            : advice;
    ::_exit(!refusal->held_elsewhere && refusal->text.rfind("cannot lock " + file + " (", 0) == 0 &&
                    refusal->text.find(said) != std::string::npos &&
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

// A folder the lane may not write, with or without its own lane.lock in it, holds nothing to
// remove: the advice is to let the lane write there.
TEST_F(DataDirLock, AReadOnlyFolderIsToBeMadeWritableNotCleared) {
  constexpr uid_t kLaneUser = 54321;
  const uid_t user = ::geteuid() == 0 ? kLaneUser : ::geteuid();
  const std::string advice = "(Permission denied (os error 13)), which keeps a second start off this lane, so the lane "
                             "does not start. The data folder " + folder.string() +
                             " cannot be written: let the user that runs the lane write to it and its files, and start "
                             "the lane again; the data folder must be on a local disk";
  ASSERT_EQ(::chown(folder.c_str(), user, user), 0);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(refused_as(user, folder, advice), 0) << "no lane.lock yet";
  fs::permissions(folder, fs::perms::owner_all);
  {
    std::ofstream(folder / "lane.lock");
  }
  ASSERT_EQ(::chown((folder / "lane.lock").c_str(), user, user), 0);
  fs::permissions(folder / "lane.lock", fs::perms::owner_read);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(refused_as(user, folder, advice), 0) << "the lane's own lane.lock, read-only with its folder";
  fs::permissions(folder, fs::perms::owner_all);
}

// A link in lane.lock's place is never followed: one left by another user could have the lane
// create or lock a file anywhere this user may write.
TEST_F(DataDirLock, ALockFileThatIsALinkRefusesTheStartAndIsNotFollowed) {
  const fs::path outside = folder.string() + "-outside";
  fs::create_directories(outside);
  fs::create_symlink(outside / "made-by-the-lane", folder / "lane.lock");
  EXPECT_EQ(refused_as(0, folder), 0);
  EXPECT_FALSE(fs::exists(outside / "made-by-the-lane"));
  fs::remove_all(outside);
}

}  // namespace
