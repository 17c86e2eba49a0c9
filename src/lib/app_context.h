#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pos {

struct WindowConfig {
  std::string label;
  std::string page;
  std::string title;
  int width = 0, height = 0;          // 0: the layer's default
  int min_width = 0, min_height = 0;  // 0: none
  std::optional<int> x, y;            // logical pixels; unset: the system places it
  bool maximized = false;
  bool fullscreen = false;
  bool decorations = true;
  bool skip_taskbar = false;
  bool focus = true;
};

struct EmbeddedFile {
  std::string_view path;  // "/index.html"
  std::string_view mime;
  std::span<const unsigned char> bytes;
};

// The compiled-in description of the application handed to the web-view layer.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;  // created by the layer when its loop is ready
  std::span<const EmbeddedFile> files;

  const EmbeddedFile* find_file(std::string_view path) const;
};

AppContext build_app_context();

// The pages' policy; `ipc_sources` are the sources through which the layer's IPC travels.
std::string content_security_policy(std::string_view ipc_sources);

WindowConfig customer_display_window(int x, int y);

std::span<const EmbeddedFile> embedded_files();

}  // namespace pos
