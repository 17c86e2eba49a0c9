/*
 * Decodes a command's JSON arguments one key at a time. Each typed getter first goes through
 * required, which checks that the arguments are a map holding the key. The getter then checks the
 * value's type and, for whole numbers, its range. Any mismatch goes to fail, which throws a
 * CommandError naming the key and the command, with describe_json rendering the value that was
 * refused.
 */
#include "args.h"

#include <fmt/format.h>
#include <limits>

namespace pos {

std::string describe_json(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case json::value_t::string: return fmt::format("string {}", v.dump());
    case json::value_t::array: return "a sequence";
    case json::value_t::object: return "a map";
    default: return "a value";
  }
}

void Args::fail(std::string_view key, std::string_view why) const {
  throw CommandError(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, why));
}

const json& Args::required(std::string_view key) const {
  // Arguments that are not a map at all, null for instance, fail on the first key asked for,
  // before any key is looked up.
  if (!args_.is_object()) fail(key, fmt::format("invalid type: {}, expected a map", describe_json(args_)));
  const auto it = args_.find(key);
  if (it == args_.end()) fail(key, fmt::format("command {} missing required key {}", command_, key));
  return *it;
}

const std::string& Args::text(std::string_view key) const {
  const json& v = required(key);
  if (!v.is_string()) fail(key, fmt::format("invalid type: {}, expected a string", describe_json(v)));
  return v.get_ref<const std::string&>();
}

// A whole number from `lo` to `hi`, refused as the page gave it: the parser keeps one above
// 2^63 - 1 unsigned, and read as signed it would be said as another number.
int64_t Args::whole(std::string_view key, int64_t lo, uint64_t hi, std::string_view type) const {
  const json& v = required(key);
  if (!v.is_number_integer()) fail(key, fmt::format("invalid type: {}, expected {}", describe_json(v), type));
  // The parser keeps a non-negative integer as unsigned and a negative one as signed, so an
  // unsigned value can only break the upper bound and a signed one only the lower. For example,
  // u16 given 70000 fails on hi, and given -1 fails on lo.
  const bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= hi : v.get<int64_t>() >= lo;
  if (!fits) fail(key, fmt::format("invalid value: {}, expected {}", describe_json(v), type));
  return v.get<int64_t>();
}

int64_t Args::integer(std::string_view key) const {
  return whole(key, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), "an integer");
}

uint32_t Args::u32(std::string_view key) const {
  // whole has already checked the value against 0 to 4294967295, so this narrowing cast never
  // wraps.
  return static_cast<uint32_t>(whole(key, 0, std::numeric_limits<uint32_t>::max(), "u32"));
}

uint16_t Args::u16(std::string_view key) const {
  return static_cast<uint16_t>(whole(key, 0, std::numeric_limits<uint16_t>::max(), "u16"));
}

const json& Args::array(std::string_view key) const {
  const json& v = required(key);
  if (!v.is_array()) fail(key, fmt::format("invalid type: {}, expected a sequence", describe_json(v)));
  return v;
}

const json& Args::any(std::string_view key) const { return required(key); }

}  // namespace pos
