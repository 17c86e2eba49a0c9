#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hal/hal_state.h"

namespace hal_test {

using pos::json;
using pos::ordered_json;
using namespace std::chrono_literals;

// Collects one channel's events as the page would receive them. Declare it before the HalState
// whose readers write into it, so that they stop before it goes.
class Events {
 public:
  pos::CallContext context() {
    pos::CallContext ctx;
    ctx.open_channel = [this](const json&) -> pos::EventSink {
      auto held = std::make_shared<Held>(*this);
      return [this, held](const ordered_json& e) {
        std::lock_guard g(lock_);
        events_.push_back(e);
        changed_.notify_all();
      };
    };
    return ctx;
  }

  template <class Pred>
  bool wait_until(Pred done, std::chrono::milliseconds limit = 3000ms) {
    std::unique_lock g(lock_);
    return changed_.wait_for(g, limit, [&] { return done(events_); });
  }

  // Waits until every channel handed out was let go: a reader that ended by itself lets go of
  // its channel as its last act, so nothing can arrive after this.
  bool wait_released(std::chrono::milliseconds limit = 3000ms) {
    std::unique_lock g(lock_);
    return changed_.wait_for(g, limit, [&] { return held_ == 0; });
  }

  std::vector<ordered_json> all() {
    std::lock_guard g(lock_);
    return events_;
  }

  size_t count_of(const std::string& kind) {
    size_t n = 0;
    for (const auto& e : all()) n += e["kind"] == kind;
    return n;
  }

  std::vector<uint8_t> data_bytes() {
    std::vector<uint8_t> out;
    for (const auto& e : all())
      if (e["kind"] == "data")
        for (const auto& b : e["bytes"]) out.push_back(b.get<uint8_t>());
    return out;
  }

 private:
  // Alive while a channel is held.
  struct Held {
    Events& events;
    explicit Held(Events& e) : events(e) {
      std::lock_guard g(events.lock_);
      ++events.held_;
    }
    ~Held() {
      std::lock_guard g(events.lock_);
      --events.held_;
      events.changed_.notify_all();
    }
  };

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<ordered_json> events_;
  int held_ = 0;
};

// hal_write as the page sees it: returns once the link's line answered; throws CommandError
// with the text it answered or refused with.
inline void write_and_wait(const json& args, pos::hal::HalState& state) {
  std::promise<std::optional<std::string>> answered;
  auto answer = answered.get_future();
  pos::hal::hal_write(args, state, [&](const std::optional<std::string>& error) { answered.set_value(error); });
  if (const auto error = answer.get()) throw pos::CommandError(*error);
}

// A listening socket on 127.0.0.1 with a port of the system's choosing.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
      ::close(fd_);
      throw std::runtime_error("cannot listen on the loopback");
    }
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  uint16_t port() const { return port_; }
  int accept() { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The lane configuration's device list naming one loopback port.
inline std::vector<pos::hal::TcpAddress> loopback(uint16_t port) { return {{"127.0.0.1", port}}; }

inline json tcp_args(uint16_t port) { return {{"host", "127.0.0.1"}, {"port", port}, {"onEvent", json::object()}}; }

inline std::string error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const pos::CommandError& e) {
    return e.what();
  }
  return "(no error)";
}

// A pseudo-terminal pair: the host opens the slave as its port, the test plays the device.
struct Pty {
  int master = -1;
  std::string path;
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[64];
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
      hang_up();
      throw std::runtime_error("no pseudo-terminal");
    }
    path = name;
  }
  ~Pty() { hang_up(); }
  void hang_up() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  termios settings() const {
    termios t{};
    ::tcgetattr(master, &t);  // a master reports its slave's settings
    return t;
  }
};

}  // namespace hal_test
