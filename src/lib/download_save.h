#pragma once
#include <filesystem>
#include <functional>
#include <string_view>
#include <variant>

#include "base/command.h"

namespace pos {

// Where the user keeps what they download; the platform knows.
using DownloadFolder = std::function<std::filesystem::path()>;

// Saves one of the program's own files, named by its address below the pages' root
// ("templates/Varnetica-POS-products-template.xlsx"), into `folder` under its own name or, where a
// file has that name, the first free "name (1).xlsx": a file the user filled in is never written
// over. Logs the outcome; answers the file written, or why none was.
std::variant<std::filesystem::path, std::string> save_download(std::string_view address, const std::filesystem::path& folder);

// download_save {file}: save_download of `file` into the user's download folder; answers {path},
// the file written.
ordered_json download_save(const json& args, const DownloadFolder& folder);

}  // namespace pos
