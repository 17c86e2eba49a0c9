#pragma once
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace pos {

// Failures that reach the top of the main thread, and fatal signals, are logged at PANIC and
// end the process with code 101.
void install_panic_hook();

// Logs "panicked at file:line:col:\n<message>\n<stack trace>" at PANIC.
void log_panic(std::string_view message, std::source_location where = std::source_location::current());

// Top of a worker task or reader thread: a failure escaping `body` is logged at PANIC and its
// text returned, so it ends only this piece of work.
std::optional<std::string> catch_panic(const std::function<void()>& body,
                                       std::source_location where = std::source_location::current());

// Logs the exception being handled at PANIC, as catch_panic does; never throws.
void log_current_exception(std::source_location where) noexcept;

// The top of a callback that C code calls (GTK and WebKit signals, the engine's authorizer,
// curl's writer): an exception unwinding into C would end the process in std::terminate. A
// failure is logged at PANIC and the callback answers `on_failure` to its caller.
template <typename Result, typename Body>
Result guard_c_callback(Result on_failure, Body&& body,
                        std::source_location where = std::source_location::current()) noexcept {
  try {
    return body();
  } catch (...) {
    log_current_exception(where);
    return on_failure;
  }
}

template <typename Body>
void guard_c_callback(Body&& body, std::source_location where = std::source_location::current()) noexcept {
  try {
    body();
  } catch (...) {
    log_current_exception(where);
  }
}

}  // namespace pos
