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

int64_t Args::integer(std::string_view key) const {
  const json& v = required(key);
  if (v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(v.get<uint64_t>());
  if (v.is_number_integer()) return v.get<int64_t>();
  fail(key, fmt::format("invalid type: {}, expected an integer", describe_json(v)));
}

static void check_range(const Args& a, std::string_view key, int64_t n, int64_t hi, std::string_view type) {
  if (n < 0 || n > hi)
    a.fail(key, fmt::format("invalid value: integer `{}`, expected {}", n, type));
}

uint32_t Args::u32(std::string_view key) const {
  const int64_t n = integer(key);
  check_range(*this, key, n, std::numeric_limits<uint32_t>::max(), "u32");
  return static_cast<uint32_t>(n);
}

uint16_t Args::u16(std::string_view key) const {
  const int64_t n = integer(key);
  check_range(*this, key, n, std::numeric_limits<uint16_t>::max(), "u16");
  return static_cast<uint16_t>(n);
}

const json& Args::array(std::string_view key) const {
  const json& v = required(key);
  if (!v.is_array()) fail(key, fmt::format("invalid type: {}, expected a sequence", describe_json(v)));
  return v;
}

const json& Args::any(std::string_view key) const { return required(key); }

}  // namespace pos
