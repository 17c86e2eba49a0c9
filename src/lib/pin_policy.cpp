#include "pin_policy.h"

#include <algorithm>

namespace pos {

std::optional<std::string> pin_policy_error(std::string_view pin) {
  // Bytes, not characters: a digit of another script is more than one byte and no ASCII digit.
  const bool digits = std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (pin.size() < 4 || pin.size() > 8 || !digits) return "PIN must be 4\u20138 digits";
  if (pin.find_first_not_of(pin.front()) == std::string_view::npos) return "PIN cannot be one repeated digit";
  if (std::string_view("0123456789012").find(pin) != std::string_view::npos ||
      std::string_view("9876543210987").find(pin) != std::string_view::npos)
    return "PIN cannot be a sequence";
  return std::nullopt;
}

}  // namespace pos
