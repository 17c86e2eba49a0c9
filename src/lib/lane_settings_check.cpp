#include "lane_settings_check.h"

#include <fmt/format.h>
#include <unicode/ucal.h>
#include <unicode/uenum.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <utility>
#include <vector>

#include "base/command.h"
#include "base/json_spans.h"
#include "base/utf8_text.h"
#include "lane_defaults.h"

namespace pos {
namespace {

constexpr double kMaxSafeInteger = 9007199254740991.0;

struct SettingForm {
  std::string key;
  std::vector<std::string> path;
  std::string kind;
  std::string needs;
  double from = 0;
  double to = kMaxSafeInteger;
  double most = 0;
  double lines = kMaxSafeInteger;
  ordered_json values;
};

SettingForm form_of(const json& f) {
  SettingForm form;
  form.key = f.at("key").get<std::string>();
  for (size_t at = 0;;) {
    const size_t dot = form.key.find('.', at);
    form.path.push_back(form.key.substr(at, dot - at));
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  form.kind = f.at("kind").get<std::string>();
  form.needs = f.at("needs").get<std::string>();
  form.from = f.value("from", 0.0);
  form.to = f.value("to", kMaxSafeInteger);
  form.most = f.value("most", 0.0);
  form.lines = f.value("lines", kMaxSafeInteger);
  form.values = f.value("values", ordered_json::array());
  return form;
}

// A setting's form at a first start, and at a later one: what a lane made with the setting runs
// with ("later" in the table, over the first start's form), where it is wider.
struct Setting {
  SettingForm first;
  SettingForm later;
};

const std::vector<Setting>& setting_forms() {
  static const std::vector<Setting> forms = [] {
    std::vector<Setting> out;
    for (const auto& f : json::parse(lane_setting_forms_text())) {
      json later = f;
      if (f.contains("later")) later.update(f.at("later"));
      out.push_back({form_of(f), form_of(later)});
    }
    return out;
  }();
  return forms;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The zones the pages' Intl.DateTimeFormat takes: the engine matches the name against ICU's list
// without regard to case.
bool is_time_zone(const ordered_json& v) {
  static const std::set<std::string> zones = [] {
    std::set<std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* all = ucal_openTimeZones(&status);
    if (U_FAILURE(status)) return out;
    int32_t length = 0;
    while (const char* id = uenum_next(all, &length, &status)) {
      if (U_FAILURE(status)) break;
      out.insert(lower(std::string_view(id, static_cast<size_t>(length))));
    }
    uenum_close(all);
    return out;
  }();
  return v.is_string() && !v.get_ref<const std::string&>().empty() && zones.contains(lower(v.get<std::string>()));
}

// A text without control characters (C0, DEL and C1: a printer takes an ESC for a command, a file
// name or an address ends at a NUL), line or paragraph separators (one splits a header in two) or
// direction controls (one shows a name backwards), of `from` to `to` characters, counted as code
// points. The parser has made sure it is UTF-8.
bool is_line(const ordered_json& v, double from, double to) {
  if (!v.is_string()) return false;
  const auto& text = v.get_ref<const std::string&>();
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    if (unshown_character_at(text, i)) return false;
    i += std::max<size_t>(1, utf8_sequence_length(text, i));
  }
  return static_cast<double>(count) >= from && static_cast<double>(count) <= to;
}

// A text without control characters: what a device's address or type had to be before the
// separators and direction controls were refused, and what a lane made then runs with.
bool is_control_free(const ordered_json& v) {
  if (!v.is_string()) return false;
  const auto& text = v.get_ref<const std::string&>();
  for (size_t i = 0; i < text.size(); i += std::max<size_t>(1, utf8_sequence_length(text, i))) {
    const auto code = unshown_character_at(text, i);
    if (code && (*code < 0x20 || (*code >= 0x7F && *code <= 0x9F))) return false;
  }
  return true;
}

bool is_whole(const ordered_json& v, double from, double to) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  return std::isfinite(d) && std::trunc(d) == d && d >= from && d <= to;
}

bool fits(const SettingForm& form, const ordered_json& v, const std::string& written) {
  const std::string& k = form.kind;
  if (k == "text") return is_line(v, form.from, form.to);
  if (k == "textOrNull") return v.is_null() || is_line(v, form.from, form.to);
  if (k == "texts")
    return v.is_array() && static_cast<double>(v.size()) <= form.lines &&
           std::all_of(v.begin(), v.end(), [&](const ordered_json& e) { return is_line(e, form.from, form.to); });
  if (k == "anyText") return v.is_string();
  if (k == "controlFreeText") return is_control_free(v);
  if (k == "controlFreeTextOrNull") return v.is_null() || is_control_free(v);
  if (k == "anyTexts") return v.is_array() && std::all_of(v.begin(), v.end(), [](const ordered_json& e) { return e.is_string(); });
  if (k == "section") return v.is_object();
  if (k == "switch") return v.is_boolean();
  if (k == "whole") return is_whole(v, form.from, form.to);
  if (k == "digits")
    return is_whole(v, form.from, form.to) && !written.empty() &&
           written.find_first_not_of("0123456789") == std::string::npos;
  if (k == "range") return v.is_number() && v.get<double>() >= form.from && v.get<double>() <= form.to;
  if (k == "timeOut") return v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() > 0 && v.get<double>() <= form.most;
  if (k == "oneOf") return std::any_of(form.values.begin(), form.values.end(), [&](const ordered_json& o) { return o == v; });
  if (k == "hex64") {
    static const std::regex hex("^[0-9a-fA-F]{64}$");
    return v.is_string() && std::regex_match(v.get_ref<const std::string&>(), hex);
  }
  if (k == "timeZone") return is_time_zone(v);
  throw std::logic_error("laneSettingForms.json: no such form " + k);
}

// The run of digits at the front of `text`, taken off it.
std::string_view take_digits(std::string_view& text) {
  const auto n = std::min(text.find_first_not_of("0123456789"), text.size());
  const auto digits = text.substr(0, n);
  text.remove_prefix(n);
  return digits;
}

// A JSON number's value as one text: sign, significant digits, and the power of ten of the last.
// Read by hand rather than by std::regex, whose matcher recurses once a character: a number
// written thousands of digits long would overflow the stack.
std::string decimal_value(std::string_view text) {
  std::string_view rest = text;
  const bool negative = rest.starts_with('-');
  if (negative) rest.remove_prefix(1);
  const auto whole = take_digits(rest);
  std::string_view fraction;
  if (rest.starts_with('.')) {
    rest.remove_prefix(1);
    fraction = take_digits(rest);
    if (fraction.empty()) return std::string(text);
  }
  std::string exponent = "0";
  if (rest.starts_with('e') || rest.starts_with('E')) {
    rest.remove_prefix(1);
    const bool below = rest.starts_with('-');
    if (below || rest.starts_with('+')) rest.remove_prefix(1);
    const auto power = take_digits(rest);
    if (power.empty()) return std::string(text);
    exponent = (below ? "-" : "") + std::string(power);
  }
  if (whole.empty() || !rest.empty()) return std::string(text);
  const std::string sign = negative ? "-" : "";
  const std::string digits_all = std::string(whole) + std::string(fraction);
  const std::string digits = digits_all.substr(std::min(digits_all.find_first_not_of('0'), digits_all.size()));
  const std::string significant = digits.substr(0, digits.find_last_not_of('0') + 1);
  if (significant.empty()) return "0";
  // An exponent of any length may be written; one beyond what a double reaches stands out by its
  // length alone, and never matches the value the page holds.
  if (exponent.size() > 15) return sign + significant + "e" + exponent;
  const int64_t power = std::stoll(exponent) - static_cast<int64_t>(fraction.size()) +
                        static_cast<int64_t>(digits.size() - significant.size());
  return sign + significant + "e" + std::to_string(power);
}

// Whether the page holds the number as written: 3.0000000000000001 and 2^53 + 1 it reads as another.
// from_chars, unlike strtod, reads a point whatever the locale the window's toolkit set.
bool held_as_written(const std::string& written) {
  double value = 0;
  std::from_chars(written.data(), written.data() + written.size(), value);
  char shortest[64];
  const auto end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
  return decimal_value(written) == decimal_value(std::string_view(shortest, static_cast<size_t>(end - shortest)));
}

// JSON as the parser takes it, with DEL, C1, the separators and the direction controls escaped as
// well: in a refusal they would not be seen, or would split or turn round the refusal's own text.
std::string visible_json(const ordered_json& value) {
  const std::string dumped = value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  std::string out;
  for (size_t i = 0; i < dumped.size();) {
    const size_t n = std::max<size_t>(1, utf8_sequence_length(dumped, i));
    if (const auto code = unshown_character_at(dumped, i))
      out += fmt::format("\\u{:04x}", *code);
    else
      out.append(dumped, i, n);
    i += n;
  }
  return out;
}

// The first `limit` UTF-16 units of a UTF-8 text, as the page counts a text's length; a character
// that would be cut in half is left out whole.
std::string shown(const ordered_json& value, const std::string& written) {
  const std::string text = !written.empty() ? written : visible_json(value);
  size_t units = 0;
  size_t cut = std::string::npos;
  for (size_t i = 0; i < text.size();) {
    const size_t n = std::max<size_t>(1, utf8_sequence_length(text, i));
    const size_t width = n == 4 ? 2 : 1;
    if (units + width > 57 && cut == std::string::npos) cut = i;
    units += width;
    i += n;
  }
  return units > 60 ? text.substr(0, cut) + "..." : text;
}

// "1 character", "64 characters".
std::string count_of(size_t n, const char* thing) { return fmt::format("{} {}{}", n, thing, n == 1 ? "" : "s"); }

// A badge key that is not one, without the key itself, which is the lane's secret: how long it is,
// and the first character that is not a hexadecimal digit, counted in characters from 1.
std::string badge_key_held(const std::string& key) {
  size_t count = 0;
  std::optional<std::pair<size_t, std::string>> bad;
  for (size_t i = 0; i < key.size(); ++count) {
    const size_t n = std::max<size_t>(1, utf8_sequence_length(key, i));
    // Not isxdigit, which asks the locale.
    if (!bad && std::string_view("0123456789abcdefABCDEF").find(key[i]) == std::string_view::npos)
      bad = {count + 1, key.substr(i, n)};
    i += n;
  }
  if (bad) return fmt::format("a text of {} with {} at character {}", count_of(count, "character"), ordered_json(bad->second).dump(), bad->first);
  if (count == 0) return "an empty text";
  return "a text of " + count_of(count, "hexadecimal digit");
}

// A seed PIN that is not a text, by its kind: a number is not said, as it may be the PIN itself.
std::string pin_held(const ordered_json& value) {
  if (value.is_number()) return "a number";
  if (value.is_object()) return "a JSON object";
  if (value.is_array()) return "a JSON array";
  return value.dump();
}

// Each PIN of `seedPins` that is not one, by employee code in byte order; the PINs themselves are
// never said.
std::vector<std::string> seed_pins_wrong(const SettingForm& form, const ordered_json& pins) {
  if (!pins.is_object()) return {fmt::format("\"{}\" holds no JSON object, where it needs {}", form.key, form.needs)};
  static const std::regex pin("^[0-9]{4,8}$");
  std::map<std::string, std::string> by_code;
  for (auto it = pins.begin(); it != pins.end(); ++it) {
    if (!it->is_string())
      by_code[it.key()] = fmt::format("\"{}\": the PIN of {} holds {}, where it needs a text of 4 to 8 digits", form.key,
                                      it.key(), pin_held(*it));
    else if (!std::regex_match(it->get_ref<const std::string&>(), pin))
      by_code[it.key()] = fmt::format("\"{}\": the PIN of {} must be 4 to 8 digits", form.key, it.key());
  }
  std::vector<std::string> wrong;
  for (auto& [code, text] : by_code) wrong.push_back(std::move(text));
  return wrong;
}

// What a value holds, as the refusal quotes it.
std::string held(const SettingForm& form, const ordered_json& value, const std::string& written) {
  if (form.kind == "hex64" && value.is_string()) return badge_key_held(value.get<std::string>());
  return shown(value, written);
}

// Whether a script would take the value for true: the page's test of a feature switch.
bool truthy(const ordered_json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return true;
}

// Whether a key is one a script orders first, by its number (an array index: "0" to "4294967294").
bool index_key(const std::string& key) {
  if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) return false;
  if (key.find_first_not_of("0123456789") != std::string::npos) return false;
  return std::stoull(key) < 4294967295ULL;
}

// A live lane with an integration switched on that this build has no real connector for (none
// has one), as the page refuses it: the features of the defaults, those of the file over them, in
// the order the page holds their keys.
std::optional<std::string> live_refusal(const ordered_json& stored) {
  const auto mode = stored.find("mode");
  if (mode == stored.end() || *mode != "live") return std::nullopt;
  ordered_json features = ordered_json::parse(lane_defaults_text()).at("features");
  if (const auto own = stored.find("features"); own != stored.end() && own->is_object()) features.update(*own);
  std::vector<std::string> keys;
  for (auto it = features.begin(); it != features.end(); ++it)
    if (truthy(*it)) keys.push_back(it.key());
  std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    if (index_key(a) != index_key(b)) return index_key(a);
    return index_key(a) && std::stoull(a) < std::stoull(b);
  });
  if (keys.empty()) return std::nullopt;
  static const std::map<std::string, std::string> labels = {
      {"evat", "GRA E-VAT"}, {"card", "Card terminal"}, {"momo", "Mobile Money prompts"}};
  std::vector<std::string> named;
  for (const auto& key : keys) named.push_back(labels.contains(key) ? labels.at(key) : key);
  return fmt::format("Live mode needs a real connector for {}, which this build does not include yet. Turn {} off to use "
                     "live mode. Set \"mode\" to \"training\" in lane.config.json, or switch the integrations off in "
                     "\"features\".",
                     fmt::join(named, ", "), keys.size() > 1 ? "them" : "it");
}

}  // namespace

