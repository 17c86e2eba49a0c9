#include "stop_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "log.h"

namespace pos {
namespace {

std::atomic<bool> asked{false};
int stop_pipe[2] = {-1, -1};

// Any thread may take the signal, libraries' threads included: only what is safe in a handler.
void on_stop_signal(int) { ask_stop(); }

}  // namespace

void ask_stop() {
  asked.store(true);
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(stop_pipe[1], &byte, 1);
}

void catch_stop_signals() {
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0 || ::fcntl(stop_pipe[1], F_SETFL, O_NONBLOCK) != 0) {
    write_log("FATAL", "Varnetica POS could not run: no pipe for the stop signals");
    std::_Exit(1);
  }
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

bool stop_requested() { return asked.load(); }

int stop_descriptor() { return stop_pipe[0]; }

}  // namespace pos
