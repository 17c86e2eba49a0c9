/*
 * Tests serial links opened through hal_open_serial, with a pseudo-terminal whose master end plays
 * the device and whose slave path is the port. The tests cover bytes in both directions, a
 * hang-up, a slow reader, a silent port, how arguments map to settings, whether those settings
 * reach the terminal, and the refusal of bad speeds and of paths that are not serial ports. In
 * each test the Events is declared before the HalState, so readers still writing events stop
 * before the store they write into is destroyed.
 */
#include <poll.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <fstream>

#include "hal/serial_settings.h"
#include "hal_test_support.h"

namespace {

using namespace hal_test;
using pos::hal::HalState;
using Parity = pos::hal::mod::Parity;
using Flow = pos::hal::mod::FlowControl;

// Builds a complete 9600 8N1 argument set with no flow control; json::update then replaces or adds
// top-level keys, so {"stopBits", 2} changes only the stop bits.
json serial_args(const std::string& path, json overrides = json::object()) {
  json args = {{"path", path}, {"baudRate", 9600}, {"dataBits", 8}, {"parity", "none"},
               {"stopBits", 1}, {"flowControl", "none"}, {"onEvent", json::object()}};
  args.update(overrides);
  return args;
}

TEST(HalSerial, CarriesBytesBothWays) {
  Events events;
  HalState state;
  Pty pty;
  const uint32_t handle = pos::hal::hal_open_serial(serial_args(pty.path), state, events.context(), true).get<uint32_t>();
  // The 18 bytes include the trailing \r\n; bytes written to the master are what the host reads
  // from the slave.
  ASSERT_EQ(::write(pty.master, "S S     100.00 g\r\n", 18), 18);
  // A read may split the bytes over several data events, so the predicate sums the bytes of all
  // events until there are 18.
  ASSERT_TRUE(events.wait_until([](const auto& e) {
    size_t n = 0;
    for (const auto& x : e) n += x["bytes"].size();
    return n >= 18;
  }));
  const auto got = events.data_bytes();
  EXPECT_EQ(std::string(got.begin(), got.end()), "S S     100.00 g\r\n");

  // write_and_wait returns only once the write was answered, so the read on the master finds all
  // four bytes: 13 and 10 are \r and \n.
  write_and_wait({{"handle", handle}, {"data", {'S', 'I', 13, 10}}}, state);
  char reply[8] = {};
  EXPECT_EQ(::read(pty.master, reply, sizeof reply), 4);
  EXPECT_EQ(std::string(reply, 4), "SI\r\n");
  pos::hal::hal_close({{"handle", handle}}, state);
}

TEST(HalSerial, AHangUpGivesOneClosedEventAndNoBusyLoop) {
  Events events;
  HalState state;
  Pty pty;
  const uint32_t handle = pos::hal::hal_open_serial(serial_args(pty.path), state, events.context(), true).get<uint32_t>();
  // Closing the master hangs up the slave, so the host's next read fails or returns nothing.
  pty.hang_up();
  // A reader spinning on the hung-up port would never let go of its channel.
  ASSERT_TRUE(events.wait_released());
  const auto all = events.all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["kind"], "closed");
  const std::string reason = all[0]["reason"];
  // The reason depends on whether the host's read saw an error (EIO, errno 5) or end of input.
  EXPECT_TRUE(reason == "Input/output error (os error 5)" || reason == "connection closed by device") << reason;
  // Still registered until the page closes it, which adds no event.
  EXPECT_EQ(state.connections.count(handle), 1u);
  pos::hal::hal_close({{"handle", handle}}, state);
  EXPECT_EQ(events.all().size(), 1u);
}

// A serial printer that reads slowly, pausing longer than a moment between reads (flow control
// holding the port back), is given the link's time-out like every other link: the whole receipt
// goes through.
TEST(HalSerial, AWriteWaitsForAPortThatTakesItsBytesSlowly) {
  Events events;
  HalState state;
  Pty pty;
  const uint32_t handle = pos::hal::hal_open_serial(serial_args(pty.path), state, events.context(), true).get<uint32_t>();
  // 256u << 10 is 262144 bytes, far more than the terminal's buffer holds, so the write must wait
  // on the reader.
  constexpr size_t kReceipt = 256u << 10;
  std::atomic<bool> written{false};
  size_t got = 0;
  // The reader takes at most 8192 bytes every 50 ms, so the receipt needs 32 reads and about 1.6
  // s; the write has to keep going across every pause.
  std::thread printer([&] {
    std::vector<char> buf(8192);
    // The loop ends once the write answered or all bytes were read, and polls with a zero timeout
    // so no read is left blocking after the write ends; got is touched only here until join.
    while (!written && got < kReceipt) {
      std::this_thread::sleep_for(50ms);
      pollfd p{pty.master, POLLIN, 0};
      // Clamping to 0 keeps a failed read's -1 from wrapping the size_t count.
      if (::poll(&p, 1, 0) == 1) got += static_cast<size_t>(std::max<ssize_t>(0, ::read(pty.master, buf.data(), buf.size())));
    }
  });
  std::string error;
  try {
    write_and_wait({{"handle", handle}, {"data", std::vector<uint8_t>(kReceipt, 0x20)}}, state);
  } catch (const pos::CommandError& e) {
    error = e.what();
  }
  // Set after the write answered, so the reader loop stops even if not every byte was read.
  written = true;
  printer.join();
  EXPECT_EQ(error, "");
  pos::hal::hal_close({{"handle", handle}}, state);
}

