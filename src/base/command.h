#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace pos {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// The text a command answers with when it fails; it crosses to the page unchanged.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A result the command wrote as JSON text itself; the front doors send it on as it stands.
struct JsonText {
  std::string text;
};

// What a command answers: a JSON value, or its text already written.
using CommandValue = std::variant<ordered_json, JsonText>;

struct CommandResult {
  bool ok = true;
  ordered_json value;               // the result when ok, unless it came as text
  std::optional<std::string> text;  // the result's JSON text when the command wrote it
  std::string error;                // the error text otherwise

  static CommandResult success(ordered_json v) { return {true, std::move(v), std::nullopt, {}}; }
  static CommandResult success(JsonText t) { return {true, nullptr, std::move(t.text), {}}; }
  static CommandResult failure(std::string e) { return {false, nullptr, std::nullopt, std::move(e)}; }
};

using Reply = std::function<void(CommandResult)>;

// Where a device channel's events go; called from reader threads, in order.
using EventSink = std::function<void(const ordered_json& event)>;

// What the front door (web-view bridge or development server) supplies to a call.
struct CallContext {
  // Turns the page's `onEvent` argument into a sink for that channel.
  std::function<EventSink(const json& on_event)> open_channel;
  // The page that made the call; its device links close when that page goes away.
  uintptr_t page = 0;
};

}  // namespace pos
