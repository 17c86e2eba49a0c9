#include "first_settings.h"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <algorithm>

#include "base/json_spans.h"
#include "lane_defaults.h"
#include "lane_settings_check.h"
#include "live_first_pins.h"
#include "settings_file.h"

namespace pos {
namespace {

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

}  // namespace

std::variant<FirstStart, SettingsRefusal> write_first_settings(const std::filesystem::path& dir) {
  try {
    // A store's own file is judged whole, by every rule a start holds it to, before anything is
    // written: one the lane would refuse stays as the store wrote it, and no lane is made.
    auto stored = read_settings<json>(dir, SettingsOwner::store);
    if (stored.found != Found::missing) {
      if (auto why = not_settings(stored, dir, SettingsOwner::store)) return SettingsRefusal{true, *why};
      std::string text = stored.text;
      auto added = add_lane_identity(text);
      if (auto problem = lane_settings_problem(text)) return SettingsRefusal{true, *problem};
      if (auto problem = live_first_pins_problem(text)) return SettingsRefusal{true, *problem};
      // Judged above: a mode is one of the three, or the defaults' "demo".
      std::string mode = stored.value.value("mode", "demo");
      if (added.empty()) return FirstStart{FirstSettings::kept, {}, std::move(mode)};
      replace_settings(dir, text);
      return FirstStart{FirstSettings::identity_added, std::move(added), std::move(mode)};
    }
    json defaults = json::parse(lane_defaults_text());
    defaults["badgeKey"] = random_hex(32, "badge key");
    defaults["laneId"] = random_hex(8, "lane id");
    replace_settings(dir, settings_text(defaults));
    return FirstStart{FirstSettings::defaults_written, {}};
  } catch (const SettingsWriteError& e) {
    // Said as the write that failed, and where: a folder in the way, a full disk, a read-only share.
    return SettingsRefusal{false, fmt::format("lane.config.json could not be written: {} ({}). The first start made "
                                              "nothing else: start the lane again once the file can be written there.",
                                              e.step, e.what())};
  } catch (const CommandError& e) {
    return SettingsRefusal{true, e.what()};
  }
}

}  // namespace pos
