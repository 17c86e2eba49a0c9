#pragma once
#include <string>
#include <string_view>

#include "base/command.h"

namespace pos::platform {

// JSON text of a value; invalid UTF-8 in host texts becomes U+FFFD instead of failing.
inline std::string json_text(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The {ok, result, error} answer both front doors send. A result that came as text is moved in,
// not copied: a query's answer can be tens of megabytes.
inline std::string answer_text(CommandResult&& r) {
  if (r.ok && r.text) {
    static constexpr std::string_view kHead = R"({"ok":true,"result":)";
    std::string answer = std::move(*r.text);
    answer.insert(0, kHead);
    answer += '}';
    return answer;
  }
  ordered_json answer;
  answer["ok"] = r.ok;
  if (r.ok)
    answer["result"] = r.value;
  else
    answer["error"] = r.error;
  return json_text(answer);
}

}  // namespace pos::platform
