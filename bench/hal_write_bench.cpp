// Throughput of hal_write to a loopback sink against a raw socket write of the same bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "../tests/host/hal_test_support.h"

namespace {

constexpr size_t kPiece = 4096;  // the printer driver's piece size
// 32 MiB, sent as 8,192 pieces of 4,096 bytes.
constexpr size_t kTotal = 32u << 20;

// Each drain accepts a fresh connection on the one listener, so the raw and the hal_write runs
// each get their own.
struct Sink : hal_test::Listener {
  // Accepts one connection and discards `total` bytes from it.
  std::thread drain(size_t total) {
    // Reads until total bytes have arrived or the peer closes or fails; the caller's join
    // therefore marks the moment the last byte was received.
    return std::thread([this, total] {
      const int fd = accept();
      std::vector<char> buf(1 << 16);
      size_t got = 0;
      while (got < total) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      ::close(fd);
    });
  }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Timing stops after the drain is joined, so it covers delivery to the sink, not just handing
// bytes to the kernel.
double raw_socket(Sink& sink, const std::vector<uint8_t>& piece) {
  auto drain = sink.drain(kTotal);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(sink.port());
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const auto start = std::chrono::steady_clock::now();
  // The sent count steps by a whole piece each time, as through_host does.
  for (size_t sent = 0; sent < kTotal; sent += piece.size()) {
    size_t off = 0;
    while (off < piece.size()) off += static_cast<size_t>(::send(fd, piece.data() + off, piece.size() - off, MSG_NOSIGNAL));
  }
  drain.join();
  const double s = seconds_since(start);
  ::close(fd);
  return s;
}

// A fresh HalState per run; the context's channel gives an event sink that discards every event.
double through_host(Sink& sink, const std::vector<uint8_t>& piece) {
  pos::hal::HalState state;
  pos::CallContext ctx;
  ctx.open_channel = [](const pos::json&) -> pos::EventSink { return [](const pos::ordered_json&) {}; };
  auto drain = sink.drain(kTotal);
  const auto handle = pos::hal::hal_open_tcp({{"host", "127.0.0.1"}, {"port", sink.port()}, {"onEvent", nullptr}}, state, ctx, hal_test::loopback(sink.port()));
  // The arguments as the dispatcher hands them over: already parsed from the page's message.
  const pos::json args = {{"handle", handle}, {"data", piece}};
  const auto start = std::chrono::steady_clock::now();
  // One hal_write per piece, each waited on before the next, the way a printer driver would send
  // its pieces.
  for (size_t sent = 0; sent < kTotal; sent += piece.size()) hal_test::write_and_wait(args, state);
  drain.join();
  const double s = seconds_since(start);
  pos::hal::hal_close({{"handle", handle}}, state);
  return s;
}

}  // namespace

int main() {
  std::vector<uint8_t> piece(kPiece);
  // i * 31 truncated to a byte gives a pattern that is not a constant fill.
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<uint8_t>(i * 31);
  Sink sink;
  // The best (smallest) time of three runs for each side, alternating raw and hal_write so machine
  // noise meets both alike.
  double raw = 1e9, host = 1e9;
  for (int run = 0; run < 3; ++run) {
    raw = std::min(raw, raw_socket(sink, piece));
    host = std::min(host, through_host(sink, piece));
  }
  const double mib = double(kTotal) / (1 << 20);
  std::printf("hal_write, %zu-byte pieces, %.0f MiB to a loopback sink (best of 3):\n", kPiece, mib);
  std::printf("  raw socket send : %8.1f MiB/s\n", mib / raw);
  // host over raw above 1 means hal_write took longer than the raw socket for the same bytes.
  std::printf("  hal_write       : %8.1f MiB/s  (%.2fx the raw time)\n", mib / host, host / raw);
  return 0;
}
