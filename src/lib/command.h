#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace pos {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// The text a command answers with when it fails; it crosses to the page unchanged.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CommandResult {
  bool ok = true;
  ordered_json value;  // the result when ok
  std::string error;   // the error text otherwise

  static CommandResult success(ordered_json v) { return {true, std::move(v), {}}; }
  static CommandResult failure(std::string e) { return {false, nullptr, std::move(e)}; }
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
