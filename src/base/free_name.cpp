/*
 * Saves bytes under the first name in a folder that nothing holds yet. It tries the plain name,
 * then numbered ones, with create_synced, which refuses any name already taken.
 */
#include "free_name.h"

#include <cerrno>

#include "data_dir.h"
#include "durable_file.h"
#include "log.h"

namespace pos {
namespace {

// Browsers stop there too; a folder that holds them all wants clearing, not a hundredth name.
constexpr int kNumberedNames = 99;

}  // namespace

std::variant<std::filesystem::path, std::string> write_under_free_name(const std::filesystem::path& folder,
                                                                       std::string_view name, std::string_view bytes) {
  const std::filesystem::path plain(name);
  const std::string stem = plain.stem().string();
  const std::string extension = plain.extension().string();
  const auto numbered = [&](int n) { return stem + " (" + std::to_string(n) + ")" + extension; };
  for (int n = 0; n <= kNumberedNames; ++n) {
    // For "report.csv", n == 0 tries "report.csv" and n == 2 tries "report (2).csv".
    const auto file = folder / (n == 0 ? plain.string() : numbered(n));
    const auto failed = create_synced(file, bytes, 0666);
    if (!failed) return file;
    // Any failure other than a taken name ends the search with that error.
    if (*failed != EEXIST) return "cannot write " + display_path(file) + ": " + os_error_text(*failed);
  }
  return display_path(folder) + " holds " + std::string(name) + " and every name from \"" + numbered(1) + "\" to \"" +
         numbered(kNumberedNames) + "\" already";
}

}  // namespace pos
