#include "first_start.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <variant>

#include "base/data_dir.h"
#include "base/durable_file.h"
#include "base/log.h"
#include "db/lane_db.h"
#include "keystore/db_key.h"
#include "first_settings.h"

namespace pos {
namespace {

constexpr const char* kMark = "lane.creating";

bool present(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

std::optional<std::string> failed(const char* what, const std::filesystem::path& path, int err) {
  return fmt::format("the first start could not {} {} ({}); the folder must be writable by this user", what,
                     display_path(path), os_error_text(err));
}

// The key, the database and its journals of a first start that never finished: no page ever ran
// on them, so nothing of a sale is lost. The settings stay: they may be the store's own.
std::optional<std::string> remove_unfinished_lane(const std::filesystem::path& folder) {
  for (const char* name : {"lane.db", "lane.db-wal", "lane.db-shm", "db.key.dpapi", "db.key.dpapi.tmp"}) {
    const auto file = folder / name;
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return failed("remove", file, errno);
  }
  if (auto err = sync_path(folder)) return failed("save", folder, *err);
  return std::nullopt;
}

}  // namespace

bool makes_a_new_lane(const std::filesystem::path& folder) {
  if (present(folder / kMark)) return true;
  return !db::holds_a_lane(folder) && !present(keystore::key_file(folder));
}

std::variant<std::string, FirstStartRefusal> begin_first_start(const std::filesystem::path& folder) {
  // The settings first: a file there that cannot be read, or holds settings the lane would refuse,
  // stops the start before anything is written.
  auto written = write_first_settings(folder);
  if (auto* refusal = std::get_if<SettingsRefusal>(&written)) return FirstStartRefusal{refusal->refused, refusal->text};
  const auto& did = std::get<FirstStart>(written);
  if (did.did == FirstSettings::defaults_written)
    write_log("INFO", "first start: lane.config.json written with the defaults, a new badge key and a new lane id");
  if (did.did == FirstSettings::identity_added)
    write_log("INFO", fmt::format("first start: lane.config.json kept as the store wrote it, with {} added",
                                  fmt::join(did.added, " and ")));
  const auto mark = folder / kMark;
  if (present(mark)) {
    write_log("WARN", fmt::format("the last first start in {} was cut short; its key and database are made again",
                                  display_path(folder)));
    if (auto err = remove_unfinished_lane(folder)) return FirstStartRefusal{false, *err};
    return did.mode;
  }
  if (auto err = write_synced(mark, "", 0600)) return FirstStartRefusal{false, *failed("write", mark, *err)};
  if (auto err = sync_path(folder)) return FirstStartRefusal{false, *failed("save", folder, *err)};
  return did.mode;
}

std::optional<std::string> end_first_start(const std::filesystem::path& folder, db::Connection& conn, const std::string& mode) {
  // A store's file put over a demo lane's before its pages ever ran is then still told from the
  // lane's own.
  if (auto err = db::record_lane_origin(conn, mode)) return "the first start could not record how the lane was made: " + *err;
  // The database's and the key's names on disk before the mark goes.
  if (auto err = sync_path(folder)) return failed("save", folder, *err);
  const auto mark = folder / kMark;
  if (::unlink(mark.c_str()) != 0) return failed("remove", mark, errno);
  if (auto err = sync_path(folder)) return failed("save", folder, *err);
  return std::nullopt;
}

}  // namespace pos
