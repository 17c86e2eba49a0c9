#include "lane_config.h"

#include <fmt/format.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/args.h"
#include "base/data_dir.h"
#include "base/durable_file.h"
#include "base/json_input.h"
#include "base/log.h"
#include "lane_defaults.h"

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

std::string file_text(const json& config) {
  // json (not ordered_json) keeps members in a std::map: sorted by key, byte order.
  return config.dump(2, ' ', false, json::error_handler_t::replace);
}

constexpr const char* kRestore =
    "Put back this lane's lane.config.json from the store's backup (the README lists its keys), then start the lane "
    "again.";

enum class Found { missing, empty, content };

template <class Json>
struct Stored {
  Found found = Found::missing;
  Json value;
  std::string text;
};

// The stored file as found; its content only when it holds some.
template <class Json>
Stored<Json> read_stored(const std::filesystem::path& dir) {
  const auto path = dir / kFileName;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Only a missing file is reported as missing; any other failure must not pass for one, which
    // would let fresh defaults be written over the lane's settings and badge key.
    if (errno == ENOENT) return {};
    throw CommandError(os_error_text(errno));
  }
  std::string text;
  if (auto err = read_whole(path, text)) throw CommandError(os_error_text(*err));
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return {Found::empty, nullptr, std::move(text)};
  auto parsed = parse_json_input<Json>(text);
  if (auto* err = std::get_if<std::string>(&parsed))
    throw CommandError(fmt::format("lane.config.json in {} cannot be read ({}). {}", display_path(dir), *err, kRestore));
  // The parser would keep the last of the two, which a reader of the file may well overlook.
  if (auto key = key_named_twice(text))
    throw CommandError(fmt::format("lane.config.json in {} gives \"{}\" twice, so the lane cannot tell which is meant. "
                                   "Correct lane.config.json with the lane stopped, then start the lane again.",
                                   display_path(dir), *key));
  return {Found::content, std::move(std::get<Json>(parsed)), std::move(text)};
}

// Why what is stored cannot be this lane's settings, for a start that found the lane's database:
// defaults in its place would make it a new demo lane with a new badge key, and every enrolled
// badge would stop working. None when it holds an object.
template <class Json>
std::optional<std::string> not_the_lanes_settings(const Stored<Json>& stored, const std::filesystem::path& dir) {
  const char* found = stored.found == Found::missing   ? "is missing from"
                      : stored.found == Found::empty   ? "is empty in"
                      : stored.value.is_null()         ? "holds null in"
                      : !stored.value.is_object()      ? "does not hold a JSON object in"
                                                       : nullptr;
  if (!found) return std::nullopt;
  return fmt::format("lane.config.json {} {}, and this is not the lane's first start: the lane does not start with "
                     "new settings. {}",
                     found, display_path(dir), kRestore);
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

// 64 lower-case hexadecimal digits: the key the lane's badges are stored under.
std::string new_badge_key() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw CommandError("no random bytes for the badge key");
  std::string hex;
  for (const unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

// The store's text with the badge key as its object's first member: every byte of the store's own
// stays as written (its keys' order, how its numbers are spelt, its layout), so what the page's
// check sees is what the store wrote.
std::string with_badge_key(const std::string& text, const std::string& key) {
  // The text holds an object: only a byte-order mark or blanks come before its brace.
  const size_t open = text.find('{');
  const size_t next = text.find_first_not_of(" \t\r\n", open + 1);
  const std::string blank = text.substr(open + 1, next - open - 1);
  const bool empty = text[next] == '}';
  return text.substr(0, next) + "\"badgeKey\": \"" + key + "\"" + (empty ? "" : ",") + blank + text.substr(next);
}

// lane.config.json as a command reads it: only ever this lane's own settings.
Stored<ordered_json> the_lanes_settings(AppState& state, const char* command) {
  const auto dir = data_folder(state, command);
  auto stored = read_stored<ordered_json>(dir);
  if (auto why = not_the_lanes_settings(stored, dir)) throw CommandError(*why);
  return stored;
}

}  // namespace

std::variant<FirstSettings, std::string> write_first_settings(const std::filesystem::path& dir) {
  try {
    // Settings put there before the first start (a store's own) are the lane's.
    auto stored = read_stored<json>(dir);
    if (!not_the_lanes_settings(stored, dir)) {
      if (stored.value.contains("badgeKey")) return FirstSettings::kept;
      replace_file(dir, with_badge_key(stored.text, new_badge_key()));
      return FirstSettings::badge_key_added;
    }
    json defaults = json::parse(lane_defaults_text());
    defaults["badgeKey"] = new_badge_key();
    replace_file(dir, file_text(defaults));
    return FirstSettings::defaults_written;
  } catch (const CommandError& e) {
    return std::string(e.what());
  }
}

ordered_json lane_config(const json&, AppState& state) { return the_lanes_settings(state, "lane_config").value; }

ordered_json lane_config_text(const json&, AppState& state) { return the_lanes_settings(state, "lane_config_text").text; }

ordered_json lane_config_save(const json& args, AppState& state) {
  const json& config = Args(args, "lane_config_save").any("config");
  const auto dir = data_folder(state, "lane_config_save");
  // Saves may overlap (one task each): each reads what the last one wrote, and they must not
  // share the temporary file.
  static std::mutex saving;
  std::lock_guard g(saving);
  // Only the host's first start writes the settings from nothing.
  const auto stored = read_stored<json>(dir);
  if (auto why = not_the_lanes_settings(stored, dir)) throw CommandError(*why);
  if (!config.is_object())
    throw CommandError("lane.config.json holds the lane's settings as a JSON object; a save must give one");
  json next = config;
  const auto changed = keep_stored_settings(stored.value, next);
  if (!changed.empty())
    write_log("WARN", fmt::format("lane_config_save kept {} as stored: a page may not change them; they are changed by "
                                  "editing lane.config.json with the lane stopped",
                                  fmt::join(changed, ", ")));
  replace_file(dir, file_text(next));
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
