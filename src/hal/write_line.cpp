#include "write_line.h"

#include <fmt/format.h>
#include <pthread.h>

#include <system_error>

#include "base/command.h"
#include "base/data_dir.h"
#include "base/panic.h"
#include "mod/link.h"

namespace pos::hal {
namespace {

void answer(const WriteLine::Done& done, const std::optional<std::string>& error) {
  // The page's reply may fail to arrive (a page gone); the line goes on.
  catch_panic([&] { done(error); });
}

}  // namespace

WriteLine::WriteLine(mod::Link& link, std::string device, const std::string& thread_name)
    : link_(link), device_(std::move(device)) {
  try {
    thread_ = std::thread([this, name = thread_name.substr(0, 15)] {
      ::pthread_setname_np(::pthread_self(), name.c_str());
      run();
    });
  } catch (const std::system_error& e) {
    throw CommandError(os_error_text(e.code().value()));
  }
}

WriteLine::~WriteLine() {
  close("the device link is closed");
  join();
}

void WriteLine::submit(std::vector<uint8_t> bytes, Done done) {
  {
    std::lock_guard g(lock_);
    if (closed_) throw CommandError(*closed_);
    if (waiting_.size() >= kMaxWaiting)
      throw CommandError(fmt::format(
          "busy: {} writes are already waiting for {}; try again once they have answered", kMaxWaiting, device_));
    waiting_.push_back({std::move(bytes), std::move(done)});
  }
  ready_.notify_one();
}

void WriteLine::close(const std::string& why) {
  std::deque<Write> unsent;
  {
    std::lock_guard g(lock_);
    if (!closed_) closed_ = why;
    unsent.swap(waiting_);
  }
  ready_.notify_one();
  for (const auto& w : unsent) answer(w.done, why);
}

void WriteLine::join() {
  std::lock_guard g(join_lock_);
  if (thread_.joinable()) thread_.join();
}

void WriteLine::run() {
  for (;;) {
    Write write;
    {
      std::unique_lock g(lock_);
      ready_.wait(g, [this] { return closed_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      write = std::move(waiting_.front());
      waiting_.pop_front();
    }
    std::optional<std::string> error;
    const auto panic = catch_panic([&] {
      try {
        link_.write_all(write.bytes);
        link_.flush();
      } catch (const mod::LinkError& e) {
        error = e.what();
      }
    });
    if (panic) error = panic;
    // The writes queued behind a failed one were meant to follow it (the rest of a receipt):
    // they fail with it at once rather than each wait out the device's time-out again.
    std::deque<Write> behind;
    if (error) {
      std::lock_guard g(lock_);
      behind.swap(waiting_);
    }
    answer(write.done, error);
    for (const auto& w : behind) answer(w.done, error);
  }
}

}  // namespace pos::hal