template <class Json>
bool same_to_a_page(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return a.template get<double>() == b.template get<double>();
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !same_to_a_page(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) return std::equal(a.begin(), a.end(), b.begin(), [](const Json& x, const Json& y) { return same_to_a_page(x, y); });
  return a == b;
}

template bool same_to_a_page<json>(const json&, const json&);
template bool same_to_a_page<ordered_json>(const ordered_json&, const ordered_json&);

namespace {

// The value at a dotted key's path, or none where the path ends or passes a section of another form.
const ordered_json* value_at(const ordered_json& root, const std::vector<std::string>& path) {
  const ordered_json* at = &root;
  for (const auto& key : path) {
    if (!at->is_object()) return nullptr;
    const auto member = at->find(key);
    if (member == at->end()) return nullptr;
    at = &*member;
  }
  return at;
}

// Each setting of `stored` (parsed from `text`) of the wrong form, named with what it holds and
// the form a first start needs. One that holds what `made` holds is held to the form of a later
// start; with no `made`, every one to a first start's.
std::vector<std::string> wrong_settings(const ordered_json& stored, std::string_view text, const ordered_json* made) {
  std::vector<std::string> wrong;
  for (const auto& setting : setting_forms()) {
    const ordered_json* at = value_at(stored, setting.first.path);
    if (!at) continue;
    const ordered_json& value = *at;
    const ordered_json* before = made ? value_at(*made, setting.first.path) : nullptr;
    const SettingForm& form = before && same_to_a_page(*before, value) ? setting.later : setting.first;
    std::string written;
    if (value.is_number())
      if (const auto span = value_span(text, form.path)) written = std::string(text.substr(span->begin, span->end - span->begin));
    if (!written.empty() && !held_as_written(written))
      wrong.push_back(fmt::format("\"{}\" holds {}, a number the lane cannot hold exactly, where it needs {}", form.key,
                                  shown(value, written), form.needs));
    else if (form.kind == "pins")
      std::ranges::move(seed_pins_wrong(form, value), std::back_inserter(wrong));
    else if (!fits(form, value, written))
      wrong.push_back(fmt::format("\"{}\" holds {}, where it needs {}", form.key, held(form, value, written), form.needs));
  }
  return wrong;
}

}  // namespace

