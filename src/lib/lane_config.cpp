#include "lane_config.h"

#include <fmt/format.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/args.h"
#include "base/data_dir.h"
#include "base/durable_file.h"
#include "base/json_input.h"
#include "base/json_spans.h"
#include "base/log.h"
#include "lane_defaults.h"
#include "lane_settings_check.h"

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

// A count with thousands' commas (1,048,576), as the refusals write sizes.
std::string with_commas(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string too_large(const std::filesystem::path& dir, uint64_t size) {
  return fmt::format("lane.config.json in {} is {} bytes long, more than the {} bytes the lane reads: a lane's settings "
                     "take a few thousand. Correct lane.config.json with the lane stopped, then start the lane again.",
                     display_path(dir), with_commas(size), with_commas(kMaxSettingsBytes));
}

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
  // Read whole and parsed, a file of tens of megabytes takes seconds and a gigabyte of memory.
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxSettingsBytes) throw CommandError(too_large(dir, st.st_size));
  std::string text;
  if (auto err = read_whole(path, text)) throw CommandError(os_error_text(*err));
  if (text.size() > kMaxSettingsBytes) throw CommandError(too_large(dir, text.size()));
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

// Whether two values are one to a page, which holds every number as the nearest double: a stored
// 9007199254740993 comes back from it as 9007199254740992 without the page having changed it.
bool same_to_a_page(const json& a, const json& b) {
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !same_to_a_page(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) return std::equal(a.begin(), a.end(), b.begin(), [](const json& x, const json& y) { return same_to_a_page(x, y); });
  return a == b;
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

// `bytes` random bytes as lower-case hexadecimal digits.
std::string random_hex(size_t bytes, const char* what) {
  std::vector<unsigned char> random(bytes);
  if (RAND_bytes(random.data(), static_cast<int>(bytes)) != 1) throw CommandError(std::string("no random bytes for the ") + what);
  std::string hex;
  for (const unsigned char b : random) hex += fmt::format("{:02x}", b);
  return hex;
}

// The badge key (64 digits: the key the lane's badges are stored under) and the lane id (16: how
// the support service tells lanes apart), each only where the store's text has none or null.
// The key and the id go first in its object, a null is replaced where it stands, and every other
// byte of the store's own stays as written (its keys' order, how its numbers are spelt, its
// layout), so what the page's check sees is what the store wrote. The names of what was added.
std::vector<std::string> add_lane_identity(std::string& text) {
  const struct {
    const char* key;
    size_t bytes;
    const char* name;
  } identity[] = {{"badgeKey", 32, "badge key"}, {"laneId", 8, "lane id"}};
  const size_t open = json_start(text);
  const auto members = object_members(text, open);
  std::vector<std::string> added;
  std::vector<std::string> inserted;
  std::vector<Span> replaced;
  std::vector<std::string> values;
  for (const auto& id : identity) {
    const auto member = std::find_if(members.begin(), members.end(), [&](const MemberSpan& m) { return m.key == id.key; });
    if (member != members.end() && text.compare(member->value.begin, member->value.end - member->value.begin, "null") != 0)
      continue;
    const std::string value = "\"" + random_hex(id.bytes, id.name) + "\"";
    added.push_back(std::string("a new ") + id.name);
    if (member == members.end()) {
      inserted.push_back("\"" + std::string(id.key) + "\": " + value);
    } else {
      replaced.push_back(member->value);
      values.push_back(value);
    }
  }
  // From the end, so that each place stays where it was found.
  for (size_t i = replaced.size(); i-- > 0;) text.replace(replaced[i].begin, replaced[i].end - replaced[i].begin, values[i]);
  if (!inserted.empty()) {
    const size_t first = text.find_first_not_of(" \t\r\n", open + 1);
    const std::string blank = text.substr(open + 1, first - open - 1);
    const bool empty = text[first] == '}';
    text.insert(first, fmt::format("{}", fmt::join(inserted, "," + blank)) + (empty ? "" : ",") + blank);
  }
  return added;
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
  const auto path = dir / kFileName;
  struct stat st {};
  const bool known = ::stat(path.c_str(), &st) == 0;
  {
    std::lock_guard g(lock);
    if (known && last.stored && last.path == path && last.device == st.st_dev && last.inode == st.st_ino &&
        last.size == st.st_size && same_time(last.modified, st.st_mtim) && same_time(last.changed, st.st_ctim))
      return last.stored;
  }
  auto stored = std::make_shared<const Stored<ordered_json>>(read_stored<ordered_json>(dir));
  if (auto why = not_the_lanes_settings(*stored, dir)) throw CommandError(*why);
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

// The first start's write, its failure naming the file: the log of a first start says what it
// could not make.
void write_first(const std::filesystem::path& dir, const std::string& text) {
  try {
    replace_file(dir, text);
  } catch (const CommandError& e) {
    throw CommandError(fmt::format("lane.config.json could not be written in {} ({}); the folder must be writable by "
                                   "this user",
                                   display_path(dir), e.what()));
  }
}

}  // namespace

std::variant<FirstStart, std::string> write_first_settings(const std::filesystem::path& dir) {
  try {
    // Settings put there before the first start (a store's own) are the lane's, once they hold
    // what the pages will run: nothing is written for settings the lane would then refuse.
    auto stored = read_stored<json>(dir);
    if (!not_the_lanes_settings(stored, dir)) {
      std::string text = stored.text;
      auto added = add_lane_identity(text);
      if (auto problem = lane_settings_problem(text)) throw CommandError(*problem);
      if (added.empty()) return FirstStart{FirstSettings::kept, {}};
      write_first(dir, text);
      return FirstStart{FirstSettings::identity_added, std::move(added)};
    }
    json defaults = json::parse(lane_defaults_text());
    defaults["badgeKey"] = random_hex(32, "badge key");
    defaults["laneId"] = random_hex(8, "lane id");
    write_first(dir, file_text(defaults));
    return FirstStart{FirstSettings::defaults_written, {}};
  } catch (const CommandError& e) {
    return std::string(e.what());
  }
}

ordered_json lane_config(const json&, AppState& state) { return the_lanes_settings(state, "lane_config")->value; }

ordered_json lane_config_text(const json&, AppState& state) { return the_lanes_settings(state, "lane_config_text")->text; }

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
  const std::string text = file_text(next);
  if (text.size() > kMaxSettingsBytes)
    throw CommandError(fmt::format("lane.config.json would be {} bytes long, more than the {} bytes the lane reads: "
                                   "the settings are not saved",
                                   with_commas(text.size()), with_commas(kMaxSettingsBytes)));
  replace_file(dir, text);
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
