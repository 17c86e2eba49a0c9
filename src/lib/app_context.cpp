/*
 * Builds the compiled-in application description, the main window and customer-display window
 * settings, and the page policy. The policy text ends with the IPC sources as connect-src.
 */
#include "app_context.h"

namespace pos {

// A linear search over the embedded files. It returns a pointer into the files span, or null when
// no path matches exactly.
const EmbeddedFile* AppContext::find_file(std::string_view path) const {
  for (const auto& f : files)
    if (f.path == path) return &f;
  return nullptr;
}

AppContext build_app_context() {
  WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Varnetica POS";
  main.width = 1366;
  main.height = 768;
  main.min_width = 1024;
  main.min_height = 600;
  main.maximized = true;
  return AppContext{"Varnetica POS", "0.8.3", "com.varnetica.pos", {main}, embedded_files()};
}

std::string content_security_policy(std::string_view ipc_sources) {
  std::string csp = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src ";
  csp += ipc_sources;
  return csp;
}

WindowConfig customer_display_window(int x, int y) {
  WindowConfig w;
  w.label = "cfd";
  w.page = "cfd.html";
  w.title = "Varnetica POS \u00b7 Customer display";
  // x and y are logical pixels; the caller divides by the monitor's scale before passing them.
  w.x = x;
  w.y = y;
  w.fullscreen = true;
  w.decorations = false;
  w.skip_taskbar = true;
  w.focus = false;
  return w;
}

}  // namespace pos
