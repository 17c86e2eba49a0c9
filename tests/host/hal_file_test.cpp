/*
 * Tests hal_open_file against pseudo-terminals from hal_test_support. Each open passes the
 * request, a HalState that holds the open links, an event context, and as its last argument the
 * path configured as the printer file. Bytes written with write_and_wait arrive on the terminal's
 * master side, and a hang-up produces one closed event. Paths other than the configured one, paths
 * outside /dev, and links leading out of /dev are refused with texts naming the path and reason.
 * close_page drops only the links opened under one page number.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "hal_test_support.h"

namespace {

using namespace hal_test;
using pos::hal::HalState;
namespace fs = std::filesystem;

// onEvent must be present for the open to be accepted. Events reach the test through the Events
// context instead.
json file_args(const std::string& path) { return {{"path", path}, {"onEvent", json::object()}}; }

TEST(HalFile, WritesReachTheDeviceAndAHangUpEndsTheLink) {
  Events events;
  HalState state;
  Pty pty;
  const uint32_t handle = pos::hal::hal_open_file(file_args(pty.path), state, events.context(), pty.path).get<uint32_t>();
  write_and_wait({{"handle", handle}, {"data", {0x1b, 0x70, 0x00}}}, state);
  uint8_t got[8] = {};
  // Expects exactly the three bytes written; the buffer leaves room to show any extra.
  ASSERT_EQ(::read(pty.master, got, sizeof got), 3);
  EXPECT_EQ(got[0], 0x1b);
  EXPECT_EQ(got[1], 0x70);

  pty.hang_up();
  // The reader lets go of its channel as it ends; nothing can follow.
  ASSERT_TRUE(events.wait_released());
  const auto all = events.all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].dump(), R"({"kind":"closed","reason":"connection closed by device"})");
  // Closing a link that has already ended adds no second event.
  pos::hal::hal_close({{"handle", handle}}, state);
  EXPECT_EQ(events.all().size(), 1u);
}

TEST(HalFile, OpensOnlyTheConfiguredPrinterFile) {
  Events events;
  HalState state;
  Pty pty, other;
  // Both an empty configured path and another real terminal's path are refused: the requested path
  // must equal the configured one.
  for (const std::string& configured : {std::string(), other.path})
    EXPECT_EQ(error_of([&] { pos::hal::hal_open_file(file_args(pty.path), state, events.context(), configured); }),
              "open " + pty.path + ": not the printer file of lane.config.json");
  EXPECT_TRUE(state.connections.empty());
}

// udev names a printer with a link inside /dev; that is followed.
TEST(HalFile, FollowsALinkThatStaysInsideDev) {
  // /dev/shm is a writable place inside /dev, so a test link can live there. The pid suffix keeps
  // concurrent runs from colliding.
  const fs::path link = "/dev/shm/varnetica-test-lp-" + std::to_string(::getpid());
  Pty pty;
  fs::create_symlink(pty.path, link);
  Events events;
  HalState state;
  EXPECT_NO_THROW(pos::hal::hal_open_file(file_args(link), state, events.context(), link));
  fs::remove(link);
}

struct Refusal {
  const char* name;
  std::string path;
  std::string error;
};

class HalFileRefusals : public testing::TestWithParam<Refusal> {};

TEST_P(HalFileRefusals, NameThePathAndTheReason) {
  const std::string suffix = std::to_string(::getpid());
  const fs::path plain = "/dev/shm/varnetica-test-plain-" + suffix;
  const fs::path away = "/dev/shm/varnetica-test-away-" + suffix;
  std::ofstream(plain) << "receipt";
  fs::create_symlink("/etc/hostname", away);
  std::string path = GetParam().path;
  // The "PLAIN" and "AWAY" rows name files that exist only at run time, under per-process names,
  // so they are swapped in here.
  if (path == "PLAIN") path = plain;
  if (path == "AWAY") path = away;

  Events events;
  HalState state;
  EXPECT_EQ(error_of([&] { pos::hal::hal_open_file(file_args(path), state, events.context(), path); }),
            "open " + path + ": " + GetParam().error);
  EXPECT_TRUE(state.connections.empty());
  std::ifstream in(plain);
  // The regular file must still hold "receipt", so refusing it neither truncated nor wrote it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "receipt");
  // Cleanup runs even when the checks above fail, because they are EXPECT rather than ASSERT.
  fs::remove(plain);
  fs::remove(away);
}

// climbs_out shows that .. is resolved before checking: the refusal names /etc/hostname, not the
// path as written.
INSTANTIATE_TEST_SUITE_P(
    Paths, HalFileRefusals,
    testing::Values(
        Refusal{"outside_dev", "/tmp/printer", "not a device path (only files under /dev can be opened)"},
        Refusal{"relative", "dev/null", "not a device path (only files under /dev can be opened)"},
        Refusal{"climbs_out", "/dev/../etc/hostname", "not a device path (it leads to /etc/hostname)"},
        Refusal{"link_out", "AWAY", "not a device path (it leads to /etc/hostname)"},
        Refusal{"regular_file", "PLAIN", "not a character device"},
        Refusal{"folder", "/dev/shm", "Is a directory (os error 21)"},
        Refusal{"absent", "/dev/usb/lp99", "No such file or directory (os error 2)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A page that reloads leaves its links behind; the host closes them so the next page can open
// an exclusive port again.
TEST(HalPages, ClosingAPageClosesOnlyItsLinks) {
  Events events;
  HalState state;
  Pty first, second;
  auto ctx = events.context();
  // ctx.page tags each link with the page that opened it. close_page(1) must remove only page 1's
  // link, send no closed event, and make later writes to that handle fail as unknown.
  ctx.page = 1;
  const uint32_t old_page = pos::hal::hal_open_file(file_args(first.path), state, ctx, first.path).get<uint32_t>();
  ctx.page = 2;
  const uint32_t other_page = pos::hal::hal_open_file(file_args(second.path), state, ctx, second.path).get<uint32_t>();
  state.close_page(1);
  EXPECT_EQ(state.connections.count(old_page), 0u);
  EXPECT_EQ(state.connections.count(other_page), 1u);
  EXPECT_TRUE(events.all().empty());
  EXPECT_EQ(error_of([&] { write_and_wait({{"handle", old_page}, {"data", {1}}}, state); }),
            "unknown handle " + std::to_string(old_page));
}

}  // namespace
