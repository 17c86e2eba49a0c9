#include "support_post.h"

#include <array>

#include "base/args.h"
#include "base/json_input.h"
#include "lane_config.h"

namespace pos {
namespace {

constexpr std::array<const char*, 4> kPaths = {"/v1/heartbeat", "/v1/tickets", "/v1/inbox", "/v1/tickets/reply"};

// Read from the lane configuration here, never taken from the page: a script in the page may
// reach the support service and nothing else.
std::string configured_base(AppState& state) {
  const ordered_json config = lane_config(json::object(), state);
  std::string url;
  if (config.is_object() && config.contains("controlCentre") && config["controlCentre"].is_object()) {
    const auto& section = config["controlCentre"];
    if (section.contains("url") && section["url"].is_string()) url = section["url"].get<std::string>();
  }
  if (url.empty()) throw CommandError("No Varnetica Duvedor Ivavar address is set.");
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The answer's JSON, or null when there is none, it cannot be read or it is nested too deep.
ordered_json answer_json(const std::string& text) {
  auto parsed = parse_json_input<ordered_json>(text);
  if (auto* value = std::get_if<ordered_json>(&parsed)) return std::move(*value);
  return nullptr;
}

}  // namespace

ordered_json support_post(const json& args, AppState& state, const SupportLink& link) {
  const Args a(args, "support_post");
  const std::string& url = a.text("url");
  const json& body = a.any("body");
  if (!body.is_object()) a.fail("body", "invalid type: " + describe_json(body) + ", expected a map");
  const std::string base = configured_base(state);
  bool allowed = false;
  for (const char* path : kPaths) allowed = allowed || url == base + path;
  if (!allowed)
    throw CommandError(
        "refused: the support service is reached only at its configured address followed by /v1/heartbeat, "
        "/v1/tickets, /v1/inbox or /v1/tickets/reply");
  const PostAnswer answer = link.post(JsonPost{url, body.dump(-1, ' ', false, json::error_handler_t::replace),
                                               link.connect_timeout, link.total_timeout, link.max_answer_bytes, &link.closing});
  ordered_json result;
  result["status"] = answer.status;
  result["body"] = answer_json(answer.body);
  return result;
}

}  // namespace pos
