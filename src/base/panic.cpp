/*
 * Turns failures into PANIC entries in the log and ends the process with code 101 where nothing
 * can recover. install_panic_hook should run early: it prepares the signal-safe log, loads
 * backtrace's support, sends std::terminate to on_terminate and sets on_fatal_signal for five
 * fatal signals. log_panic builds the located text with a stack trace and writes it as one entry;
 * on_terminate, catch_panic and log_current_exception pass caught failures through it. A fatal
 * signal takes another way, through write_log_signal_safe and backtrace_symbols_fd, which allocate
 * nothing.
 */
#include "panic.h"

#include <execinfo.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>

#include "log.h"

namespace pos {
namespace {

std::string stack_trace() {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  // One block holds every name and is freed below; where it is null, each frame shows as "?".
  char** names = ::backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += "  ";
    out += names ? names[i] : "?";
    // The last frame has no line feed: format_log_line adds the one that ends the entry.
    if (i + 1 < n) out += '\n';
  }
  std::free(names);
  return out;
}

std::string current_exception_text() {
  try {
    // Rethrowing the current exception lets the clauses below read its text; with none, terminate
    // was called directly.
    if (auto e = std::current_exception()) std::rethrow_exception(e);
    return "terminate called without an active exception";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

[[noreturn]] void on_terminate() {
  log_panic(current_exception_text(), std::source_location::current());
  // _Exit ends at once, without static destructors or atexit handlers.
  std::_Exit(101);
}

void on_fatal_signal(int sig) {
  const char* text = "panicked at fatal signal";
  switch (sig) {
    case SIGSEGV: text = "panicked at fatal signal:\nSIGSEGV (invalid memory access)"; break;
    case SIGBUS: text = "panicked at fatal signal:\nSIGBUS (bus error)"; break;
    case SIGFPE: text = "panicked at fatal signal:\nSIGFPE (arithmetic error)"; break;
    case SIGILL: text = "panicked at fatal signal:\nSIGILL (illegal instruction)"; break;
    case SIGABRT: text = "panicked at fatal signal:\nSIGABRT (abort)"; break;
  }
  write_log_signal_safe("PANIC", text);
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  // The frames go straight to the descriptor; when the lane has no standard error, only the PANIC
  // line is written.
  if (const int err = log_stderr_descriptor(); err >= 0) ::backtrace_symbols_fd(frames, n, err);
  ::_exit(101);
}

}  // namespace

void install_panic_hook() {
  prepare_signal_safe_log();
  // backtrace() loads libgcc on first use; do it now, not inside a signal handler.
  void* warm[1];
  ::backtrace(warm, 1);
  std::set_terminate(on_terminate);
  // Log lines also go to standard error; a closed pipe there must not end the lane.
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  // The default action comes back on entry, so a second fault inside the handler ends the process
  // instead of entering it again.
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

void log_panic(std::string_view message, std::source_location where) {
  std::string text = "panicked at ";
  text += where.file_name();
  text += ':' + std::to_string(where.line()) + ':' + std::to_string(where.column());
  // An empty message leaves only the location, then the trace.
  if (!message.empty()) {
    text += ":\n";
    text += escape_control_characters(message);
  }
  text += '\n';
  text += stack_trace();
  write_log_entry("PANIC", text);
}

void log_current_exception(std::source_location where) noexcept {
  try {
    // Whatever log_panic throws stops here, since letting it out of a noexcept function would call
    // std::terminate.
    log_panic(current_exception_text(), where);
  } catch (...) {
    // Not even the log could take it; the callback still returns to C.
  }
}

std::optional<std::string> catch_panic(const std::function<void()>& body, std::source_location where) {
  try {
    body();
    return std::nullopt;
  } catch (const std::exception& e) {
    log_panic(e.what(), where);
    return std::string(e.what());
  } catch (...) {
    log_panic("unknown exception", where);
    return std::string("unknown exception");
  }
}

}  // namespace pos
