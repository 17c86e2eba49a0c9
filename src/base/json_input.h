#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "command.h"

namespace pos {

// Deeper nesting is refused before the JSON library sees the text: it copies, compares and
// writes values recursively, and tens of thousands of brackets would overflow the stack.
inline constexpr int kMaxJsonDepth = 128;

bool nested_too_deep(std::string_view text);

// Parses JSON that came from outside (a request body, an IPC message, a file); the error text
// is the parser's own (a syntax fault and where it is, a number too large for a double), or
// names the nesting.
template <class Json = json>
std::variant<Json, std::string> parse_json_input(std::string_view text) {
  if (nested_too_deep(text)) return "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  try {
    return Json::parse(text);
  } catch (const json::exception& e) {
    return std::string(e.what());
  }
}

// As parse_json_input, for the arguments of a command: an object that names a key twice is
// refused, since the parser would silently keep the last value (a batch statement
// {"sql": "SELECT 1", "sql": "DELETE …"} would run the one a reader of the text overlooks).
std::variant<json, std::string> parse_command_json(std::string_view text);

// The same refusal for a file that the lane reads: where the first key named twice in one object
// is, as the keys leading to it joined with dots ("payments.cardTimeoutSeconds"); none when no
// object names a key twice, or `text` is not JSON (which its parse reports).
std::optional<std::string> key_named_twice(std::string_view text);

// The size from which a request body's pages are given back as it is parsed.
inline constexpr size_t kReleasedBodyBytes = size_t{16} << 20;

// As parse_command_json, for a request body that is no longer needed once read: from
// kReleasedBodyBytes on, its pages are given back as the parser passes them, so a large body and
// its values are not held whole at once.
std::variant<json, std::string> parse_command_body(std::string body);

}  // namespace pos
