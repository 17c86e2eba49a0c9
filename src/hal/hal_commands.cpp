/*
 * Implements the device commands: opening serial, TCP and file links, writing bytes, closing
 * handles and listing serial ports. Each open checks its arguments, holds an OpenSlot so it counts
 * against the link limit while it works, and opens the page's event channel. It then opens the
 * device and duplicates the link, so one link is written through the write line and the other is
 * read by a reader thread. start_link registers the connection and answers its handle, and link
 * errors become CommandError texts.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "hal_state.h"
#include "mod/link.h"
#include "reader.h"
#include "serial_settings.h"

namespace pos::hal {
namespace {

// The page's onEvent value is read before the front door is checked, then handed to the front door
// to open the channel that events go out on.
EventSink open_channel(const Args& a, const CallContext& ctx) {
  const json& on_event = a.any("onEvent");
  if (!ctx.open_channel) throw CommandError("this front door offers no event channels");
  return ctx.open_channel(on_event);
}

// The reader runs before the handle exists, so events can reach the page before the answer.
ordered_json start_link(HalState& state, std::unique_ptr<mod::Link> writer, std::unique_ptr<mod::Link> stream,
                        EventSink channel, const std::string& kind, const std::string& device, uintptr_t page) {
  // The writer link moves into the connection, whose constructor starts the write line; the device
  // text and thread name come from the path or peer.
  auto connection =
      std::make_shared<HalConnection>(std::move(writer), "the device at " + device, "hal-write-" + device);
  // The reader gets its own copy of the shared stop flag, so close() setting it reaches this
  // thread.
  connection->reader = spawn_reader("hal-" + kind + "-" + device,
                                    ReaderContext{connection->stop, std::move(stream), std::move(channel)});
  // Recorded so close_page can find this page's links after it navigates or reloads.
  connection->page = page;
  return state.insert(std::move(connection));
}

// Ports must match exactly; hosts must have equal length and match byte by byte, ignoring ASCII
// case. For example, Printer.local:9100 matches printer.local:9100 but not printer.local:9101.
bool same_address(const TcpAddress& device, std::string_view host, uint16_t port) {
  if (device.port != port || device.host.size() != host.size()) return false;
  for (size_t i = 0; i < host.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(device.host[i])) != std::tolower(static_cast<unsigned char>(host[i])))
      return false;
  return true;
}

}  // namespace

ordered_json hal_open_serial(const json& args, HalState& state, const CallContext& ctx, bool allow_pseudo_terminals) {
  const Args a(args, "hal_open_serial");
  const mod::SerialSettings settings = serial_settings(a);
  // Taken before anything opens and released on return or throw, so a failed open frees its place.
  const HalState::OpenSlot slot(state);
  EventSink channel = open_channel(a, ctx);
  std::unique_ptr<mod::Link> port;
  try {
    port = mod::open_serial(settings, allow_pseudo_terminals);
  } catch (const mod::LinkError& e) {
    throw CommandError(fmt::format("open {}: {}", settings.path, e.what()));
  }
  std::unique_ptr<mod::Link> stream;
  try {
    // The second link on the same port is the one the reader thread reads, leaving the first for
    // writes.
    stream = port->duplicate();
  } catch (const mod::LinkError& e) {
    throw CommandError(fmt::format("clone {}: {}", settings.path, e.what()));
  }
  return start_link(state, std::move(port), std::move(stream), std::move(channel), "serial", settings.path, ctx.page);
}

ordered_json hal_open_tcp(const json& args, HalState& state, const CallContext& ctx,
                          const std::vector<TcpAddress>& devices) {
  const Args a(args, "hal_open_tcp");
  const std::string host = a.text("host");
  const uint16_t port = a.u16("port");
  EventSink channel = open_channel(a, ctx);
  // The address is checked before the slot is taken, so a refused address never counts against the
  // limit.
  if (std::none_of(devices.begin(), devices.end(), [&](const TcpAddress& d) { return same_address(d, host, port); }))
    throw CommandError(fmt::format("{}:{} is not the address of the printer or the scale in the lane configuration",
                                   host, port));
  const HalState::OpenSlot slot(state);
  mod::TcpLink tcp;
  std::unique_ptr<mod::Link> stream;
  try {
    // Connect and duplicate share one handler whose text is the link error alone, without a device
    // prefix.
    tcp = mod::connect_tcp(host, port);
    stream = tcp.link->duplicate();
  } catch (const mod::LinkError& e) {
    throw CommandError(e.what());
  }
  // The peer the connection reached, not the requested host, names the link and its threads.
  return start_link(state, std::move(tcp.link), std::move(stream), std::move(channel), "tcp", tcp.peer, ctx.page);
}

ordered_json hal_open_file(const json& args, HalState& state, const CallContext& ctx, const std::string& configured) {
  const Args a(args, "hal_open_file");
  const std::string path = a.text("path");
  // An empty configuration refuses every path, an empty path included; otherwise only the exact
  // same text passes.
  if (configured.empty() || path != configured)
    throw CommandError(fmt::format("open {}: not the printer file of lane.config.json", path));
  const HalState::OpenSlot slot(state);
  EventSink channel = open_channel(a, ctx);
  std::unique_ptr<mod::Link> device;
  std::unique_ptr<mod::Link> watch;
  try {
    device = mod::open_device_file(path);
    watch = device->duplicate();
  } catch (const mod::LinkError& e) {
    throw CommandError(fmt::format("open {}: {}", path, e.what()));
  }
  return start_link(state, std::move(device), std::move(watch), std::move(channel), "file", path, ctx.page);
}

void hal_write(const json& args, HalState& state, WriteLine::Done done) {
  const Args a(args, "hal_write");
  const uint32_t handle = a.u32("handle");
  const json& data = a.array("data");
  std::vector<uint8_t> bytes;
  bytes.reserve(data.size());
  // Every element is checked as a byte before anything is submitted, so a bad value sends nothing.
  for (const json& b : data) bytes.push_back(u8_arg(a, "data", b));
  // The shared pointer from get keeps the connection alive through submit even if another thread
  // closes it meanwhile.
  state.get(handle)->writes.submit(std::move(bytes), std::move(done));
}

ordered_json hal_close(const json& args, HalState& state) {
  const Args a(args, "hal_close");
  // A handle that is not open is ignored, and the answer is null either way.
  state.close(a.u32("handle"));
  return nullptr;
}

ordered_json hal_list_serial_ports(const json&) {
  std::vector<mod::PortEntry> ports;
  try {
    ports = mod::list_serial_ports();
  } catch (const mod::LinkError& e) {
    throw CommandError(e.what());
  }
  ordered_json out = ordered_json::array();
  for (const auto& p : ports) {
    ordered_json info;
    info["path"] = p.path;
    info["kind"] = p.kind;
    // A negative vid or pid means it is unknown and its key is left out, as are empty texts below.
    if (p.vid >= 0) info["vid"] = p.vid;
    if (p.pid >= 0) info["pid"] = p.pid;
    if (!p.serial_number.empty()) info["serialNumber"] = p.serial_number;
    if (!p.product.empty()) info["product"] = p.product;
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace pos::hal
