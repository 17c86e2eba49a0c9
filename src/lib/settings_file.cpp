#include "settings_file.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <variant>

#include "base/data_dir.h"
#include "base/durable_file.h"
#include "base/json_input.h"
#include "base/log.h"
#include "base/utf8_text.h"

namespace pos {
namespace {

constexpr const char* kRestore =
    "Put back this lane's lane.config.json from the store's backup (the README lists its keys), then start the lane "
    "again.";
// A store's file was written by the store a moment ago: it has no backup, and is the store's to put right.
constexpr const char* kStoresOwn =
    "The store corrects its own lane.config.json: correct it with the lane stopped (or remove it to start a demo lane "
    "with the defaults), then start the lane again.";

const char* advice(SettingsOwner owner) { return owner == SettingsOwner::store ? kStoresOwn : kRestore; }

// Where the parser stopped, by line and column (in characters, a byte-order mark not counted), and
// what it found there.
std::string where(std::string_view text, size_t at) {
  size_t line = 1, column = 1;
  const size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (size_t i = start; i < at && i < text.size();) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
      ++i;
      continue;
    }
    ++column;
    i += std::max<size_t>(1, utf8_sequence_length(text, i));
  }
  if (at >= text.size()) return fmt::format("it ends at line {}, column {}, before its JSON is complete", line, column);
  const size_t n = utf8_sequence_length(text, at);
  if (n == 0)
    return fmt::format("line {}, column {} has the byte 0x{:02X}, which is not UTF-8 text", line, column,
                       static_cast<unsigned char>(text[at]));
  // In quotes, as a person finds it in an editor; a control character escaped.
  const std::string found = json(std::string(text.substr(at, n))).dump();
  const bool comment = text[at] == '/' && (text.substr(at + 1).starts_with('/') || text.substr(at + 1).starts_with('*'));
  return fmt::format("line {}, column {} has {}, {}", line, column, found,
                     comment ? "where JSON allows no comments" : "which JSON does not allow there");
}

std::string unreadable(const std::filesystem::path& dir, std::string_view text, const JsonFault& fault, SettingsOwner owner) {
  if (fault.at)
    return fmt::format("lane.config.json in {} is not valid JSON: {}. {}", display_path(dir), where(text, *fault.at), advice(owner));
  return fmt::format("lane.config.json in {} cannot be read ({}). {}", display_path(dir), fault.text, advice(owner));
}

std::string cannot_read(const std::filesystem::path& dir, int err, SettingsOwner owner) {
  const bool denied = err == EACCES || err == EPERM;
  const auto end = link_end(dir / kSettingsFile);
  const std::string what = !end || *end == dir / kSettingsFile ? "" : " (a link to " + display_path(*end) + ")";
  return fmt::format("lane.config.json in {}{} cannot be read{} ({}). {}", display_path(dir), what,
                     denied ? " by the user the lane runs as" : "", os_error_text(err), advice(owner));
}

std::string too_large(const std::filesystem::path& dir, uint64_t size) {
  return fmt::format("lane.config.json in {} is {} bytes long, more than the {} bytes the lane reads: a lane's settings "
                     "take a few thousand. Correct lane.config.json with the lane stopped, then start the lane again.",
                     display_path(dir), with_commas(size), with_commas(kMaxSettingsBytes));
}

}  // namespace

