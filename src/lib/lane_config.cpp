#include "lane_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>

#include "args.h"
#include "data_dir.h"
#include "durable_file.h"
#include "json_input.h"

namespace pos {
namespace {

constexpr const char* kFileName = "lane.config.json";

std::filesystem::path data_folder(AppState& state, const char* command) {
  auto startup = state.startup();
  if (!startup) throw CommandError(std::string("state `StartupState` is not registered for command `") + command + "`");
  std::lock_guard g(startup->lock);
  if (startup->data_dir) return *startup->data_dir;
  // setup_lane records why the folder could not be resolved as its warning.
  throw CommandError(startup->warnings.empty() ? std::string("no app data folder") : startup->warnings.front());
}

// A crash mid-write must never leave a truncated file behind: the new content goes to a
// temporary file that replaces the old one only once it is on disk.
void replace_file(const std::filesystem::path& dir, const std::string& bytes) {
  // Saves may overlap (one task each); they must not share the temporary file.
  static std::mutex saving;
  std::lock_guard g(saving);
  const auto target = dir / kFileName;
  const auto temp = dir / (std::string(kFileName) + ".tmp");
  // The file holds the badge key: readable by this user only.
  if (auto err = write_synced(temp, bytes, 0600)) {
    ::unlink(temp.c_str());
    throw CommandError(os_error_text(*err));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw CommandError(os_error_text(err));
  }
  if (auto err = sync_path(dir)) throw CommandError(os_error_text(*err));
}

std::string lane_config_text(const json& config) {
  // json (not ordered_json) keeps members in a std::map: sorted by key, byte order.
  return config.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace

ordered_json lane_config(const json&, AppState& state) {
  const auto path = data_folder(state, "lane_config") / kFileName;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Only a missing file means "no configuration yet"; any other failure must not pass for a
    // first start, which would write fresh defaults over the lane's settings and badge key.
    if (errno == ENOENT) return nullptr;
    throw CommandError(os_error_text(errno));
  }
  std::string text;
  if (auto err = read_whole(path, text)) throw CommandError(os_error_text(*err));
  auto parsed = parse_json_input<ordered_json>(text);
  if (auto* err = std::get_if<std::string>(&parsed)) throw CommandError(*err);
  return std::move(std::get<ordered_json>(parsed));
}

ordered_json lane_config_save(const json& args, AppState& state) {
  const json& config = Args(args, "lane_config_save").any("config");
  const auto dir = data_folder(state, "lane_config_save");
  if (auto err = create_private_dir(dir)) throw CommandError(*err);
  replace_file(dir, lane_config_text(config));
  return nullptr;
}

std::vector<hal::TcpAddress> configured_tcp_devices(AppState& state) {
  ordered_json config;
  try {
    config = lane_config(json::object(), state);
  } catch (const CommandError&) {
    return {};
  }
  std::vector<hal::TcpAddress> devices;
  if (!config.is_object() || !config.contains("hardware") || !config["hardware"].is_object()) return devices;
  for (const char* name : {"printer", "scale"}) {
    const auto device = config["hardware"].find(name);
    if (device == config["hardware"].end() || !device->is_object()) continue;
    const auto host = device->find("host");
    const auto port = device->find("port");
    if (host == device->end() || !host->is_string()) continue;
    if (port == device->end()) {
      devices.push_back({host->get<std::string>(), 9100});
    } else if (port->is_number_unsigned() && port->get<uint64_t>() <= UINT16_MAX) {
      devices.push_back({host->get<std::string>(), static_cast<uint16_t>(port->get<uint64_t>())});
    }
  }
  return devices;
}

}  // namespace pos
