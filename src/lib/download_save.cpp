/*
 * Saves one of the program's embedded files into a folder and serves it as the download_save
 * command. `embedded` finds the file by its address, `saved_into` makes the folder and writes the
 * bytes under a name nothing else uses, and `save_download` logs the outcome and answers the path
 * or the reason. `download_save` reads the arguments, needs a download folder, and turns a reason
 * into the command's failure.
 */
#include "download_save.h"

#include <string>
#include <system_error>

#include "app_context.h"
#include "base/args.h"
#include "base/data_dir.h"
#include "base/free_name.h"
#include "base/log.h"
#include "base/utf8_text.h"

namespace pos {
namespace {

const EmbeddedFile* embedded(std::string_view address) {
  for (const auto& file : embedded_files())
    if (file.path.substr(1) == address) return &file;
  return nullptr;
}

std::variant<std::filesystem::path, std::string> saved_into(const EmbeddedFile& file, const std::filesystem::path& folder) {
  if (auto failed = create_private_dir(folder)) return "cannot make " + display_path(folder) + ": " + *failed;
  const std::string_view bytes(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
  // Only the file's own name is kept, so the embedded folders are never made under the user's
  // folder.
  return write_under_free_name(folder, std::filesystem::path(std::string(file.path)).filename().string(), bytes);
}

}  // namespace

std::variant<std::filesystem::path, std::string> save_download(std::string_view address, const std::filesystem::path& folder) {
  const EmbeddedFile* file = embedded(address);
  if (!file) {
    // Quoted in part: whatever a page asks for, the log takes a line, not the page's text.
    const std::string named = utf8_lossy(address.substr(0, 200));
    write_log("WARN", "download refused: " + named);
    return "the program has no file " + named + " to download";
  }
  auto saved = saved_into(*file, folder);
  if (const auto* path = std::get_if<std::filesystem::path>(&saved))
    write_log("INFO", "download saved: " + display_path(*path));
  else
    write_log("WARN", "download failed: " + std::get<std::string>(saved));
  return saved;
}

ordered_json download_save(const json& args, const DownloadFolder& folder) {
  const Args a(args, "download_save");
  const std::string& address = a.text("file");
  if (!folder) throw CommandError("download_save: this lane has no download folder");
  auto saved = save_download(address, folder());
  // The reason text becomes the command's failure as it stands.
  if (auto* why = std::get_if<std::string>(&saved)) throw CommandError(std::move(*why));
  return {{"path", display_path(std::get<std::filesystem::path>(saved))}};
}

}  // namespace pos
