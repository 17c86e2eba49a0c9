/*
 * Tests links opened through hal_open_tcp to a loopback Listener that plays the device. The tests
 * cover how handles are numbered and capped, which addresses may be reached, how close and write
 * treat unknown handles, that written bytes arrive whole and unmixed, how reads are split into
 * events and how a peer close is reported, and the exact texts of refused arguments. TcpLink ties
 * one open handle to the accepted peer socket and its Events, and closes the handle before those
 * events are destroyed. Handles start at 1 and only grow, so several tests assert exact handle
 * numbers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <thread>

#include "hal_test_support.h"

namespace {

using namespace hal_test;
using pos::hal::HalState;

// One open link and the device's end of it. It closes the link before its events go, so the
// reader never writes into them once they are gone.
struct TcpLink {
  // A reference: the HalState must outlive every TcpLink opened on it.
  HalState& state;
  Events events;
  uint32_t handle = 0;
  int peer = -1;

  // Only the listener's port is allowed. The connect completes against the listen backlog, so the
  // open can return before accept is called.
  TcpLink(HalState& s, Listener& listener) : state(s) {
    handle = pos::hal::hal_open_tcp(tcp_args(listener.port()), state, events.context(), loopback(listener.port())).get<uint32_t>();
    peer = listener.accept();
    if (peer < 0) throw std::runtime_error("accept failed");
  }
  // The destructor body runs before the members are destroyed, so hal_close, which joins the
  // reader, runs while events still exists. A handle already closed by the test just answers null
  // here.
  ~TcpLink() {
    pos::hal::hal_close({{"handle", handle}}, state);
    if (peer >= 0) ::close(peer);
  }
  // Setting peer to -1 keeps the destructor from closing the descriptor a second time.
  void close_peer() {
    ::close(peer);
    peer = -1;
  }
  void write(const std::vector<uint8_t>& bytes) { write_and_wait({{"handle", handle}, {"data", bytes}}, state); }
};

// Closing handle 1 does not free its number: the next open gets 2.
TEST(HalHandles, StartAtOneAndAreNeverReused) {
  HalState state;
  Listener listener;
  {
    TcpLink first(state, listener);
    EXPECT_EQ(first.handle, 1u);
    // The destructor then closes handle 1 again, which only answers null.
    pos::hal::hal_close({{"handle", 1}}, state);
  }
  TcpLink second(state, listener);
  EXPECT_EQ(second.handle, 2u);
}

TEST(HalHandles, AFailedOpenUsesNoHandle) {
  Events events;
  HalState state;
  // The listener is destroyed at once, so its freed port has nothing listening and the connect is
  // refused.
  uint16_t closed_port;
  {
    Listener gone;
    closed_port = gone.port();
  }
  EXPECT_EQ(error_of([&] { pos::hal::hal_open_tcp(tcp_args(closed_port), state, events.context(), loopback(closed_port)); }),
            "connect 127.0.0.1:" + std::to_string(closed_port) + ": Connection refused (os error 111)");
  Listener listener;
  TcpLink link(state, listener);
  // The refused connect used no number, so the first successful open still gets 1.
  EXPECT_EQ(link.handle, 1u);
}

TEST(HalHandles, OpenChannelsAreCappedWithAClearRefusal) {
  Events events;
  HalState state;
  Listener listener;
  std::vector<std::unique_ptr<TcpLink>> links;
  // Held through unique_ptr because TcpLink holds a reference and an Events with a mutex, so it
  // cannot be moved into a vector by value.
  for (size_t i = 0; i < HalState::kMaxLinks; ++i) links.push_back(std::make_unique<TcpLink>(state, listener));
  EXPECT_EQ(error_of([&] { pos::hal::hal_open_tcp(tcp_args(listener.port()), state, events.context(), loopback(listener.port())); }),
            "too many device channels open (64): close one before opening another");
  // Serial opens count against the same cap as TCP ones.
  Pty pty;
  EXPECT_EQ(error_of([&] {
              pos::hal::hal_open_serial({{"path", pty.path}, {"baudRate", 9600}, {"dataBits", 8}, {"parity", "none"},
                                         {"stopBits", 1}, {"flowControl", "none"}, {"onEvent", json::object()}},
                                        state, events.context(), true);
            }),
            "too many device channels open (64): close one before opening another");
  // A closed channel makes room again; the refusals used no handle.
  pos::hal::hal_close({{"handle", links.front()->handle}}, state);
  // Handles 1 to 64 were used and the refusals took none, so the link opened after one close gets
  // 65.
  TcpLink again(state, listener);
  EXPECT_EQ(again.handle, HalState::kMaxLinks + 1);
}

TEST(HalHandles, OnlyTheConfiguredDevicesAreReached) {
  Events events;
  HalState state;
  Listener service;  // a local web service, say
  const std::vector<pos::hal::TcpAddress> printer = {{"LocalHost", 9100}, {"127.0.0.1", 9101}};
  for (const auto& [host, port] : std::vector<std::pair<std::string, uint16_t>>{
           {"127.0.0.1", service.port()}, {"localhost", 9101}, {"127.0.0.1", 9100}}) {
    EXPECT_EQ(error_of([&] {
                pos::hal::hal_open_tcp({{"host", host}, {"port", port}, {"onEvent", json::object()}}, state,
                                       events.context(), printer);
              }),
              host + ":" + std::to_string(port) +
                  " is not the address of the printer or the scale in the lane configuration");
  }
  // None of the refusals took a handle.
  EXPECT_EQ(state.next_handle.load(), 0u);
  // The host's letter case does not matter; nothing listens on 9100, so the connect itself fails.
  EXPECT_EQ(error_of([&] {
              // LOCALHOST matches LocalHost when case is ignored, so whatever error comes must be
              // the connect's own, not the address refusal.
              pos::hal::hal_open_tcp({{"host", "LOCALHOST"}, {"port", 9100}, {"onEvent", json::object()}}, state,
                                     events.context(), printer);
            }).find("is not the address"),
            std::string::npos);
}

TEST(HalClose, UnknownHandleAnswersNullWithoutEvents) {
  HalState state;
  Listener listener;
  TcpLink link(state, listener);
  // Handle 7 was never opened, and closing a handle a second time answers the same null.
  EXPECT_TRUE(pos::hal::hal_close({{"handle", 7}}, state).is_null());
  EXPECT_TRUE(pos::hal::hal_close({{"handle", link.handle}}, state).is_null());
  EXPECT_TRUE(pos::hal::hal_close({{"handle", link.handle}}, state).is_null());
  // hal_close joined the reader, so a hang-up now has nobody to report it; the channel was let
  // go with it.
  link.close_peer();
  // Once no sink is held, no event can arrive, so an empty list proves the hang-up went
  // unreported.
  ASSERT_TRUE(link.events.wait_released());
  EXPECT_TRUE(link.events.all().empty());
}

TEST(HalWrite, UnknownAndClosedHandlesAreRefused) {
  HalState state;
  Listener listener;
  TcpLink link(state, listener);
  pos::hal::hal_close({{"handle", link.handle}}, state);
  // Handle 0 is never issued, because handles start at 1.
  EXPECT_EQ(error_of([&] { link.write({1}); }), "unknown handle 1");
  EXPECT_EQ(error_of([&] { write_and_wait({{"handle", 0}, {"data", json::array()}}, state); }),
            "unknown handle 0");
}

TEST(HalWrite, BytesReachThePeerWhole) {
  HalState state;
  Listener listener;
  TcpLink link(state, listener);
  // iota on uint8_t wraps through 0 to 255 again and again, so a dropped, repeated or reordered
  // chunk changes the bytes compared below.
  std::vector<uint8_t> sent(100000);
  std::iota(sent.begin(), sent.end(), 0);
  std::vector<uint8_t> got;
  // Reading on its own thread lets a write that needs the peer to read keep making progress.
  std::thread drain([&] {
    uint8_t buf[8192];
    while (got.size() < sent.size()) {
      const ssize_t n = ::read(link.peer, buf, sizeof buf);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
  });
  // An empty write must answer without sending anything or disturbing the write after it.
  link.write({});
  link.write(sent);
  drain.join();
  EXPECT_EQ(got, sent);
}

TEST(HalWrite, ConcurrentWritesNeverInterleave) {
  HalState state;
  Listener listener;
  TcpLink link(state, listener);
  const size_t each = 50000;
  std::vector<uint8_t> got;
  std::thread drain([&] {
    uint8_t buf[8192];
    while (got.size() < 4 * each) {
      const ssize_t n = ::read(link.peer, buf, sizeof buf);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
  });
  std::vector<std::thread> writers;
  // Each of the four writers sends 50000 copies of its own byte value 1 to 4.
  for (uint8_t w = 1; w <= 4; ++w) writers.emplace_back([&, w] { link.write(std::vector<uint8_t>(each, w)); });
  for (auto& t : writers) t.join();
  drain.join();
  // With 200000 bytes in all, each 50000-byte block being a single value means every write went
  // out as one unbroken run.
  ASSERT_EQ(got.size(), 4 * each);
  for (size_t block = 0; block < 4; ++block)
    for (size_t i = 1; i < each; ++i) ASSERT_EQ(got[block * each + i], got[block * each]) << block;
}

TEST(HalRead, FiveThousandBytesArriveInOrderInChunksOfAtMost2048) {
  HalState state;
  Listener listener;
  TcpLink link(state, listener);
  std::vector<uint8_t> sent(5000);
  // i * 7 is truncated to a byte, so the pattern repeats every 256 bytes.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(::write(link.peer, sent.data(), sent.size()), 5000);
  ASSERT_TRUE(link.events.wait_until([](const auto& events) {
    size_t n = 0;
    for (const auto& e : events) n += e["bytes"].size();
    return n >= 5000;
  }));
  // ordered_json keeps insertion order, so "kind" must be each event's first key; each event
  // carries 1 to 2048 bytes.
  for (const auto& e : link.events.all()) {
    EXPECT_EQ(e.begin().key(), "kind");
    EXPECT_GE(e["bytes"].size(), 1u);
    EXPECT_LE(e["bytes"].size(), 2048u);
  }
  // 5000 bytes in chunks of at most 2048 need at least ceil(5000 / 2048) = 3 data events.
  EXPECT_GE(link.events.count_of("data"), 3u);
  EXPECT_EQ(link.events.data_bytes(), sent);
}

TEST(HalRead, APeerCloseGivesExactlyOneClosedEvent) {
  HalState state;
  Listener listener;
  TcpLink link(state, listener);
  const uint8_t hello[] = {0x12};
  ASSERT_EQ(::write(link.peer, hello, 1), 1);
  link.close_peer();
  // The reader lets go of its channel as it ends; nothing can follow.
  ASSERT_TRUE(link.events.wait_released());
  const auto events = link.events.all();
  // The byte 0x12 (decimal 18) comes first as data, then exactly one closed event.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].dump(), R"({"kind":"data","bytes":[18]})");
  EXPECT_EQ(events[1].dump(), R"({"kind":"closed","reason":"connection closed by device"})");
  // The handle stays until the page closes it, and closing it says nothing more.
  EXPECT_TRUE(pos::hal::hal_close({{"handle", link.handle}}, state).is_null());
  EXPECT_EQ(link.events.all().size(), 2u);
}

TEST(HalWrite, APeerThatHungUpFailsTheWriteWithoutEndingTheProcess) {
  HalState state;
  Listener listener;
  TcpLink link(state, listener);
  link.close_peer();
  // Waiting for the closed event means the reader has already seen the peer go.
  ASSERT_TRUE(link.events.wait_until([](const auto& e) { return !e.empty(); }));
  std::string error;
  // The first writes after a peer's close can still be accepted locally until the peer's reset
  // comes back, so the write is retried up to 20 times while error_of reports "(no error)".
  for (int i = 0; i < 20 && error.empty(); ++i) {
    error = error_of([&] { link.write(std::vector<uint8_t>(1000, 0x41)); });
    if (error == "(no error)") error.clear();
  }
  // EPIPE (32) and ECONNRESET (104) are both valid endings, and reaching this line shows the
  // failed write did not end the process through SIGPIPE.
  EXPECT_TRUE(error == "Broken pipe (os error 32)" || error == "Connection reset by peer (os error 104)") << error;
}

struct ArgCase {
  const char* name;
  const char* command;
  const char* args;
  const char* error;
};

class HalArgs : public testing::TestWithParam<ArgCase> {};

// The case's command names exactly one branch. No refused call may take a handle, and port 9100 is
// the only TCP address allowed.
TEST_P(HalArgs, AreRefusedWithTheirText) {
  Events events;
  HalState state;
  const json args = json::parse(GetParam().args);
  const std::string command = GetParam().command;
  const auto call = [&] {
    if (command == "hal_open_tcp") pos::hal::hal_open_tcp(args, state, events.context(), loopback(9100));
    if (command == "hal_open_serial") pos::hal::hal_open_serial(args, state, events.context(), true);
    if (command == "hal_write") write_and_wait(args, state);
    if (command == "hal_close") pos::hal::hal_close(args, state);
  };
  EXPECT_EQ(error_of(call), GetParam().error);
  EXPECT_EQ(state.next_handle.load(), 0u);
}

// The cases cover values out of range for u16, u32 and u8, a string where a byte was expected, a
// negative handle and a missing onEvent. A missing file is reported with the system's text (errno
// 2), while dataBits 300 is refused as an argument before /dev/null is ever checked as a port.
INSTANTIATE_TEST_SUITE_P(
    Texts, HalArgs,
    testing::Values(
        ArgCase{"port_too_large", "hal_open_tcp", R"({"host":"127.0.0.1","port":70000,"onEvent":{}})",
                "invalid args `port` for command `hal_open_tcp`: invalid value: integer `70000`, expected u16"},
        // Above 2^63 - 1 the parser keeps a number unsigned: said as given, never as a negative one.
        ArgCase{"port_of_2_to_the_63", "hal_open_tcp", R"({"host":"127.0.0.1","port":9223372036854775808,"onEvent":{}})",
                "invalid args `port` for command `hal_open_tcp`: invalid value: integer `9223372036854775808`, expected "
                "u16"},
        ArgCase{"handle_of_2_to_the_64_less_1", "hal_close", R"({"handle":18446744073709551615})",
                "invalid args `handle` for command `hal_close`: invalid value: integer `18446744073709551615`, expected "
                "u32"},
        ArgCase{"missing_channel", "hal_open_tcp", R"({"host":"127.0.0.1","port":9100})",
                "invalid args `onEvent` for command `hal_open_tcp`: command hal_open_tcp missing required key onEvent"},
        ArgCase{"byte_too_large", "hal_write", R"({"handle":1,"data":[1,256]})",
                "invalid args `data` for command `hal_write`: invalid value: integer `256`, expected u8"},
        ArgCase{"byte_not_number", "hal_write", R"({"handle":1,"data":["a"]})",
                "invalid args `data` for command `hal_write`: invalid type: string \"a\", expected u8"},
        ArgCase{"negative_handle", "hal_close", R"({"handle":-1})",
                "invalid args `handle` for command `hal_close`: invalid value: integer `-1`, expected u32"},
        ArgCase{"missing_port", "hal_open_serial",
                R"({"path":"/dev/does-not-exist","baudRate":9600,"dataBits":8,"parity":"none","stopBits":1,"flowControl":"none","onEvent":{}})",
                "open /dev/does-not-exist: No such file or directory (os error 2)"},
        ArgCase{"data_bits_too_large", "hal_open_serial",
                R"({"path":"/dev/null","baudRate":9600,"dataBits":300,"parity":"none","stopBits":1,"flowControl":"none","onEvent":{}})",
                "invalid args `dataBits` for command `hal_open_serial`: invalid value: integer `300`, expected u8"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