namespace {

// The settings of the wrong form in `text`, judged as lane_settings_problem says; where there are
// none, a live lane's refusal, if it has one.
struct Faults {
  std::vector<std::string> wrong;
  std::optional<std::string> live;
};

Faults faults_of(std::string_view text, std::optional<std::string_view> made) {
  const ordered_json stored = ordered_json::parse(text);
  const ordered_json before = made ? ordered_json::parse(*made) : ordered_json();
  auto wrong = wrong_settings(stored, text, made ? &before : nullptr);
  auto live = wrong.empty() ? live_refusal(stored) : std::nullopt;
  return {std::move(wrong), std::move(live)};
}

}  // namespace

std::optional<std::string> lane_settings_problem(std::string_view text, std::optional<std::string_view> made) {
  auto faults = faults_of(text, made);
  if (faults.wrong.empty()) return std::move(faults.live);
  return fmt::format(
      "lane.config.json has settings the lane cannot run with: {}. Correct lane.config.json with the lane stopped, then "
      "start the lane again.",
      fmt::join(faults.wrong, "; "));
}

std::optional<std::string> settings_save_problem(std::string_view text, std::string_view stored) {
  auto faults = faults_of(text, stored);
  if (faults.wrong.empty()) return faults.live ? std::optional("the settings are not saved: " + *faults.live) : std::nullopt;
  return fmt::format("the settings are not saved, as the lane would not start with them: {}", fmt::join(faults.wrong, "; "));
}