template <class Json>
Stored<Json> read_settings(const std::filesystem::path& dir, SettingsOwner owner) {
  auto read = read_regular_file(dir / kSettingsFile, kMaxSettingsBytes);
  if (auto* refusal = std::get_if<ReadRefusal>(&read)) {
    switch (refusal->why) {
      // Only a missing file is reported as missing; any other failure must not pass for one, which
      // would let fresh defaults be written over the lane's settings and badge key.
      // A link that leads nowhere is not a missing file either: defaults written in its place would
      // replace the link to a share not mounted yet.
      case ReadRefusal::Why::os_error:
        if (auto link = broken_link(dir / kSettingsFile, refusal->err))
          throw CommandError(fmt::format("lane.config.json in {} is {}, so the lane does not read it. {}",
                                         display_path(dir), *link, advice(owner)));
        if (refusal->err == ENOENT) return {};
        // The data folder is not a folder: the start names it, and no advice on the file would help.
        if (refusal->err == ENOTDIR) throw CommandError(os_error_text(refusal->err));
        throw CommandError(cannot_read(dir, refusal->err, owner));
      case ReadRefusal::Why::too_large: throw CommandError(too_large(dir, refusal->size));
      case ReadRefusal::Why::not_a_file:
        throw CommandError(fmt::format("lane.config.json in {} is {}, not a file, so the lane does not read it. {}",
                                       display_path(dir), refusal->what, advice(owner)));
    }
  }
  std::string text = std::move(std::get<std::string>(read));
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return {Found::empty, nullptr, std::move(text)};
  auto parsed = parse_json_located<Json>(text);
  if (auto* fault = std::get_if<JsonFault>(&parsed)) throw CommandError(unreadable(dir, text, *fault, owner));
  // The parser would keep the last of the two, which a reader of the file may well overlook.
  if (auto key = key_named_twice(text))
    throw CommandError(fmt::format("lane.config.json in {} gives \"{}\" twice, so the lane cannot tell which is meant. "
                                   "Correct lane.config.json with the lane stopped, then start the lane again.",
                                   display_path(dir), *key));
  return {Found::content, std::move(std::get<Json>(parsed)), std::move(text)};
}

template <class Json>
std::optional<std::string> not_settings(const Stored<Json>& stored, const std::filesystem::path& dir, SettingsOwner owner) {
  const bool missing = stored.found == Found::missing;
  const char* found = missing                              ? "is missing from"
                      : stored.found == Found::empty       ? "is empty"
                      : stored.value.is_null()             ? "holds null"
                      : !stored.value.is_object()          ? "does not hold a JSON object"
                                                           : nullptr;
  if (!found) return std::nullopt;
  if (owner == SettingsOwner::store && missing)
    return fmt::format("lane.config.json is missing from {}, where a new lane's first start writes it: start the lane "
                       "again.",
                       display_path(dir));
  if (owner == SettingsOwner::store)
    return fmt::format("lane.config.json in {} {}, and a store's own lane.config.json holds the lane's settings as one "
                       "JSON object. {}",
                       display_path(dir), found, kStoresOwn);
  // Defaults in its place would make the lane a new demo lane with a new badge key, and every
  // enrolled badge would stop working.
  return fmt::format("lane.config.json {}{} {}, and this is not the lane's first start: the lane does not start with "
                     "new settings. {}",
                     found, missing ? "" : " in", display_path(dir), kRestore);
}

template Stored<json> read_settings<json>(const std::filesystem::path&, SettingsOwner);
template Stored<ordered_json> read_settings<ordered_json>(const std::filesystem::path&, SettingsOwner);
template std::optional<std::string> not_settings<json>(const Stored<json>&, const std::filesystem::path&, SettingsOwner);
template std::optional<std::string> not_settings<ordered_json>(const Stored<ordered_json>&, const std::filesystem::path&,
                                                               SettingsOwner);

SettingsWriteError::SettingsWriteError(std::string failed_step, int err)
    : CommandError(os_error_text(err)), step(std::move(failed_step)) {}

void replace_settings(const std::filesystem::path& dir, const std::string& bytes) {
  // A link stays a link: the file it leads to is replaced, beside itself (a store's settings kept
  // on a share).
  const auto file = dir / kSettingsFile;
  const auto end = link_end(file);
  if (!end) throw SettingsWriteError(display_path(file) + " could not be followed to the file it links to", ELOOP);
  const auto target = *end;
  const auto folder = target.parent_path();
  const auto temp = folder / (target.filename().string() + ".tmp");
  // The file holds the badge key: readable by this user only.
  if (auto err = write_synced(temp, bytes, 0600)) {
    ::unlink(temp.c_str());
    throw SettingsWriteError(display_path(temp) + " could not be written", *err);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw SettingsWriteError(display_path(temp) + " could not take the place of " + display_path(target), err);
  }
  if (auto err = sync_path(folder)) throw SettingsWriteError(display_path(folder) + " could not be saved to disk", *err);
}

std::string settings_text(const json& config) {
  // json (not ordered_json) keeps members in a std::map: sorted by key, byte order.
  return config.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace pos
