#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "fd_link.h"
#include "base/data_dir.h"

namespace pos::hal::mod {
namespace {

// How often a flush looks at the port's output queue while it drains.
constexpr auto kDrainPoll = std::chrono::milliseconds(2);

speed_t speed_for(uint32_t baud) {
  static const std::pair<uint32_t, speed_t> speeds[] = {
      {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
      {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
      {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
      {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
      {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
      {3500000, B3500000}, {4000000, B4000000}};
  for (const auto& [rate, speed] : speeds)
    if (rate == baud) return speed;
  throw LinkError("unsupported baud rate " + std::to_string(baud));
}

tcflag_t size_flag(int data_bits) {
  switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

void configure(int fd, const SerialSettings& s) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) throw LinkError(os_error_text(errno));
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag = (t.c_cflag & ~CSIZE) | size_flag(s.data_bits);
  t.c_cflag &= ~(PARENB | PARODD | CSTOPB | CRTSCTS);
  if (s.parity != Parity::none) t.c_cflag |= PARENB | (s.parity == Parity::odd ? PARODD : 0);
  if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (s.flow_control == FlowControl::software) t.c_iflag |= IXON | IXOFF;
  if (s.flow_control == FlowControl::hardware) t.c_cflag |= CRTSCTS;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  const speed_t speed = speed_for(s.baud_rate);
  if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) throw LinkError(os_error_text(errno));
  if (::tcsetattr(fd, TCSANOW, &t) != 0) throw LinkError(os_error_text(errno));
}

constexpr const char* kNotASerialPort = "not a serial port";

// Pseudo-terminal slaves (/dev/pts/N) have these major numbers.
bool is_pseudo_terminal(dev_t device) { return ::major(device) >= 136 && ::major(device) <= 143; }

// A serial line has a device behind it in sysfs, as the port list requires too; consoles,
// virtual terminals and pseudo-terminals (someone's shell) have none.
bool is_serial_port(const struct stat& st, bool allow_pseudo_terminals) {
  if (!S_ISCHR(st.st_mode)) return false;
  if (allow_pseudo_terminals && is_pseudo_terminal(st.st_rdev)) return true;
  const std::string device = "/sys/dev/char/" + std::to_string(::major(st.st_rdev)) + ":" +
                             std::to_string(::minor(st.st_rdev)) + "/device";
  struct stat found {};
  return ::stat(device.c_str(), &found) == 0;
}

class SerialLink final : public FdLink {
 public:
  explicit SerialLink(int fd) : FdLink(fd, false) {}

  // The last close of a port waits until the driver has sent what it holds, for as long as flow
  // control holds it back: once a write failed or was cut, what is left is discarded instead.
  ~SerialLink() override {
    if (stalled_ || cut_.load()) ::tcflush(fd_, TCIOFLUSH);
  }

  void write_all(std::span<const uint8_t> bytes) override {
    try {
      write_waiting(bytes, kStallTimeoutMs);
    } catch (const LinkError&) {
      stalled_ = true;
      throw;
    }
  }

  // tcdrain would wait without end for a port that flow control holds back (a printer out of
  // paper), and so would every close and the lane's stop behind it: the output queue is watched
  // instead, and a queue that does not shrink for the link's time-out fails the flush.
  void flush() override {
    using Clock = std::chrono::steady_clock;
    int last = -1;
    auto progressed = Clock::now();
    for (;;) {
      int queued = 0;
      if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) throw LinkError(os_error_text(errno));
      if (queued <= 0) return;
      if (cut_.load()) throw LinkError(kLinkClosedText);
      const auto now = Clock::now();
      if (last < 0 || queued < last) {
        last = queued;
        progressed = now;
      } else if (now - progressed >= std::chrono::milliseconds(kStallTimeoutMs)) {
        stalled_ = true;
        throw LinkError(os_error_text(ETIMEDOUT));
      }
      std::this_thread::sleep_for(kDrainPoll);
    }
  }

  std::unique_ptr<Link> duplicate() override { return std::make_unique<SerialLink>(duplicate_fd()); }

 private:
  // A write or flush of this descriptor failed. Only ever the writer's: the reader's duplicate
  // never writes, so its end never discards a write under way.
  bool stalled_ = false;
};

}  // namespace

std::unique_ptr<Link> open_serial(const SerialSettings& settings, bool allow_pseudo_terminals) {
  // Checked before the open, which alone can have effects on some devices, and again on what
  // was opened, in case the path was swapped in between.
  struct stat named {};
  if (::stat(settings.path.c_str(), &named) != 0) throw LinkError(os_error_text(errno));
  if (!is_serial_port(named, allow_pseudo_terminals)) throw LinkError(kNotASerialPort);
  const int fd = ::open(settings.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw LinkError(os_error_text(errno));
  auto link = std::make_unique<SerialLink>(fd);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) throw LinkError(os_error_text(errno));
  if (opened.st_rdev != named.st_rdev || !S_ISCHR(opened.st_mode) || !::isatty(fd)) throw LinkError(kNotASerialPort);
  // One holder at a time, as the port would be on the till's own operating system.
  if (::ioctl(fd, TIOCEXCL) != 0) throw LinkError(os_error_text(errno));
  configure(fd, settings);
  return link;
}

}  // namespace pos::hal::mod
