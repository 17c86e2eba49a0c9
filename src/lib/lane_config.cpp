#include "lane_config.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/args.h"
#include "base/durable_file.h"
#include "base/log.h"
#include "db/lane_changes.h"
#include "first_start.h"
#include "lane_defaults.h"
#include "lane_settings_check.h"
#include "settings_file.h"

namespace pos {
namespace {

std::filesystem::path data_folder(AppState& state, const char* command) {
  auto startup = state.startup();
  if (!startup) throw CommandError(std::string("the lane is still starting: its settings are not ready yet (") + command + ")");
  std::lock_guard g(startup->lock);
  if (startup->data_dir) return *startup->data_dir;
  // setup_lane records why the folder could not be resolved as its warning.
  throw CommandError(startup->warnings.empty() ? std::string("no app data folder") : startup->warnings.front());
}

// Whose lane.config.json a command reads: until a first start has made the lane, the store's own.
SettingsOwner owner_of(const std::filesystem::path& dir) {
  return makes_a_new_lane(dir) ? SettingsOwner::store : SettingsOwner::lane;
}

// What is stored, once it holds settings: only the host's first start writes them from nothing.
template <class Json>
Stored<Json> stored_settings(const std::filesystem::path& dir) {
  const auto owner = owner_of(dir);
  auto stored = read_settings<Json>(dir, owner);
  if (auto why = not_settings(stored, dir, owner)) throw CommandError(*why);
  return stored;
}

// What a page holds of a top-level setting: the stored one over the default, a section merged
// one level deep, as the pages merge the file; null where neither has it.
json as_a_page_holds(const json& stored, const char* key) {
  static const json defaults = json::parse(lane_defaults_text());
  const auto was = stored.find(key);
  const auto by_default = defaults.find(key);
  if (was == stored.end()) return by_default == defaults.end() ? json() : *by_default;
  if (by_default == defaults.end() || !by_default->is_object() || !was->is_object()) return *was;
  json merged = *by_default;
  merged.update(*was);
  return merged;
}

// Where the devices and the support service are, and the badge key, stay as stored: a page that
// could rewrite them would reach any host through hal_open_tcp and support_post, and any device
// file through hal_open_file. Sets next's controlCentre to the page's section with the stored
// address; the names of what the page tried to change (gave other than as it holds them).
std::vector<std::string> keep_stored_settings(const json& stored, const json& given, json& next) {
  std::vector<std::string> tried;
  for (const char* key : {"hardware", "badgeKey"})
    if (given.contains(key) && !same_to_a_page(given.at(key), as_a_page_holds(stored, key))) tried.emplace_back(key);
  const auto centre = given.find("controlCentre");
  if (centre == given.end()) return tried;
  const json held_url = as_a_page_holds(stored, "controlCentre").value("url", json());
  const auto stored_centre = stored.find("controlCentre");
  const json* stored_url = nullptr;
  if (stored_centre != stored.end() && stored_centre->is_object() && stored_centre->contains("url"))
    stored_url = &stored_centre->at("url");
  json section = centre->is_object() ? *centre : json::object();
  if ((centre->is_object() && section.contains("url") && !same_to_a_page(section.at("url"), held_url)) ||
      (!centre->is_object() && stored_url))
    tried.emplace_back("controlCentre.url");
  section.erase("url");
  if (stored_url) section["url"] = *stored_url;
  // A section of another form leaves none where the file had none; the address stays alone.
  if (centre->is_object() || stored_url) next["controlCentre"] = std::move(section);
  return tried;
}

// lane.config.json as last read, while the file is the same one: every device open and support
// post reads the settings, which change only when the lane is stopped or the host saves them.
struct ReadSettings {
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  std::shared_ptr<const Stored<ordered_json>> stored;
};

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// lane.config.json as a command reads it: only ever this lane's own settings.
std::shared_ptr<const Stored<ordered_json>> the_lanes_settings(AppState& state, const char* command) {
  static std::mutex lock;
  static ReadSettings last;
  const auto dir = data_folder(state, command);
  const auto path = dir / kSettingsFile;
  struct stat st {};
  const bool known = ::stat(path.c_str(), &st) == 0;
  {
    std::lock_guard g(lock);
    if (known && last.stored && last.path == path && last.device == st.st_dev && last.inode == st.st_ino &&
        last.size == st.st_size && same_time(last.modified, st.st_mtim) && same_time(last.changed, st.st_ctim))
      return last.stored;
  }
  auto stored = std::make_shared<const Stored<ordered_json>>(stored_settings<ordered_json>(dir));
  // A file's times move in steps of the system's clock tick: one changed within a second of being
  // read might look the same after a change, so only a file that has been left alone a while is
  // kept (the host's own saves make a new file, which never looks the same).
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  if (known && std::chrono::duration_cast<std::chrono::seconds>(now).count() - st.st_ctim.tv_sec >= 2) {
    std::lock_guard g(lock);
    last = {path, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, stored};
  }
  return stored;
}

}  // namespace

ordered_json lane_config(const json&, AppState& state) { return the_lanes_settings(state, "lane_config")->value; }

ordered_json lane_config_text(const json&, AppState& state) { return the_lanes_settings(state, "lane_config_text")->text; }

namespace {

// The mode and the integrations: what every page of the lane starts again with once they change.
bool till_settings_changed(const json& before, const json& after) {
  const auto value = [](const json& settings, const char* key) { return settings.is_object() ? settings.value(key, json()) : json(); };
  return value(before, "mode") != value(after, "mode") || value(before, "features") != value(after, "features");
}

// The file is written: the till settings' counter of change moves, and every page hears so. A
// page that does not hear it starts again with them at its next start.
void tell_till_settings_changed(AppState& state) {
  const auto db = state.db();
  if (!db) return;
  if (auto err = db::move_lane_change(*db, "till")) {
    write_log("WARN", "the till settings were saved, but the other pages of the lane were not told: " + *err);
    return;
  }
  tell_lane_changes(*db, state.lane_changes);
}

}  // namespace

ordered_json lane_config_save(const json& args, AppState& state) {
  const json& config = Args(args, "lane_config_save").any("config");
  const auto dir = data_folder(state, "lane_config_save");
  // Saves may overlap (one task each): each reads what the last one wrote, and they must not
  // share the temporary file.
  static std::mutex saving;
  std::lock_guard g(saving);
  const auto stored = stored_settings<json>(dir);
  if (!config.is_object())
    throw CommandError("lane.config.json holds the lane's settings as a JSON object; a save must give one");
  // Only what the save gives changes, read with the file it changes: two pages (or the support
  // settings and the till settings) saving at once never undo each other, and the rest stays as
  // stored, exact where a page would hold a number rounded.
  json next = stored.value;
  for (auto it = config.begin(); it != config.end(); ++it)
    if (it.key() != "hardware" && it.key() != "badgeKey" && it.key() != "controlCentre") next[it.key()] = *it;
  const auto tried = keep_stored_settings(stored.value, config, next);
  if (!tried.empty())
    write_log("WARN", fmt::format("lane_config_save kept {} as stored: a page may not change them; they are changed by "
                                  "editing lane.config.json with the lane stopped",
                                  fmt::join(tried, ", ")));
  const std::string text = settings_text(next);
  if (text.size() > kMaxSettingsBytes)
    throw CommandError(fmt::format("lane.config.json would be {} bytes long, more than the {} bytes the lane reads: "
                                   "the settings are not saved",
                                   with_commas(text.size()), with_commas(kMaxSettingsBytes)));
  if (auto problem = settings_save_problem(text, stored.text)) throw CommandError(*problem);
  replace_settings(dir, text);
  if (till_settings_changed(stored.value, next)) tell_till_settings_changed(state);
  return nullptr;
}

namespace {

// The stored hardware section, or none where the settings cannot be read or hold none.
std::shared_ptr<const Stored<ordered_json>> settings_or_none(AppState& state, const char* command) {
  try {
    return the_lanes_settings(state, command);
  } catch (const CommandError&) {
    return nullptr;
  }
}

const ordered_json* section_of(const ordered_json& parent, const char* key) {
  if (!parent.is_object()) return nullptr;
  const auto it = parent.find(key);
  return it != parent.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace

std::vector<hal::TcpAddress> configured_tcp_devices(AppState& state) {
  const auto settings = settings_or_none(state, "hal_open_tcp");
  const ordered_json* hardware = settings ? section_of(settings->value, "hardware") : nullptr;
  std::vector<hal::TcpAddress> devices;
  if (!hardware) return devices;
  for (const char* name : {"printer", "scale"}) {
    const ordered_json* device = section_of(*hardware, name);
    if (!device) continue;
    const auto host = device->find("host");
    const auto port = device->find("port");
    if (host == device->end() || !host->is_string()) continue;
    // A port as the settings check takes it: a whole number in digits alone, which the parser
    // reads as an integer (9100.0 and 91e2 it reads as fractions).
    if (port == device->end()) {
      devices.push_back({host->get<std::string>(), 9100});
    } else if (port->is_number_unsigned() && port->get<uint64_t>() <= UINT16_MAX) {
      devices.push_back({host->get<std::string>(), static_cast<uint16_t>(port->get<uint64_t>())});
    }
  }
  return devices;
}

std::string configured_printer_file(AppState& state) {
  const auto settings = settings_or_none(state, "hal_open_file");
  const ordered_json* hardware = settings ? section_of(settings->value, "hardware") : nullptr;
  const ordered_json* printer = hardware ? section_of(*hardware, "printer") : nullptr;
  if (!printer) return {};
  const std::string type = printer->value("type", "none");
  const auto path = printer->find("path");
  if (type == "none" || type == "tcp" || type == "serial" || path == printer->end() || !path->is_string()) return {};
  return path->get<std::string>();
}

}  // namespace pos
