// A scale write through the dispatcher while the printer has stopped reading, against the same
// write while it reads: a stuck device must not hold up another.
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

#include "../tests/host/hal_test_support.h"
#include "lib/dispatch.h"

namespace {

using Clock = std::chrono::steady_clock;
// Rounds of the two cases alternate, so a change in the machine's load meets both alike.
constexpr int kBlocks = 5;
constexpr int kRounds = 200;
constexpr int kStuckWrites = 6;
constexpr size_t kStuckSize = 2u << 20;

std::future<pos::CommandResult> send(pos::Host& host, const pos::json& args) {
  auto done = std::make_shared<std::promise<pos::CommandResult>>();
  auto answer = done->get_future();
  pos::invoke_command(host, "hal_write", args, {}, [done](pos::CommandResult r) { done->set_value(std::move(r)); });
  return answer;
}

// Milliseconds of each scale write through the dispatcher, the scale reading each the device's way.
void scale_writes(pos::Host& host, uint32_t scale, int master, std::vector<double>& took) {
  const pos::json args = {{"handle", scale}, {"data", {'S', 13, 10}}};
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    const auto r = send(host, args).get();
    took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!r.ok) std::fprintf(stderr, "scale write failed: %s\n", r.error.c_str());
    char got[8];
    if (::read(master, got, sizeof got) <= 0) std::fprintf(stderr, "the scale read nothing\n");
  }
}

// The printer reads again until every write queued for it has answered.
void unstick(int peer, std::vector<std::future<pos::CommandResult>>& writes) {
  std::atomic<bool> answered{false};
  std::thread drain([&] {
    std::vector<char> buf(1 << 16);
    while (!answered) {
      pollfd p{peer, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0 && ::read(peer, buf.data(), buf.size()) <= 0) break;
    }
  });
  for (auto& w : writes)
    if (const auto r = w.get(); !r.ok) std::fprintf(stderr, "printer write failed: %s\n", r.error.c_str());
  answered = true;
  drain.join();
  writes.clear();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double worst(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

int main() {
  hal_test::Events events;
  pos::Host host;
  hal_test::Pty scale_port;
  hal_test::Listener printer_port;
  const pos::json serial = {{"path", scale_port.path}, {"baudRate", 9600}, {"dataBits", 8}, {"parity", "none"},
                            {"stopBits", 1}, {"flowControl", "none"}, {"onEvent", nullptr}};
  const auto scale = pos::hal::hal_open_serial(serial, host.state.hal, events.context(), true).get<uint32_t>();
  const auto printer = pos::hal::hal_open_tcp(hal_test::tcp_args(printer_port.port()), host.state.hal, events.context(),
                                              hal_test::loopback(printer_port.port()))
                           .get<uint32_t>();
  const int printer_peer = printer_port.accept();
  const pos::json receipt = {{"handle", printer}, {"data", std::vector<uint8_t>(kStuckSize, 0x20)}};

  std::vector<double> alone, beside;
  for (int block = 0; block < kBlocks; ++block) {
    scale_writes(host, scale, scale_port.master, alone);
    // The printer stops reading with its writes queued: the first fills the socket's buffers and
    // waits, the others wait in its line.
    std::vector<std::future<pos::CommandResult>> stuck;
    for (int i = 0; i < kStuckWrites; ++i) stuck.push_back(send(host, receipt));
    pollfd p{printer_peer, POLLIN, 0};
    ::poll(&p, 1, -1);
    scale_writes(host, scale, scale_port.master, beside);
    unstick(printer_peer, stuck);
  }

  std::printf("scale write (3 bytes) through the dispatcher, %d rounds each:\n", kBlocks * kRounds);
  std::printf("  printer reading         : median %7.3f ms, worst %7.3f ms\n", median(alone), worst(alone));
  std::printf("  printer stopped reading : median %7.3f ms, worst %7.3f ms  (%.2fx; target <= 2x)\n", median(beside),
              worst(beside), median(beside) / median(alone));
  // The first write of a block is the one that meets the printer's six writes being handed over.
  std::vector<double> first;
  for (int block = 0; block < kBlocks; ++block) first.push_back(beside[block * kRounds]);
  std::printf("  first write of each block beside the stopped printer: median %.3f ms, worst %.3f ms\n", median(first),
              worst(first));
  ::close(printer_peer);
  return 0;
}
