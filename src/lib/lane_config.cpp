#include "lane_config.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "args.h"
#include "data_dir.h"
#include "durable_file.h"
#include "json_input.h"
#include "log.h"

namespace pos {
namespace {

constexpr const char* kFileName = "lane.config.json";

std::filesystem::path data_folder(AppState& state, const char* command) {
  auto startup = state.startup();
  if (!startup) throw CommandError(std::string("the lane is still starting: its settings are not ready yet (") + command + ")");
  std::lock_guard g(startup->lock);
  if (startup->data_dir) return *startup->data_dir;
  // setup_lane records why the folder could not be resolved as its warning.
  throw CommandError(startup->warnings.empty() ? std::string("no app data folder") : startup->warnings.front());
}

// A crash mid-write must never leave a truncated file behind: the new content goes to a
// temporary file that replaces the old one only once it is on disk.
void replace_file(const std::filesystem::path& dir, const std::string& bytes) {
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

// The stored file's content; none when there is no file yet.
template <class Json>
std::optional<Json> read_stored(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Only a missing file means "no configuration yet"; any other failure must not pass for a
    // first start, which would write fresh defaults over the lane's settings and badge key.
    if (errno == ENOENT) return std::nullopt;
    throw CommandError(os_error_text(errno));
  }
  std::string text;
  if (auto err = read_whole(path, text)) throw CommandError(os_error_text(*err));
  auto parsed = parse_json_input<Json>(text);
  if (auto* err = std::get_if<std::string>(&parsed)) throw CommandError(*err);
  return std::move(std::get<Json>(parsed));
}

// Sets next[key] to stored[key], or removes it where stored has none; true when that changed it.
bool keep_member(const json& stored, json& next, const char* key) {
  const auto was = stored.find(key);
  const auto now = next.find(key);
  if (was == stored.end()) {
    if (now == next.end()) return false;
    next.erase(now);
    return true;
  }
  if (now != next.end() && *now == *was) return false;
  next[key] = *was;
  return true;
}

// Where the devices and the support service are, and the badge key, stay as stored: a page that
// could rewrite them would reach any host through hal_open_tcp and support_post, and any device
// file through hal_open_file. The names of those a save tried to change.
std::vector<std::string> keep_stored_settings(const json& stored, json& next) {
  std::vector<std::string> changed;
  for (const char* key : {"hardware", "badgeKey"})
    if (keep_member(stored, next, key)) changed.emplace_back(key);
  const auto stored_centre = stored.find("controlCentre");
  const json centre = stored_centre != stored.end() && stored_centre->is_object() ? *stored_centre : json::object();
  const auto next_centre = next.find("controlCentre");
  if (next_centre != next.end() && next_centre->is_object()) {
    if (keep_member(centre, *next_centre, "url")) changed.emplace_back("controlCentre.url");
  } else if (centre.contains("url")) {
    // A save without the section would drop the address with it: the section holds it alone.
    next["controlCentre"] = json{{"url", centre.at("url")}};
    changed.emplace_back("controlCentre.url");
  }
  return changed;
}

}  // namespace

ordered_json lane_config(const json&, AppState& state) {
  auto stored = read_stored<ordered_json>(data_folder(state, "lane_config") / kFileName);
  return stored ? std::move(*stored) : ordered_json(nullptr);
}

ordered_json lane_config_save(const json& args, AppState& state) {
  const json& config = Args(args, "lane_config_save").any("config");
  const auto dir = data_folder(state, "lane_config_save");
  if (auto err = create_private_dir(dir)) throw CommandError(*err);
  // Saves may overlap (one task each): each reads what the last one wrote, and they must not
  // share the temporary file.
  static std::mutex saving;
  std::lock_guard g(saving);
  const auto stored = read_stored<json>(dir / kFileName);
  // No file, or one without settings yet (the first start writes the defaults over it).
  if (!stored || !stored->is_object()) {
    replace_file(dir, lane_config_text(config));
    return nullptr;
  }
  if (!config.is_object())
    throw CommandError("lane.config.json holds the lane's settings as a JSON object; a save must give one");
  json next = config;
  const auto changed = keep_stored_settings(*stored, next);
  if (!changed.empty())
    write_log("WARN", fmt::format("lane_config_save kept {} as stored: a page may not change them; they are changed by "
                                  "editing lane.config.json with the lane stopped",
                                  fmt::join(changed, ", ")));
  replace_file(dir, lane_config_text(next));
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

std::string configured_printer_file(AppState& state) {
  ordered_json config;
  try {
    config = lane_config(json::object(), state);
  } catch (const CommandError&) {
    return {};
  }
  if (!config.is_object() || !config.contains("hardware") || !config["hardware"].is_object()) return {};
  const auto printer = config["hardware"].find("printer");
  if (printer == config["hardware"].end() || !printer->is_object()) return {};
  const std::string type = printer->value("type", "none");
  const auto path = printer->find("path");
  if (type == "none" || type == "tcp" || type == "serial" || path == printer->end() || !path->is_string()) return {};
  return path->get<std::string>();
}

}  // namespace pos
