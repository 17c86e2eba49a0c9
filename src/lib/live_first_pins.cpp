#include "live_first_pins.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/command.h"
#include "lane_defaults.h"
#include "pin_policy.h"

namespace pos {
namespace {

// "101", "101 and 102", "101, 102 and 900".
std::string listed(const std::vector<std::string>& items) {
  if (items.size() < 2) return items.empty() ? "" : items.front();
  std::string out;
  for (size_t i = 0; i + 1 < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out + " and " + items.back();
}

// Why `pin` cannot be the store's own for the employee `code`, never saying the PIN: any PIN the
// README prints, whoever holds it (the four demo PINs and the four of its example file), then the
// policy Staff holds a PIN to.
std::optional<std::string> seed_pin_refusal(const json& staff, const std::string& code, const std::string& pin) {
  const struct {
    const char* key;
    const char* kind;
  } printed[] = {{"pin", "demo"}, {"examplePin", "example"}};
  for (const auto& [key, kind] : printed) {
    for (const auto& first : staff) {
      if (first.at(key) != pin) continue;
      const auto holder = first.at("code").get<std::string>();
      const auto whose = holder == code ? fmt::format("its {} PIN", kind) : fmt::format("the {} PIN of {}", kind, holder);
      return fmt::format("\"seedPins\": the PIN of {} is {}, printed in the README, where a live lane needs the store's own", code,
                         whose);
    }
  }
  if (auto policy = pin_policy_error(pin)) return fmt::format("\"seedPins\": the PIN of {}: {}", code, *policy);
  return std::nullopt;
}

// The first employees that "seedPins" gives one PIN, each group in code order: each of them would
// know the others' code:PIN, a cashier the supervisor's or the administrator's. Never the PIN.
std::vector<std::string> shared_pins(const json& staff, const json& pins) {
  std::vector<std::string> group_pins;
  std::vector<std::vector<std::string>> groups;
  for (const auto& first : staff) {
    const auto code = first.at("code").get<std::string>();
    const auto pin = pins.find(code);
    if (pin == pins.end() || !pin->is_string()) continue;
    const auto at = std::ranges::find(group_pins, pin->get<std::string>());
    if (at != group_pins.end()) {
      groups[at - group_pins.begin()].push_back(code);
      continue;
    }
    group_pins.push_back(pin->get<std::string>());
    groups.push_back({code});
  }
  std::vector<std::string> refusals;
  for (const auto& codes : groups)
    if (codes.size() > 1)
      refusals.push_back(fmt::format("\"seedPins\": {} have the same PIN, where each employee needs a PIN of their own", listed(codes)));
  return refusals;
}

}  // namespace

std::optional<std::string> live_first_pins_problem(std::string_view text) {
  const json stored = json::parse(text);
  if (stored.value("mode", json()) != "live") return std::nullopt;
  const auto pins = stored.find("seedPins");
  const json staff = json::parse(demo_staff_text());
  std::vector<std::string> codes;
  std::vector<std::string> missing;
  std::vector<std::string> wrong;
  for (const auto& first : staff) {
    const auto code = first.at("code").get<std::string>();
    codes.push_back(code);
    if (pins == stored.end() || !pins->contains(code)) {
      missing.push_back(code);
      continue;
    }
    // A PIN that is no text is named by the settings' own check, which runs first.
    const json& pin = pins->at(code);
    if (!pin.is_string()) continue;
    if (auto refusal = seed_pin_refusal(staff, code, pin.get<std::string>())) wrong.push_back(std::move(*refusal));
  }
  if (pins != stored.end() && pins->is_object()) std::ranges::move(shared_pins(staff, *pins), std::back_inserter(wrong));
  if (!missing.empty()) {
    const std::string needs =
        fmt::format("where a live lane's first start needs the store's own PIN for each of {}", listed(codes));
    wrong.insert(wrong.begin(), pins == stored.end() ? "there is no \"seedPins\", " + needs
                                                     : fmt::format("\"seedPins\" has no PIN for {}, {}", listed(missing), needs));
  }
  if (wrong.empty()) return std::nullopt;
  return fmt::format(
      "lane.config.json has settings the lane cannot run with: {}. Correct lane.config.json with the lane stopped, then "
      "start the lane again.",
      fmt::join(wrong, "; "));
}

}  // namespace pos
