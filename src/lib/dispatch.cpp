#include "dispatch.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "../db/lane_changes.h"
#include "../db/sql_commands.h"
#include "lane_config.h"
#include "lane_status.h"
#include "base/panic.h"

namespace pos {
namespace {

using Command = CommandValue (*)(const json& args, Host& host, const CallContext& ctx);
// A command that answers later from a line of its own (a device link's writes): the family's
// thread checks the arguments and hands the call over, so it is free again at once. It throws
// CommandError only when it did not hand the call over.
using HandOver = void (*)(const json& args, Host& host, Reply reply);
using Entry = std::variant<Command, HandOver>;

std::shared_ptr<db::DbState> registered_db(Host& host, const char* command) {
  auto db = host.state.db();
  if (!db) throw CommandError(std::string("the lane is still starting: the database is not open yet (") + command + ")");
  return db;
}

// The tests' fake scale sits on a pseudo-terminal; a lane in service never opens one.
bool pseudo_terminal_ports() {
  const char* value = std::getenv("POS_TEST_PTY_PORTS");
  return value && std::string_view(value) == "1";
}

void hand_over_write(const json& args, Host& host, Reply reply) {
  hal::hal_write(args, host.state.hal, [reply = std::move(reply)](const std::optional<std::string>& error) {
    reply(error ? CommandResult::failure(*error) : CommandResult::success(nullptr));
  });
}

const std::map<std::string, Entry, std::less<>>& task_commands() {
  static const std::map<std::string, Entry, std::less<>> table = {
      {"lane_status", [](const json& a, Host& h, const CallContext&) -> CommandValue { return lane_status(a, h.state); }},
      {"lane_config", [](const json& a, Host& h, const CallContext&) -> CommandValue { return lane_config(a, h.state); }},
      {"lane_config_text",
       [](const json& a, Host& h, const CallContext&) -> CommandValue { return lane_config_text(a, h.state); }},
      {"lane_config_save",
       [](const json& a, Host& h, const CallContext&) -> CommandValue { return lane_config_save(a, h.state); }},
      {"db_query",
       [](const json& a, Host& h, const CallContext&) -> CommandValue {
         const auto db = registered_db(h, "db_query");
         auto rows = db::db_query(a, *db);
         tell_lane_changes(*db, h.state.lane_changes);
         return rows;
       }},
      {"db_batch",
       [](const json& a, Host& h, const CallContext&) -> CommandValue {
         const auto db = registered_db(h, "db_batch");
         auto done = db::db_batch(a, *db);
         tell_lane_changes(*db, h.state.lane_changes);
         return done;
       }},
      // Answered from what the host last read, off the database's line: a page asks before every scan.
      {"lane_changes",
       [](const json&, Host& h, const CallContext&) -> CommandValue {
         return JsonText{db::lane_changes_now(*registered_db(h, "lane_changes"))};
       }},
      {"hal_list_serial_ports", [](const json& a, Host&, const CallContext&) -> CommandValue { return hal::hal_list_serial_ports(a); }},
      {"hal_open_serial",
       [](const json& a, Host& h, const CallContext& c) -> CommandValue {
         return hal::hal_open_serial(a, h.state.hal, c, pseudo_terminal_ports());
       }},
      {"hal_open_tcp",
       [](const json& a, Host& h, const CallContext& c) -> CommandValue {
         return hal::hal_open_tcp(a, h.state.hal, c, configured_tcp_devices(h.state));
       }},
      {"hal_open_file",
       [](const json& a, Host& h, const CallContext& c) -> CommandValue {
         return hal::hal_open_file(a, h.state.hal, c, configured_printer_file(h.state));
       }},
      {"hal_write", hand_over_write},
      {"hal_close", [](const json& a, Host& h, const CallContext&) -> CommandValue { return hal::hal_close(a, h.state.hal); }},
      {"support_post",
       [](const json& a, Host& h, const CallContext&) -> CommandValue { return support_post(a, h.state, h.support); }},
      {"download_save",
       [](const json& a, Host& h, const CallContext&) -> CommandValue { return download_save(a, h.download_folder); }},
  };
  return table;
}

// Every path ends in exactly one answer: a failure escaping the command is logged at PANIC and
// ends only this call.
CommandResult run_command(Command command, const json& args, Host& host, const CallContext& ctx) {
  CommandResult result;
  const auto panic = catch_panic([&] {
    try {
      result = std::visit([](auto&& value) { return CommandResult::success(std::move(value)); }, command(args, host, ctx));
    } catch (const CommandError& e) {
      result = CommandResult::failure(e.what());
    }
  });
  // Not a conditional expression: that would copy a query's answer, and its reserved room.
  if (panic) return CommandResult::failure(*panic);
  return result;
}

// Answers through `answer` exactly once: the line that took the call, or here when it was refused.
void run_hand_over(HandOver command, const json& args, Host& host, const std::shared_ptr<Reply>& answer) {
  std::optional<std::string> refused;
  const auto panic = catch_panic([&] {
    try {
      command(args, host, [answer](CommandResult result) { (*answer)(std::move(result)); });
    } catch (const CommandError& e) {
      refused = e.what();
    }
  });
  if (panic) refused = panic;
  if (refused) (*answer)(CommandResult::failure(*refused));
}

CommandValue log_line_command(const json& args, Host&, const CallContext&) { return log_line(args); }

void mix(size_t& kind, std::string_view text) { kind = kind * 1000003u ^ std::hash<std::string_view>{}(text); }

// The statement text of a batch element, {sql, params} or [sql, params]; empty when it has none.
std::string_view statement_sql(const json& element) {
  const json* sql = nullptr;
  if (element.is_object() && element.contains("sql")) sql = &element["sql"];
  if (element.is_array() && !element.empty()) sql = &element[0];
  return sql && sql->is_string() ? std::string_view(sql->get_ref<const std::string&>()) : std::string_view();
}

// The line a call waits in: its command and, for the database, the statements it runs, so a
// flood of one statement does not hold up the others; for a device, the link or port it names,
// so a flood for the printer does not fill the line of the scale.
size_t request_kind(const std::string& name, const json& args) {
  size_t kind = 0;
  mix(kind, name);
  if (!args.is_object()) return kind;
  for (const char* device : {"handle", "path", "host", "port"})
    if (name.starts_with("hal_") && args.contains(device)) mix(kind, args[device].dump());
  if (name == "db_query" && args.contains("sql") && args["sql"].is_string()) mix(kind, args["sql"].get_ref<const std::string&>());
  if (name == "db_batch" && args.contains("statements") && args["statements"].is_array())
    for (const json& element : args["statements"]) mix(kind, statement_sql(element));
  return kind;
}

RequestQueue& family_of(Host& host, std::string_view name) {
  if (name.starts_with("db_")) return host.database;
  if (name.starts_with("hal_")) return host.devices;
  if (name == "support_post") return host.support_posts;
  return host.settings;
}

}  // namespace

bool dispatch_command(Host& host, const std::string& name, json args, CallContext ctx, Reply reply) {
  if (name == "log_line") {
    reply(run_command(log_line_command, args, host, ctx));
    return true;
  }
  const auto it = task_commands().find(name);
  if (it == task_commands().end()) return false;
  const Entry entry = it->second;
  const size_t kind = request_kind(name, args);
  // The reply is shared: a refused task never runs, and its reply answers the refusal instead.
  auto answer = std::make_shared<Reply>(std::move(reply));
  auto refused = family_of(host, name).submit(kind, [&host, entry, args = std::move(args), ctx = std::move(ctx), answer] {
    if (const auto* command = std::get_if<Command>(&entry))
      (*answer)(run_command(*command, args, host, ctx));
    else
      run_hand_over(std::get<HandOver>(entry), args, host, answer);
  });
  if (refused) (*answer)(CommandResult::failure(*refused));
  return true;
}

bool is_command(const std::string& name) { return name == "log_line" || task_commands().count(name) > 0; }

void invoke_command(Host& host, const std::string& name, json args, CallContext ctx, Reply reply) {
  if (!dispatch_command(host, name, std::move(args), std::move(ctx), reply))
    reply(CommandResult::failure("Command " + name + " not found"));
}

}  // namespace pos
