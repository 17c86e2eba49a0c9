#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_context.h"

namespace pos {

struct Monitor {
  int x = 0, y = 0;  // top-left corner in physical pixels
  int width = 0, height = 0;
  double scale = 1.0;
  std::string name;
};

// What setup code may ask of the running web-view layer (the application handle).
class App {
 public:
  virtual ~App() = default;
  // False where the lane draws no windows at all (the development server): there is no screen to
  // count, and the customer display is a page a browser opens.
  virtual bool draws_windows() const { return true; }
  virtual std::variant<std::vector<Monitor>, std::string> monitors() = 0;
  virtual bool has_window(std::string_view label) = 0;
  // The monitor a window stands on; nullopt when the layer does not know it.
  virtual std::variant<std::optional<Monitor>, std::string> window_monitor(std::string_view label) = 0;
  // nullopt on success, else the layer's error text.
  virtual std::optional<std::string> build_window(const WindowConfig& config) = 0;
};

}  // namespace pos
