#include <poll.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "hal/mod/link.h"
#include "hal/write_line.h"
#include "hal_test_support.h"
#include "lib/dispatch.h"

namespace {

using namespace hal_test;
using pos::hal::HalState;

// The answers of writes handed over directly, in the order they came: "ok" or the error text.
class Answers {
 public:
  pos::hal::WriteLine::Done done() {
    return [this](const std::optional<std::string>& error) {
      std::lock_guard g(lock_);
      texts_.push_back(error.value_or("ok"));
      changed_.notify_all();
    };
  }
  std::vector<std::string> wait_for(size_t count) {
    std::unique_lock g(lock_);
    changed_.wait_for(g, 60s, [&] { return texts_.size() >= count; });
    return texts_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> texts_;
};

// A printer on a device file that stopped reading: the terminal's buffer takes a few kilobytes,
// and a larger write waits in the middle.
struct StuckPrinter {
  Pty port;
  uint32_t handle;
  StuckPrinter(HalState& state, Events& events) {
    handle = pos::hal::hal_open_file({{"path", port.path}, {"onEvent", nullptr}}, state, events.context(), port.path)
                 .get<uint32_t>();
  }
  // Returns once the printer's line took a write: its first bytes have reached the device. A line
  // that never writes fails the test here rather than hanging the run.
  void wait_for_bytes() const {
    pollfd p{port.master, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1) << "no byte reached the printer";
  }
  // The printer reads again, everything, until it is told to stop.
  std::thread read_again(const std::atomic<bool>& stop) const {
    return std::thread([this, &stop] {
      std::vector<char> buf(1 << 16);
      while (!stop) {
        pollfd p{port.master, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0 && ::read(port.master, buf.data(), buf.size()) <= 0) return;
      }
    });
  }
};

json write_args(uint32_t handle, size_t size, uint8_t byte = 0x20) {
  return {{"handle", handle}, {"data", std::vector<uint8_t>(size, byte)}};
}

constexpr size_t kLargerThanTheBuffers = 1u << 20;

std::future<pos::CommandResult> dispatch_write(pos::Host& host, json args) {
  auto done = std::make_shared<std::promise<pos::CommandResult>>();
  auto answer = done->get_future();
  pos::invoke_command(host, "hal_write", std::move(args), {}, [done](pos::CommandResult r) { done->set_value(std::move(r)); });
  return answer;
}

// Six large receipts wait for a printer that stopped reading; the scale's write is answered
// before any of them, and the receipts reach the printer whole and in order once it reads again.
TEST(HalWriteLine, AStuckPrinterHoldsUpNoOtherDevice) {
  Events events;
  pos::Host host;
  Pty scale_port;
  const json serial = {{"path", scale_port.path}, {"baudRate", 9600}, {"dataBits", 8}, {"parity", "none"},
                       {"stopBits", 1}, {"flowControl", "none"}, {"onEvent", nullptr}};
  const auto scale = pos::hal::hal_open_serial(serial, host.state.hal, events.context(), true).get<uint32_t>();
  StuckPrinter printer(host.state.hal, events);

  constexpr size_t kReceipt = 256u << 10;
  std::vector<std::future<pos::CommandResult>> receipts;
  for (uint8_t i = 1; i <= 6; ++i) receipts.push_back(dispatch_write(host, write_args(printer.handle, kReceipt, i)));
  ASSERT_NO_FATAL_FAILURE(printer.wait_for_bytes());

  auto weighing = dispatch_write(host, {{"handle", scale}, {"data", {'S', 13, 10}}});
  ASSERT_EQ(weighing.wait_for(30s), std::future_status::ready) << "the scale's write waited for the printer";
  const auto weighed = weighing.get();
  ASSERT_TRUE(weighed.ok) << weighed.error;
  // A receipt answered by now could only have failed by the printer's time-out, which the
  // scale's write would then have waited out.
  for (auto& r : receipts) {
    if (r.wait_for(0s) == std::future_status::ready) {
      EXPECT_TRUE(r.get().ok) << "answered before the scale";
    }
  }
  char request[4] = {};
  EXPECT_EQ(::read(scale_port.master, request, sizeof request), 3);

  std::vector<uint8_t> got;
  std::thread drain([&] {
    std::vector<uint8_t> buf(1 << 16);
    while (got.size() < 6 * kReceipt) {
      // A receipt that failed (its printer's time-out passed on a busy machine) leaves bytes that
      // never come: the test then fails below rather than hanging the run.
      pollfd p{printer.port.master, POLLIN, 0};
      if (::poll(&p, 1, 30000) != 1) break;
      const ssize_t n = ::read(printer.port.master, buf.data(), buf.size());
      if (n <= 0) break;
      got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
  });
  for (auto& r : receipts) {
    if (r.valid()) {
      EXPECT_TRUE(r.get().ok);
    }
  }
  drain.join();
  ASSERT_EQ(got.size(), 6 * kReceipt);
  for (size_t i = 0; i < 6; ++i) ASSERT_EQ(got[i * kReceipt], i + 1) << i;
  for (size_t i = 1; i < got.size(); ++i) {
    if (got[i] != got[i - 1]) {
      ASSERT_EQ(i % kReceipt, 0u) << "receipts interleaved at byte " << i;
    }
  }
}

// A printer stuck in the middle of a large write, its line taking the writes that follow. The
// write under way fails by the link's time-out, counted from its last progress, so a machine that
// holds this thread up for longer lets it fail before the test's next steps, which then show
// nothing of what they test. The round counts the test's steps and notes how many were taken when
// the write under way failed: a test runs rounds until one in which it failed no sooner than it should.
struct StuckRound {
  StuckRound() {
    pos::hal::hal_write(write_args(printer.handle, kLargerThanTheBuffers), state, [this](const std::optional<std::string>& error) {
      failed_after = steps.load();
      answered(error);
    });
    printer.wait_for_bytes();
  }
  void write_small() {
    pos::hal::hal_write(write_args(printer.handle, 10), state, answers.done());
    ++steps;
  }
  // Whether the write under way failed only after the test's first `count` steps.
  bool held_through(int count) {
    answers.wait_for(1);
    return failed_after >= count;
  }

  // Declared before the state, whose threads answer into them until it goes.
  Events events;
  Answers answers;
  pos::hal::WriteLine::Done answered = answers.done();
  std::atomic<int> steps{0};
  std::atomic<int> failed_after{-1};
  HalState state;
  StuckPrinter printer{state, events};
};

// Rounds a test runs before it takes the machine's hold-ups for a fault.
constexpr int kRounds = 5;
const std::string kHeldUp = "in every round the write under way failed by its time-out before the test's steps were taken";

// The writes queued behind one that fails were the rest of it: they fail with its text at once.
// A line holds 16 waiting writes and refuses the next with a busy text naming the device.
TEST(StuckLine, AFailedWriteTakesTheWritesBehindItWithIt) {
  const int queued = static_cast<int>(pos::hal::WriteLine::kMaxWaiting);
  for (int round = 1;; ++round) {
    StuckRound r;
    for (int i = 0; i < queued; ++i) r.write_small();
    const std::string busy = error_of([&] { r.write_small(); });
    ++r.steps;
    if (!r.held_through(queued + 1)) {
      ASSERT_LT(round, kRounds) << kHeldUp;
      continue;
    }
    EXPECT_EQ(busy, "busy: 16 writes are already waiting for the device at " + r.printer.port.path +
                        "; try again once they have answered");

    // The write under way fails by the link's time-out; the printer then reads again, so a write
    // still tried after it would go through.
    ASSERT_EQ(r.answers.wait_for(1).at(0), "Connection timed out (os error 110)");
    std::atomic<bool> stop{false};
    std::thread reading = r.printer.read_again(stop);
    const auto all = r.answers.wait_for(17);
    stop = true;
    reading.join();
    EXPECT_EQ(all, std::vector<std::string>(17, "Connection timed out (os error 110)"));
    return;
  }
}

// A printer that stopped reading fails the write under way after the link's time-out, with the
// system's text; closing the link answers the writes still waiting as unknown.
TEST(StuckLine, ClosingAnswersTheWaitingWritesAndTheOneUnderWayTimesOut) {
  for (int round = 1;; ++round) {
    StuckRound r;
    for (int i = 0; i < 3; ++i) r.write_small();
    // The close is the fourth step.
    ++r.steps;
    pos::hal::hal_close({{"handle", r.printer.handle}}, r.state);
    if (!r.held_through(4)) {
      ASSERT_LT(round, kRounds) << kHeldUp;
      continue;
    }
    // hal_close waited for the write under way.
    const std::string unknown = "unknown handle " + std::to_string(r.printer.handle);
    EXPECT_EQ(r.answers.wait_for(0), (std::vector<std::string>{unknown, unknown, unknown, "Connection timed out (os error 110)"}));
    return;
  }
}

// A page that reloads while its printer has stopped reading: closing the page's links returns with
// the write under way still waiting for the printer (the window calls it on its main loop), and
// the printer's connection is let go once that write has failed by its time-out.
TEST(HalPages, ClosingAPageWaitsForNoStuckWrite) {
  for (int round = 1;; ++round) {
    Listener listener;
    Events events;
    Answers answers;
    // Whether the page was being closed when the write failed: a write that failed by its time-out
    // before, on a machine that held this thread up, leaves nothing to learn of the close.
    std::atomic<bool> closing{false};
    std::atomic<bool> failed_open{false};
    HalState state;
    auto ctx = events.context();
    ctx.page = 7;
    const uint32_t handle =
        pos::hal::hal_open_tcp(tcp_args(listener.port()), state, ctx, loopback(listener.port())).get<uint32_t>();
    const int printer = listener.accept();
    ASSERT_GE(printer, 0);
    const int small = 256 << 10;
    ASSERT_EQ(::setsockopt(printer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    // Larger than what the two ends' socket buffers can hold, so the write stops in the middle. Freed
    // at the end: freeing 8 million JSON numbers takes longer than the link's time-out under a
    // sanitizer, and would let the write fail before the page is closed.
    const json args = write_args(handle, 8u << 20);
    const auto answered = answers.done();
    pos::hal::hal_write(args, state, [&](const std::optional<std::string>& error) {
      failed_open = !closing;
      answered(error);
    });
    pollfd p{printer, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1) << "no byte reached the printer";

    closing = true;
    state.close_page(7);
    const bool waited_for_nothing = answers.wait_for(0).empty();
    const bool let_go = state.connections.count(handle) == 0;
    const auto failure = answers.wait_for(1);
    if (failed_open) {
      ::close(printer);
      ASSERT_LT(round, kRounds) << kHeldUp;
      continue;
    }
    EXPECT_TRUE(waited_for_nothing) << "closing the page waited for the stuck write";
    EXPECT_TRUE(let_go);
    EXPECT_EQ(failure, std::vector<std::string>{"Resource temporarily unavailable (os error 11)"});
    // The printer reads again: it finds its connection closed by the host.
    std::vector<char> buf(1 << 16);
    for (;;) {
      pollfd r{printer, POLLIN, 0};
      ASSERT_EQ(::poll(&r, 1, 30000), 1) << "the host held the printer's connection";
      if (::read(printer, buf.data(), buf.size()) <= 0) break;
    }
    ::close(printer);
    return;
  }
}

// The lane stops while printers have stopped reading in the middle of large writes, on a device
// file, on a socket, and on a socket whose page has closed and which is still ending: every write
// under way is cut at once, not waited out to the link's time-out.
TEST(HalStop, EndingTheLinksCutsTheWritesUnderWay) {
  Listener listener;
  Events events;
  Answers answers;
  {
    HalState state;
    std::vector<int> sockets;
    // Larger than what the two ends' socket buffers can hold, so each write stops in the middle;
    // made before the first write starts, so none nears its time-out before the stop.
    json large = write_args(0, 8u << 20);
    json on_file_write = write_args(0, kLargerThanTheBuffers);
    for (const uintptr_t page : {0, 7}) {
      auto ctx = events.context();
      ctx.page = page;
      const uint32_t handle =
          pos::hal::hal_open_tcp(tcp_args(listener.port()), state, ctx, loopback(listener.port())).get<uint32_t>();
      const int printer = listener.accept();
      ASSERT_GE(printer, 0);
      sockets.push_back(printer);
      const int small = 256 << 10;
      ASSERT_EQ(::setsockopt(printer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
      large["handle"] = handle;
      pos::hal::hal_write(large, state, answers.done());
      pollfd p{printer, POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 30000), 1) << "no byte reached the printer";
    }
    state.close_page(7);
    StuckPrinter on_file(state, events);
    on_file_write["handle"] = on_file.handle;
    pos::hal::hal_write(on_file_write, state, answers.done());
    on_file.wait_for_bytes();
    state.end_all();
    EXPECT_EQ(answers.wait_for(0), std::vector<std::string>(3, pos::hal::mod::kLinkClosedText));
    for (const int printer : sockets) ::close(printer);
  }
}

// The lane stops while hal_close waits for a write under way to a printer that stopped reading:
// the link is out of the table and not yet ended, and the stop cuts its write all the same.
TEST(HalStop, AStopCutsTheWriteOfALinkBeingClosed) {
  Events events;
  Answers answers;
  HalState state;
  StuckPrinter printer(state, events);
  pos::hal::hal_write(write_args(printer.handle, kLargerThanTheBuffers), state, answers.done());
  printer.wait_for_bytes();
  std::thread closing([&] { pos::hal::hal_close({{"handle", printer.handle}}, state); });
  for (;;) {
    {
      std::lock_guard g(state.lock);
      if (state.connections.empty()) break;
    }
    std::this_thread::yield();
  }
  state.end_all();
  closing.join();
  EXPECT_EQ(answers.wait_for(1), std::vector<std::string>{pos::hal::mod::kLinkClosedText}) << "the stop waited out the time-out";
}

}  // namespace
