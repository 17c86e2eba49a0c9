#include "log.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "data_dir.h"
#include "utf8_text.h"

namespace pos {
namespace {

std::mutex path_mutex;
std::optional<std::filesystem::path> current_path;

// Copies of the current path and of the fallback's for the signal handler, which may not take
// locks or allocate.
char signal_path[4096];
bool signal_path_is_fallback = true;
char signal_fallback[4096];

bool copy_path(const std::filesystem::path& p, char (&out)[4096]) {
  const std::string s = p.string();
  if (s.size() >= sizeof out) return false;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

void set_signal_path(const std::filesystem::path& p, bool fallback) {
  if (copy_path(p, signal_path)) signal_path_is_fallback = fallback;
}

struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

CivilDate civil_from_days(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const unsigned day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Fills out[0..19) with the time stamp without allocating; out must hold 32 bytes.
size_t format_time_into(int64_t seconds, char* out) {
  if (seconds < 0) seconds = 0;
  const CivilDate d = civil_from_days(seconds / 86400);
  const int64_t sod = seconds % 86400;
  const int64_t fields[] = {static_cast<int64_t>(d.month), static_cast<int64_t>(d.day), sod / 3600,
                            (sod % 3600) / 60, sod % 60};
  const char seps[] = {'-', '-', ' ', ':', ':'};
  size_t n = 0;
  char year[24];
  size_t yn = 0;
  int64_t y = d.year;
  do {
    year[yn++] = static_cast<char>('0' + y % 10);
    y /= 10;
  } while (y > 0);
  while (yn < 4) year[yn++] = '0';
  while (yn > 0) out[n++] = year[--yn];
  for (int i = 0; i < 5; ++i) {
    out[n++] = seps[i];
    out[n++] = static_cast<char>('0' + fields[i] / 10);
    out[n++] = static_cast<char>('0' + fields[i] % 10);
  }
  return n;
}

int64_t now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

// Whether every byte went out: a full disk takes part of a line and refuses the rest.
bool append_all(int fd, const char* data, size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Standard error is whoever started the lane: a terminal, a pipe into another program, a journal's
// socket. One that stops reading (Ctrl+S, a pipe nobody drains) must hold neither the thread
// that logs nor the stop, so it takes only what it can at once. The inherited description is
// shared with the parent and stays blocking: a pipe or a terminal is opened again as a
// description of the lane's own that does not block, a socket is sent to without waiting, and
// a file or a disk takes every line as it always does. One the lane may not open again (a
// terminal or a pipe of another user: sudo -u from an admin's terminal) is written by a thread
// of its own, through a pipe of the lane's that does not block: only that thread waits on it.
// The log file keeps every line; those standard error could not take are counted, and said
// there once it takes lines again.
enum class ErrWay { none, file, own, socket };

struct ErrStream {
  std::atomic<int> fd{STDERR_FILENO};
  std::atomic<ErrWay> way{ErrWay::none};
  // Lines, whole or in part, that did not reach standard error since it last heard of them.
  std::atomic<uint64_t> dropped{0};
  // A line was cut part-way: the next thing written starts a line of its own.
  std::atomic<bool> cut{false};
};
ErrStream err_stream;
std::once_flag err_stream_once;

// Hands on to standard error what the relay pipe holds, in order, for as long as both last.
void relay_to_err(int from) {
  // The lane's signals are for its other threads: this one may wait in a write for ever.
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t done = 0; done < n;) {
      const ssize_t m = ::write(STDERR_FILENO, buf + done, static_cast<size_t>(n - done));
      if (m > 0) {
        done += m;
      } else if (m < 0 && errno == EAGAIN) {
        // Whoever shares the description made it non-blocking. A stopped terminal still polls as
        // writable, so the wait for room is a pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      } else if (!(m < 0 && errno == EINTR)) {
        // Standard error has gone (a terminal hung up): the pipe fills, and later lines are counted.
        return;
      }
    }
  }
}

void relay_err_stream() {
  int relay[2];
  if (::pipe2(relay, O_CLOEXEC) != 0) return;
  try {
    if (::fcntl(relay[1], F_SETFL, O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category());
    std::thread(relay_to_err, relay[0]).detach();
  } catch (const std::system_error&) {
    // Standard error then gets no line; the log file gets them all.
    ::close(relay[0]);
    ::close(relay[1]);
    return;
  }
  err_stream.fd = relay[1];
  err_stream.way = ErrWay::own;
}

void set_up_err_stream() {
  struct stat st {};
  if (::fstat(STDERR_FILENO, &st) != 0) {
    // Closed by whoever started the lane: descriptor 2 may soon be a file the lane opens itself.
    err_stream.way = ErrWay::none;
    return;
  }
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
    err_stream.way = ErrWay::file;
    return;
  }
  if (S_ISSOCK(st.st_mode)) {
    err_stream.way = ErrWay::socket;
    return;
  }
  const int own = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return relay_err_stream();
  err_stream.fd = own;
  err_stream.way = ErrWay::own;
}

// Bytes standard error took at once: all, some, or none.
size_t err_write_some(const char* data, size_t len) {
  const int fd = err_stream.fd.load();
  const ErrWay way = err_stream.way.load();
  size_t done = 0;
  while (done < len) {
    const ssize_t n = way == ErrWay::socket ? ::send(fd, data + done, len - done, MSG_DONTWAIT | MSG_NOSIGNAL)
                                            : ::write(fd, data + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// The pieces of one line, written one after another without allocating (the signal handler's too).
struct LinePieces {
  const std::string_view* texts;
  size_t count;
};

// Whether the whole line went out; one that did not is counted, and one cut part-way is ended
// before the next. Safe in a signal handler.
bool err_write_line(LinePieces line) {
  if (err_stream.way.load() == ErrWay::none) return false;
  if (err_stream.cut.exchange(false) && err_write_some("\n", 1) != 1) {
    err_stream.cut = true;
    ++err_stream.dropped;
    return false;
  }
  for (size_t i = 0; i < line.count; ++i) {
    const std::string_view text = line.texts[i];
    const size_t took = err_write_some(text.data(), text.size());
    if (took == text.size()) continue;
    if (took > 0 || i > 0) err_stream.cut = true;
    ++err_stream.dropped;
    return false;
  }
  return true;
}

std::string dropped_lines_text(uint64_t count) {
  return "standard error could not take " + std::to_string(count) + (count == 1 ? " line" : " lines") +
         " of the log, which the log file holds";
}

// A line for standard error after a gap: how many lines the gap holds.
void err_write_with_gap(std::string_view line, int64_t now) {
  if (const uint64_t gap = err_stream.dropped.exchange(0)) {
    const std::string note = format_log_line(now, "WARN", dropped_lines_text(gap));
    const std::string_view pieces[] = {note};
    if (!err_write_line({pieces, 1})) {
      // Not said: the gap goes on. The refused note counted one, which stands for this line.
      err_stream.dropped += gap;
      return;
    }
  }
  const std::string_view pieces[] = {line};
  err_write_line({pieces, 1});
}

// The fallback sits in a shared folder under a predictable name, and a lane's logs folder or log
// replaced by a link would send its lines elsewhere: neither is followed through a link. The data
// folder's log is opened beneath the folder, "logs" and the file each never a link (opens only:
// the signal handler uses it too).
int open_log_beneath(const char* path, bool fallback, int flags) {
  if (fallback) return ::open(path, flags, 0600);
  const char* name = std::strrchr(path, '/');
  if (!name || name == path) return -1;
  const char* logs = name;
  while (logs > path && logs[-1] != '/') --logs;
  if (logs == path) return -1;
  char folder[sizeof signal_path];
  const size_t folder_length = static_cast<size_t>(logs - path);
  if (folder_length >= sizeof folder) return -1;
  std::memcpy(folder, path, folder_length);
  folder[folder_length] = '\0';
  char logs_name[256];
  const size_t logs_length = static_cast<size_t>(name - logs);
  if (logs_length >= sizeof logs_name) return -1;
  std::memcpy(logs_name, logs, logs_length);
  logs_name[logs_length] = '\0';
  const int dir = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  const int sub = ::openat(dir, logs_name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ::close(dir);
  if (sub < 0) return -1;
  const int fd = ::openat(sub, name + 1, flags, 0600);
  ::close(sub);
  return fd;
}

// A pipe or a device put where a log goes (the fallback's name in the shared temporary folder is
// anyone's to take) would hold every line, and the lane with it, until something reads: the open
// waits for nothing, and only a plain file is written.
int open_log(const char* path, bool fallback) {
  const int fd = open_log_beneath(path, fallback, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool append_pieces(int fd, LinePieces line) {
  for (size_t i = 0; i < line.count; ++i)
    if (!append_all(fd, line.texts[i].data(), line.texts[i].size())) return false;
  return true;
}

// One open, append and close; false where the line did not reach the file whole.
bool append_line(const char* path, bool fallback, LinePieces line) {
  const int fd = open_log(path, fallback);
  if (fd < 0) return false;
  const bool whole = append_pieces(fd, line);
  ::close(fd);
  return whole;
}

// The data folder's log shares its disk with lane.db: when a full disk (or a log that can no
// longer be opened) refuses the line that says a sale was not saved, the temporary folder's log
// keeps it, as it keeps the lines written before the data folder was known.
void append_line_or_fallback(const char* path, bool fallback, const char* spare, LinePieces line) {
  if (append_line(path, fallback, line) || fallback || !spare[0]) return;
  append_line(spare, true, line);
}

}  // namespace

std::string format_log_time(int64_t unix_seconds) {
  char buf[32];
  return std::string(buf, format_time_into(unix_seconds, buf));
}

std::string format_log_line(int64_t unix_seconds, std::string_view level, std::string_view message) {
  std::string line = format_log_time(unix_seconds);
  line += " [";
  line += level;
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

std::string escape_control_characters(std::string_view message) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(message.size());
  const auto escape_unit = [&](unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
  };
  for (size_t i = 0; i < message.size();) {
    const auto byte = static_cast<unsigned char>(message[i]);
    const size_t n = utf8_sequence_length(message, i);
    if (n == 0) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      i += 1;
      continue;
    }
    if (byte == '\n')
      out += "\\n";
    else if (byte == '\r')
      out += "\\r";
    else if (byte == '\t')
      out += "\\t";
    else if (const auto code = unshown_character_at(message, i))
      escape_unit(*code);
    else
      out.append(message.substr(i, n));
    i += n;
  }
  return out;
}

std::filesystem::path fallback_log_path() {
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path dir = (tmp && *tmp) ? tmp : "/tmp";
  return dir / "varnetica-pos.log";
}

std::filesystem::path log_file_path() {
  std::lock_guard lock(path_mutex);
  return current_path ? *current_path : fallback_log_path();
}

void init_log_file(const std::filesystem::path& folder) {
  const auto logs = folder / "logs";
  if (create_private_dir(logs)) return;
  const auto file = logs / "varnetica-pos.log";
  // A log that cannot be written (a read-only folder) would swallow every later line, among them
  // the reason the lane stops.
  const int fd = open_log(file.c_str(), false);
  if (fd < 0) return;
  ::close(fd);
  std::lock_guard lock(path_mutex);
  current_path = file;
  set_signal_path(file, false);
}

void write_log(std::string_view level, std::string_view message) {
  write_log_entry(level, escape_control_characters(message));
}

void write_log_entry(std::string_view level, std::string_view text) {
  std::call_once(err_stream_once, set_up_err_stream);
  const int64_t now = now_seconds();
  const std::string line = format_log_line(now, level, text);
  err_write_with_gap(line, now);
  const auto path = log_file_path();
  const auto spare = fallback_log_path();
  const std::string_view pieces[] = {line};
  append_line_or_fallback(path.c_str(), path == spare, spare.c_str(), {pieces, 1});
}

void write_log_signal_safe(const char* level, const char* message) {
  char stamp[32];
  const size_t n = format_time_into(static_cast<int64_t>(::time(nullptr)), stamp);
  const std::string_view pieces[] = {{stamp, n}, " [", level, "] ", message, "\n"};
  const LinePieces line{pieces, std::size(pieces)};
  err_write_line(line);
  if (signal_path[0]) append_line_or_fallback(signal_path, signal_path_is_fallback, signal_fallback, line);
}

void prepare_signal_safe_log() {
  std::call_once(err_stream_once, set_up_err_stream);
  std::lock_guard lock(path_mutex);
  copy_path(fallback_log_path(), signal_fallback);
  set_signal_path(current_path ? *current_path : fallback_log_path(), !current_path);
}

int log_stderr_descriptor() { return err_stream.way.load() == ErrWay::none ? -1 : err_stream.fd.load(); }

void log_stderr_gap() {
  if (const uint64_t count = err_stream.dropped.load()) write_log("WARN", dropped_lines_text(count));
}

std::string display_path(const std::filesystem::path& path) { return utf8_lossy(path.string()); }

}  // namespace pos
