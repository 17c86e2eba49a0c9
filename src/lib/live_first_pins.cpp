#include "live_first_pins.h"

#include <fmt/format.h>

#include <vector>

#include "base/command.h"
#include "lane_defaults.h"

namespace pos {
namespace {

// "101", "101 and 102", "101, 102 and 900".
std::string listed(const std::vector<std::string>& items) {
  if (items.size() < 2) return items.empty() ? "" : items.front();
  std::string out;
  for (size_t i = 0; i + 1 < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out + " and " + items.back();
}

}  // namespace

std::optional<std::string> live_first_pins_problem(std::string_view text) {
  const json stored = json::parse(text);
  if (stored.value("mode", json()) != "live") return std::nullopt;
  const auto pins = stored.find("seedPins");
  std::vector<std::string> codes;
  std::vector<std::string> missing;
  std::vector<std::string> wrong;
  for (const auto& staff : json::parse(demo_staff_text())) {
    const auto code = staff.at("code").get<std::string>();
    codes.push_back(code);
    if (pins == stored.end() || !pins->contains(code))
      missing.push_back(code);
    else if (pins->at(code) == staff.at("pin"))
      wrong.push_back(fmt::format("\"seedPins\": the PIN of {} is its demo PIN, printed in the README, where a live lane "
                                  "needs the store's own",
                                  code));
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
