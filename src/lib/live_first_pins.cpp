#include "live_first_pins.h"

#include <fmt/format.h>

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

// Why `pin` cannot be the store's own for the employee `code`, never saying the PIN: any of the
// demo PINs (the README prints all four, whoever holds it), then the policy Staff holds a PIN to.
std::optional<std::string> seed_pin_refusal(const json& staff, const std::string& code, const std::string& pin) {
  for (const auto& demo : staff) {
    if (demo.at("pin") != pin) continue;
    const auto holder = demo.at("code").get<std::string>();
    return fmt::format("\"seedPins\": the PIN of {} is {}, printed in the README, where a live lane needs the store's own", code,
                       holder == code ? std::string("its demo PIN") : "the demo PIN of " + holder);
  }
  if (auto policy = pin_policy_error(pin)) return fmt::format("\"seedPins\": the PIN of {}: {}", code, *policy);
  return std::nullopt;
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
