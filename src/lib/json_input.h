#pragma once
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

}  // namespace pos
