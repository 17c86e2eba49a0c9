#pragma once
#include <webkit2/webkit2.h>

#include "lib/app_context.h"

namespace pos::platform {

// Saves what the pages download (a link to one of the program's own files, such as the import
// template) into the user's download folder under the file's own name, and logs the outcome.
// WebKit cannot fetch the program's scheme for a download, so the host writes the embedded bytes
// itself; anything from another origin is refused.
void handle_downloads(WebKitWebContext* context, const AppContext& files, const char* origin);

}  // namespace pos::platform