// The silence is closed by the device's first byte: it must arrive as the only event, so the
// reader's time-outs before it sent nothing.
TEST(HalSerial, ASilentPortSendsNothing) {
  Events events;
  HalState state;
  Pty pty;
  const uint32_t handle = pos::hal::hal_open_serial(serial_args(pty.path), state, events.context(), true).get<uint32_t>();
  ASSERT_EQ(::write(pty.master, "I", 1), 1);
  ASSERT_TRUE(events.wait_until([](const auto& e) { return !e.empty(); }));
  pos::hal::hal_close({{"handle", handle}}, state);
  const auto all = events.all();
  ASSERT_EQ(all.size(), 1u);
  // Byte 73 is the "I" written above; ordered_json keeps "kind" before "bytes" in the dump.
  EXPECT_EQ(all[0].dump(), R"({"kind":"data","bytes":[73]})");
}

// One mapping case: the overrides applied to serial_args and the settings they must produce.
struct SettingsCase {
  const char* name;
  json overrides;
  int data_bits;
  Parity parity;
  int stop_bits;
  Flow flow;
};

class HalSerialSettings : public testing::TestWithParam<SettingsCase> {};

// serial_settings only parses the arguments, so /dev/ttyS0 is never opened; the command name given
// to Args is the one that error texts would carry.
TEST_P(HalSerialSettings, MapTheArguments) {
  const auto& c = GetParam();
  const json args = serial_args("/dev/ttyS0", c.overrides);
  const auto s = pos::hal::serial_settings(pos::Args(args, "hal_open_serial"));
  EXPECT_EQ(s.path, "/dev/ttyS0");
  EXPECT_EQ(s.baud_rate, 9600u);
  EXPECT_EQ(s.data_bits, c.data_bits);
  EXPECT_EQ(s.parity, c.parity);
  EXPECT_EQ(s.stop_bits, c.stop_bits);
  EXPECT_EQ(s.flow_control, c.flow);
}

// The value texts are case-sensitive, and anything unknown falls back to 8 data bits, no parity, 1
// stop bit and no flow control: 9 bits, 0 stop bits, "xon", "None", "Even" and "Hardware" all map
// to those defaults.
INSTANTIATE_TEST_SUITE_P(
    Arguments, HalSerialSettings,
    testing::Values(
        SettingsCase{"plain_8n1", json::object(), 8, Parity::none, 1, Flow::none},
        SettingsCase{"unknown_values_fall_back",
                     {{"dataBits", 9}, {"parity", "None"}, {"stopBits", 0}, {"flowControl", "xon"}},
                     8, Parity::none, 1, Flow::none},
        SettingsCase{"capital_even_is_none", {{"parity", "Even"}, {"flowControl", "Hardware"}}, 8, Parity::none, 1,
                     Flow::none},
        SettingsCase{"seven_even_two", {{"dataBits", 7}, {"parity", "even"}, {"stopBits", 2}}, 7, Parity::even, 2,
                     Flow::none},
        SettingsCase{"five_odd_hardware", {{"dataBits", 5}, {"parity", "odd"}, {"flowControl", "hardware"}}, 5,
                     Parity::odd, 1, Flow::hardware},
        SettingsCase{"six_software", {{"dataBits", 6}, {"flowControl", "software"}}, 6, Parity::none, 1,
                     Flow::software}),
    [](const auto& info) { return std::string(info.param.name); });

// A pty keeps stop bits, flow control and speed (it forces 8 bits without parity itself).
TEST(HalSerial, SettingsReachThePort) {
  Events events;
  HalState state;
  Pty pty;
  const json args = serial_args(pty.path, {{"baudRate", 115200}, {"stopBits", 2}, {"flowControl", "software"}});
  const uint32_t handle = pos::hal::hal_open_serial(args, state, events.context(), true).get<uint32_t>();
  // Reading through the master reports the slave's settings as the host left them.
  const termios t = pty.settings();
  // CSTOPB means two stop bits and IXON means software flow on output; CRTSCTS stays clear because
  // hardware flow was not asked for, and ICANON clear means the port is in raw mode.
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_iflag & IXON);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_EQ(cfgetospeed(&t), B115200);
  pos::hal::hal_close({{"handle", handle}}, state);
}

TEST(HalSerial, AnUnsupportedSpeedFailsTheOpen) {
  Events events;
  HalState state;
  Pty pty;
  // No termios speed constant exists for 12345, and the error names the path it was opening.
  EXPECT_EQ(error_of([&] { pos::hal::hal_open_serial(serial_args(pty.path, {{"baudRate", 12345}}), state, events.context(), true); }),
            "open " + pty.path + ": unsupported baud rate 12345");
  // The refused open took no handle.
  EXPECT_EQ(state.next_handle.load(), 0u);
}

TEST(HalSerial, OpensOnlySerialPorts) {
  HalState state;
  Pty terminal;  // someone's shell, as far as the host can tell
  const termios before = terminal.settings();
  const std::string regular = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/not-a-port";
  { std::ofstream(regular) << "x"; }
  // The paths are a pty slave, /dev/null, the controlling terminal and a regular file, and every
  // one must be refused with the same text.
  for (const std::string& path : {terminal.path, std::string("/dev/null"), std::string("/dev/tty"), regular}) {
    Events events;
    EXPECT_EQ(error_of([&] { pos::hal::hal_open_serial(serial_args(path), state, events.context(), false); }),
              "open " + path + ": not a serial port");
  }
  // An unchanged c_lflag shows the refusal came before any raw-mode settings were applied.
  const termios after = terminal.settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal was switched to raw mode";
  EXPECT_EQ(state.next_handle.load(), 0u);
  std::remove(regular.c_str());
}

}  // namespace
