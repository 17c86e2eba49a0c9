#include "startup.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "customer_display.h"
#include "data_dir_lock.h"
#include "first_start.h"
#include "lane_settings_check.h"
#include "settings_file.h"
#include "base/data_dir.h"
#include "base/log.h"
#include "base/panic.h"
#include "base/stop_signal.h"

namespace pos {
namespace {

struct ContextBuild {
  AppContext context;
  bool panicked = false;
};

void* build_context_thread(void* arg) {
  auto* build = static_cast<ContextBuild*>(arg);
  build->panicked = catch_panic([&] { build->context = build_app_context(); }).has_value();
  return nullptr;
}

// The description's construction is deep; it gets a generous stack of its own.
AppContext build_context_on_big_stack() {
  ContextBuild build;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_context_thread, &build);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    log_panic("unable to create thread with 8MiB stack");
    std::_Exit(101);
  }
  pthread_join(thread, nullptr);
  if (build.panicked) {
    std::fputs("the generated application context panicked during creation\n", stderr);
    std::_Exit(101);
  }
  return std::move(build.context);
}

// Why this start must end: another process holds the data folder, or its lock cannot be taken.
// A folder that cannot be resolved or created holds no lane to guard; setup_lane reports it.
std::optional<LockRefusal> refused_start(const std::string& identifier) {
  auto resolved = resolve_data_dir(identifier);
  const auto* folder = std::get_if<std::filesystem::path>(&resolved);
  if (!folder || create_private_dir(*folder)) return std::nullopt;
  auto refusal = lock_data_dir(*folder);
  // Said in the lane's own log, where the running lane writes too.
  if (refusal) init_log_file(*folder);
  return refusal;
}

// Why the lane's database is not open, and the tag of its log line.
struct NotOpened {
  const char* tag;
  std::string text;
  bool settings = false;
};

// The lane's database; a new lane's settings are written first and its database made whole
// before the start goes on, so a start cut short leaves a folder the next start can use.
std::variant<db::ConnectionPtr, NotOpened> open_database(const std::filesystem::path& folder, bool new_lane) {
  std::string mode;
  if (new_lane) {
    auto begun = begin_first_start(folder);
    if (auto* refusal = std::get_if<FirstStartRefusal>(&begun))
      return NotOpened{"first start", std::move(refusal->text), refusal->settings};
    mode = std::get<std::string>(begun);
  }
  auto opened = db::open_lane_database(folder);
  if (auto* err = std::get_if<std::string>(&opened)) return NotOpened{"database", std::move(*err)};
  auto& conn = std::get<db::ConnectionPtr>(opened);
  if (new_lane)
    if (auto err = end_first_start(folder, *conn, mode)) return NotOpened{"database", std::move(*err)};
  return std::move(conn);
}

// The lane's settings as its pages judge them; a later start's as the lane was made. Settings the
// lane does not read are kept, each named at every start: a misspelt one would otherwise run as
// its default without a word. What a later start runs with that a new lane's first start would no
// longer take is named too: a text longer than a screen or a receipt has room for is cut or wrapped
// where it is shown. Why they are refused, if they are.
std::optional<std::string> judge_settings(const std::filesystem::path& folder, bool new_lane) {
  try {
    const auto stored = read_settings<json>(folder, SettingsOwner::lane);
    if (auto why = not_settings(stored, folder, SettingsOwner::lane)) return why;
    for (const auto& key : unread_settings(stored.text))
      write_log("WARN", fmt::format("lane.config.json: {} is not a setting the lane reads", key));
    if (new_lane) return std::nullopt;
    auto refusal = lane_settings_problem(stored.text, stored.text);
    if (const auto beyond = beyond_a_first_start(stored.text); !refusal && !beyond.empty())
      write_log("WARN", fmt::format("lane.config.json: the lane runs with what it was made with, which a new lane's first "
                                    "start would refuse: {}. A text is cut or wrapped where it does not fit, and an idle "
                                    "lock under a minute locks after one",
                                    fmt::join(beyond, "; ")));
    return refusal;
  } catch (const CommandError& e) {
    return std::string(e.what());
  }
}

}  // namespace

void setup_lane(App& app, Host& host, const std::string& identifier) {
  auto startup = std::make_shared<StartupState>();
  auto db = std::make_shared<db::DbState>();
  auto resolved = resolve_data_dir(identifier);
  if (auto* err = std::get_if<std::string>(&resolved)) {
    const std::string text = "no app data folder: " + *err;
    write_log("ERROR", text);
    db->open_error = text;
    host.state.register_db(db);
    startup->warnings.push_back(text);
  } else {
    const auto folder = std::get<std::filesystem::path>(resolved);
    const auto unusable = create_private_dir(folder);
    if (unusable) startup->warnings.push_back("cannot create " + display_path(folder) + ": " + *unusable);
    init_log_file(folder);
    write_log("INFO", "data folder " + display_path(folder));
    // A folder that cannot be made holds no database to open: its own cause names the trouble
    // (a link to nowhere, a file in its place), where the open would only say a file is missing.
    std::variant<db::ConnectionPtr, NotOpened> opened = NotOpened{"database", unusable ? startup->warnings.back() : ""};
    if (!unusable) {
      const bool new_lane = makes_a_new_lane(folder);
      // A new lane's settings are the store's, which its first start judges and refuses itself. A
      // later start's refusal is said now, not only once a page opens (none may for a while).
      const auto refusal = judge_settings(folder, new_lane);
      if (refusal && !new_lane) write_log("ERROR", "settings: " + *refusal);
      startup->settings_refused = refusal && !new_lane;
      opened = open_database(folder, new_lane);
    }
    if (auto* conn = std::get_if<db::ConnectionPtr>(&opened)) {
      write_log("INFO", "database ready");
      db->conn = std::move(*conn);
    } else {
      auto& e = std::get<NotOpened>(opened);
      write_log("ERROR", std::string(e.tag) + ": " + e.text);
      db->open_error = std::move(e.text);
      startup->settings_refused = startup->settings_refused || e.settings;
    }
    host.state.register_db(db);
    startup->data_dir = folder;
  }
  if (auto err = open_customer_display(app)) write_log("WARN", "customer display: " + *err);
  host.state.register_startup(startup);
}

int run(Framework& framework, Host& host) {
  install_panic_hook();
  write_log("INFO", "Varnetica POS 0.8.3 starting");
  const AppContext context = build_context_on_big_stack();
  if (auto refusal = refused_start(context.identifier)) {
    // The log's lines reach standard error as well, where whoever started the lane sees it.
    if (refusal->held_elsewhere) {
      write_log("ERROR", refusal->text);
      return kSecondStartExit;
    }
    write_log("FATAL", "Varnetica POS could not run: " + refusal->text);
    return 1;
  }
  // A stop asked this early ends the start here; a later one ends the loop as soon as it runs.
  const auto error = stop_requested() ? std::nullopt
                                      : framework.run(context, host, [&](App& app) { setup_lane(app, host, context.identifier); });
  if (error) {
    write_log("FATAL", "Varnetica POS could not run: " + *error);
    return 1;
  }
  log_stderr_gap();
  write_log("INFO", "stopping");
  return 0;
}

}  // namespace pos