std::vector<std::string> beyond_a_first_start(std::string_view text) {
  const ordered_json stored = ordered_json::parse(text);
  const auto later = wrong_settings(stored, text, &stored);
  std::vector<std::string> beyond;
  for (auto& wrong : wrong_settings(stored, text, nullptr))
    if (std::ranges::find(later, wrong) == later.end()) beyond.push_back(std::move(wrong));
  return beyond;
}

namespace {

// Every setting the lane reads, dotted: those of the forms and of the defaults, and the lane id
// that the first start adds.
const std::set<std::string>& read_settings_keys() {
  static const std::set<std::string> keys = [] {
    std::set<std::string> out = {"laneId"};
    for (const auto& setting : setting_forms()) out.insert(setting.first.key);
    const auto add = [&](const auto& self, const json& object, const std::string& prefix) -> void {
      for (auto it = object.begin(); it != object.end(); ++it) {
        out.insert(prefix + it.key());
        if (it->is_object()) self(self, *it, prefix + it.key() + ".");
      }
    };
    add(add, json::parse(lane_defaults_text()), "");
    return out;
  }();
  return keys;
}

bool is_section(const std::string& key) {
  return std::ranges::any_of(setting_forms(), [&](const Setting& s) { return s.first.key == key && s.first.kind == "section"; });
}

void collect_unread(const ordered_json& object, const std::string& prefix, std::vector<std::string>& out) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string key = prefix + it.key();
    if (!read_settings_keys().contains(key))
      out.push_back(key);
    else if (it->is_object() && is_section(key))
      collect_unread(*it, key + ".", out);
  }
}

}  // namespace

std::vector<std::string> unread_settings(std::string_view text) {
  std::vector<std::string> out;
  const ordered_json stored = ordered_json::parse(text);
  if (stored.is_object()) collect_unread(stored, "", out);
  return out;
}

}  // namespace pos
