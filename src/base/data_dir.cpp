/*
 * Finds and creates the folder the application keeps its data in. resolve_xdg_dir tries an
 * absolute XDG variable, then an absolute HOME, then the password database's home folder, and
 * answers an error text when none is usable. create_private_dir makes each missing piece of the
 * path with mode 0700, then checks that the end is a folder. On ENOENT, link_to_nothing looks for
 * a link on the way that leads nowhere, so the message can name it and its target.
 */
#include "data_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "utf8_text.h"

namespace pos {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::variant<std::filesystem::path, std::string> resolve_xdg_dir(const char* xdg_variable,
                                                                 std::string_view home_fallback,
                                                                 std::string_view identifier) {
  // Relative values are invalid by the XDG rules and are ignored.
  if (const char* xdg = std::getenv(xdg_variable); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg) / identifier;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    const passwd* pw = ::getpwuid(::getuid());
    // The password entry's folder is taken only when it is absolute; otherwise home becomes null
    // and the error text below is answered.
    home = (pw && pw->pw_dir && pw->pw_dir[0] == '/') ? pw->pw_dir : nullptr;
  }
  if (!home)
    return "no home folder is known for this user (HOME and " + std::string(xdg_variable) + " are unset)";
  return std::filesystem::path(home) / home_fallback / identifier;
}

std::variant<std::filesystem::path, std::string> resolve_data_dir(std::string_view identifier) {
  return resolve_xdg_dir("XDG_DATA_HOME", ".local/share", identifier);
}

namespace {

// A folder on the way that is a link to nothing: the system's "No such file or directory" would
// name neither it nor where it leads.
std::optional<std::string> link_to_nothing(const std::filesystem::path& dir, int err) {
  if (err != ENOENT) return std::nullopt;
  std::filesystem::path partial;
  for (const auto& piece : dir) {
    partial /= piece;
    struct stat st {};
    // Pieces that are missing, are not links, or are links that resolve are passed over; the first
    // dangling link from the root ends the walk.
    if (::lstat(partial.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || ::stat(partial.c_str(), &st) == 0) continue;
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(partial, ec);
    return utf8_lossy(partial.string()) + " is a link to " + utf8_lossy(target.string()) +
           ", which does not exist (" + os_error_text(err) + ")";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> create_private_dir(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& piece : dir) {
    partial /= piece;
    // EEXIST is passed over for every piece, whether folder or file, so existing pieces keep their
    // modes; the stat below catches a final piece that is not a folder.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      const int err = errno;
      return link_to_nothing(dir, err).value_or(os_error_text(err));
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    const int err = errno;
    return link_to_nothing(dir, err).value_or(os_error_text(err));
  }
  if (!S_ISDIR(st.st_mode)) return os_error_text(ENOTDIR);
  return std::nullopt;
}

}  // namespace pos
