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

}  // namespace pos
