#pragma once
#include <webkit2/webkit2.h>

#include <filesystem>

namespace pos::platform {

// The user's download folder: XDG's, else ~/Downloads.
std::filesystem::path download_folder();

// WebKit never downloads anything itself: a download of one of the program's own files (a link to
// the import template) is saved by the host, as the pages' download_save does, since WebKit cannot
// fetch the program's scheme for it; anything from another origin is refused.
void handle_downloads(WebKitWebContext* context, const char* origin);

}  // namespace pos::platform
