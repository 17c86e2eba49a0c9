/*
 * Lists serial ports through libserialport and turns each into a PortEntry, using sysfs to tell
 * PCI ports from other native ones. PortList owns the library's list and frees it on every exit.
 */
#include <libserialport.h>

#include <filesystem>

#include "link.h"

namespace pos::hal::mod {
namespace {

struct PortList {
  sp_port** ports = nullptr;
  // Runs on every exit, including an exception from to_entry partway through the list.
  ~PortList() {
    if (ports) sp_free_port_list(ports);
  }
};

std::string text_or_empty(const char* s) { return s ? s : ""; }

// libserialport calls every on-board port "native"; the kernel's device tree tells PCI apart.
std::string native_kind(const std::string& path) {
  std::error_code ec;
  const auto subsystem = std::filesystem::read_symlink(
      std::filesystem::path("/sys/class/tty") / std::filesystem::path(path).filename() / "device" / "subsystem", ec);
  // For /dev/ttyS0 this reads /sys/class/tty/ttyS0/device/subsystem. A link ending in "pci" gives
  // "pci"; a missing link or any error gives "unknown".
  return !ec && subsystem.filename() == "pci" ? "pci" : "unknown";
}

PortEntry to_entry(sp_port* port) {
  PortEntry e;
  e.path = text_or_empty(sp_get_port_name(port));
  switch (sp_get_port_transport(port)) {
    case SP_TRANSPORT_USB: {
      e.kind = "usb";
      int vid = 0, pid = 0;
      // If the ids cannot be read, vid and pid keep their -1 defaults.
      if (sp_get_port_usb_vid_pid(port, &vid, &pid) == SP_OK) {
        e.vid = vid;
        e.pid = pid;
      }
      e.serial_number = text_or_empty(sp_get_port_usb_serial(port));
      e.product = text_or_empty(sp_get_port_usb_product(port));
      break;
    }
    case SP_TRANSPORT_BLUETOOTH: e.kind = "bluetooth"; break;
    default: e.kind = native_kind(e.path);
  }
  return e;
}

}  // namespace

std::vector<PortEntry> list_serial_ports() {
  PortList list;
  if (sp_list_ports(&list.ports) != SP_OK) {
    char* message = sp_last_error_message();
    std::string text = text_or_empty(message);
    // The text is copied before the message is freed.
    sp_free_error_message(message);
    // An empty library message still yields a readable error.
    throw LinkError(text.empty() ? "cannot list serial ports" : text);
  }
  std::vector<PortEntry> out;
  // The list ends with a null entry.
  for (sp_port** p = list.ports; *p; ++p) out.push_back(to_entry(*p));
  return out;
}

}  // namespace pos::hal::mod
