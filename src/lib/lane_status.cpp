/*
 * Two commands for the pages. log_line writes a page's message to the lane's log. lane_status
 * gathers into one object the data folder, any database fault, the startup warnings and whether
 * the settings were refused.
 */
#include "lane_status.h"

#include "base/args.h"
#include "base/log.h"

namespace pos {
namespace {

// The first `limit` Unicode scalar values of a UTF-8 text.
std::string_view first_chars(std::string_view s, size_t limit) {
  size_t i = 0, count = 0;
  while (i < s.size() && count < limit) {
    const auto lead = static_cast<unsigned char>(s[i]);
    // The step is taken from the lead byte alone: 0xC3 (as in "é") steps 2 bytes and 0xF0 steps 4,
    // so each sequence counts as one character.
    i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    ++count;
  }
  // A last sequence cut short can step past the end; min keeps the cut inside the text.
  return s.substr(0, std::min(i, s.size()));
}

}  // namespace

ordered_json log_line(const json& args) {
  const Args a(args, "log_line");
  const std::string level = a.text("level");
  const std::string message = a.text("message");
  const bool known = level == "INFO" || level == "WARN" || level == "ERROR";
  // A level other than the three is logged as INFO, and the message is cut to 4000 characters.
  write_log(known ? level : "INFO", "ui: " + std::string(first_chars(message, 4000)));
  return nullptr;
}

ordered_json lane_status(const json&, AppState& state) {
  ordered_json status;
  status["dataDir"] = nullptr;
  status["dbError"] = nullptr;
  // An open error is reported ahead of damage, and only one of them is.
  if (auto db = state.db(); db && db->open_error)
    status["dbError"] = *db->open_error;
  else if (db && db->damaged)
    status["dbError"] = db->damage;
  auto warnings = ordered_json::array();
  bool settings_refused = false;
  if (auto startup = state.startup()) {
    // The startup's fields are copied under its own lock.
    std::lock_guard g(startup->lock);
    if (startup->data_dir) status["dataDir"] = display_path(*startup->data_dir);
    for (const auto& w : startup->warnings) warnings.push_back(w);
    settings_refused = startup->settings_refused;
  }
  status["logFile"] = display_path(log_file_path());
  status["settingsRefused"] = settings_refused;
  status["version"] = "0.8.3";
  status["warnings"] = std::move(warnings);
  return status;
}

}  // namespace pos
