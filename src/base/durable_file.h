#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pos {

// Each answers the errno of the first failing call, or nothing.

// Creates or truncates the file with the mode, writes all bytes and fsyncs it.
std::optional<int> write_synced(const std::filesystem::path& file, std::string_view bytes, unsigned mode);

// Creates the file with the mode (less the umask), writes all bytes and fsyncs it; EEXIST when
// anything has its name already, which is left as it was. A file it made and could not fill is
// removed again.
std::optional<int> create_synced(const std::filesystem::path& file, std::string_view bytes, unsigned mode);

// fsync of a file or folder, so a rename or a file's content survives a power cut.
std::optional<int> sync_path(const std::filesystem::path& path);

// Why a file was not read.
struct ReadRefusal {
  enum class Why { os_error, not_a_file, too_large } why;
  int err = 0;           // os_error: the errno of the failing call
  std::string what;      // not_a_file: what stands there ("a named pipe (FIFO)", "a link to /dev/zero, a character device")
  uint64_t size = 0;     // too_large: its length in bytes
};

// The whole of a regular file of at most `max_bytes`. Nothing else is opened or read: a pipe, a
// device or a folder in the file's place (or at the end of its links) would hold the read for
// ever, or feed it without end, and opening a device may set it going.
std::variant<std::string, ReadRefusal> read_regular_file(const std::filesystem::path& file, uint64_t max_bytes);

// The refusal in words, for a message that names the file itself: the system's text, "it is a
// named pipe (FIFO), not a file", or "it is 2,000,000 bytes long, more than the 65,536 bytes read".
std::string refusal_text(const ReadRefusal& refusal, uint64_t max_bytes);

// What stands at `file` when it cannot be opened for `err` because it is a link that leads nowhere:
// "a link to /mnt/share/lane.config.json, which does not exist", or one whose links go round in a
// loop. Nothing when it is no such link.
std::optional<std::string> broken_link(const std::filesystem::path& file, int err);

// Where `file` leads when it is a link (followed to its end), or `file` itself: where a write
// that must keep the link in its place goes. Nothing when a link cannot be followed to its end.
std::optional<std::filesystem::path> link_end(const std::filesystem::path& file);

// A count with thousands' commas (1,048,576).
std::string with_commas(uint64_t n);

}  // namespace pos
