#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace pos::hal::mod {

// A failure of the operating system or the serial-port library, as its own text.
class LinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ReadStatus {
  data,    // `count` bytes were read
  retry,   // nothing yet: time-out, would block or interrupted
  ended,   // the device closed the link without an error
  failed,  // the link broke; `error` says why
};

struct ReadResult {
  ReadStatus status;
  size_t count = 0;
  std::string error;
};

// One open serial port or socket. The reader and the writer each hold their own duplicate.
class Link {
 public:
  virtual ~Link() = default;
  // Waits at most `timeout_ms` for bytes.
  virtual ReadResult read(std::span<uint8_t> buffer, int timeout_ms) = 0;
  // Sends every byte or throws LinkError.
  virtual void write_all(std::span<const uint8_t> bytes) = 0;
  // Returns once the driver has sent everything written; throws LinkError.
  virtual void flush() = 0;
  virtual std::unique_ptr<Link> duplicate() = 0;
  // The lane is stopping: a write or flush under way fails at once, as every later one does,
  // rather than wait out the device's time-out. Safe from any thread.
  virtual void cut() = 0;
};

// What a cut write or flush fails with.
inline constexpr const char* kLinkClosedText = "the device link is closed";

enum class Parity { none, odd, even };
enum class FlowControl { none, software, hardware };

struct SerialSettings {
  std::string path;
  uint32_t baud_rate = 9600;
  int data_bits = 8;
  Parity parity = Parity::none;
  int stop_bits = 1;
  FlowControl flow_control = FlowControl::none;
};

// Opens a serial port: a character device the kernel lists as a serial line (a pseudo-terminal
// only when allowed, for tests). Throws LinkError with the system's text alone, or "not a serial
// port"; the caller names the port.
std::unique_ptr<Link> open_serial(const SerialSettings& settings, bool allow_pseudo_terminals);

struct TcpLink {
  std::unique_ptr<Link> link;
  std::string peer;  // "ip:port", an IPv6 address in brackets
};

// Throws LinkError with the finished text: "resolve {}: {}", "no address for {}",
// "connect {}: {}", or the bare text of a failed socket setting.
TcpLink connect_tcp(const std::string& host, uint16_t port);

// A printer that appears as a device file (/dev/usb/lp0): a character device under /dev,
// opened for writing only. Throws LinkError with the reason alone; the caller names the path.
std::unique_ptr<Link> open_device_file(const std::string& path);

// One entry of the port list; absent texts are empty and absent ids negative.
struct PortEntry {
  std::string path;
  std::string kind;  // "usb", "pci", "bluetooth" or "unknown"
  int vid = -1;
  int pid = -1;
  std::string serial_number;
  std::string product;
};

// Throws LinkError with the library's text.
std::vector<PortEntry> list_serial_ports();

}  // namespace pos::hal::mod
