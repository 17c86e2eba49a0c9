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

// JSON the parser refused: its own words (a syntax fault and where it is, a number too large for
// a double), or the nesting named; for a syntax fault, the offset of the byte it could not take
// (the text's length where the text ends too soon).
struct JsonFault {
  std::string text;
  std::optional<size_t> at;
};

// Parses JSON that came from outside (a request body, an IPC message, a file).
template <class Json = json>
std::variant<Json, JsonFault> parse_json_located(std::string_view text) {
  if (nested_too_deep(text)) return JsonFault{"JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels", {}};
  try {
    return Json::parse(text);
  } catch (const json::parse_error& e) {
    // The parser counts the bytes it read, the one it stopped at included.
    return JsonFault{e.what(), e.byte > 0 ? e.byte - 1 : 0};
  } catch (const json::exception& e) {
    return JsonFault{e.what(), {}};
  }
}

// As parse_json_located, with the parser's words alone.
template <class Json = json>
std::variant<Json, std::string> parse_json_input(std::string_view text) {
  auto parsed = parse_json_located<Json>(text);
  if (auto* fault = std::get_if<JsonFault>(&parsed)) return std::move(fault->text);
  return std::move(std::get<Json>(parsed));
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
