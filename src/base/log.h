#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pos {

// "YYYY-MM-DD HH:MM:SS" in UTC; negative times print as the epoch.
std::string format_log_time(int64_t unix_seconds);

// One complete log entry including the trailing line feed.
std::string format_log_line(int64_t unix_seconds, std::string_view level, std::string_view message);

// Never fails and never holds a lock during I/O: each line is one open, append, close. Standard
// error gets the line too, as much as it takes at once (see log.cpp); the file gets it whole. The
// message goes through escape_control_characters, so text from a page or a device can never
// pass for an entry of its own nor steer the terminal of whoever follows the log.
void write_log(std::string_view level, std::string_view message);

// An entry written as it is, over several lines where the host itself built it so (a panic and
// its stack trace); any outside text inside went through escape_control_characters.
void write_log_entry(std::string_view level, std::string_view text);

// Line feed, carriage return and tab as \n, \r and \t; every other control character (C0, DEL,
// C1), the line and paragraph separators U+2028 and U+2029 and the direction controls as \u
// followed by four hex digits;
// a byte outside well-formed UTF-8 as \x and two hex digits (a terminal not set to UTF-8 would
// read 0x80 to 0x9F as controls). Other text is kept as it is.
std::string escape_control_characters(std::string_view message);

std::filesystem::path log_file_path();
std::filesystem::path fallback_log_path();
void init_log_file(const std::filesystem::path& folder);

// Standard error as the log writes it, without waiting for a reader (-1 when the lane has none):
// for a signal handler's own writes.
int log_stderr_descriptor();

// A WARN line with the number of lines standard error has not taken since it last took one, if
// any: the log file holds them all, and says so before the lane stops.
void log_stderr_gap();

// Writes to the current log file; usable from a signal handler once prepared.
void write_log_signal_safe(const char* level, const char* message);
void prepare_signal_safe_log();

// A path as text for logs and the page: bytes that are not UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace pos
