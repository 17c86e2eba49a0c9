/*
 * Places the customer display window when the lane draws windows. It lists the monitors, finds the
 * one under the main window, and opens the display on the first other monitor. Most unusable
 * setups are only logged and count as success; failures to list monitors, find the main window's
 * monitor or build the window are returned as text.
 */
#include "customer_display.h"

#include <cmath>

#include "base/log.h"

namespace pos {

std::optional<std::string> open_customer_display(App& app) {
  if (!app.draws_windows()) {
    write_log("INFO", "development server: the customer display is the page cfd.html, opened in the browser beside the "
                      "lane's page");
    return std::nullopt;
  }
  auto listed = app.monitors();
  if (auto* err = std::get_if<std::string>(&listed)) return *err;
  const auto& monitors = std::get<std::vector<Monitor>>(listed);
  if (monitors.size() < 2) {
    write_log("INFO", "one screen: customer display not opened (connect a second screen and start the lane again)");
    return std::nullopt;
  }
  if (!app.has_window("main")) {
    write_log("WARN", "main window not found; customer display not opened");
    return std::nullopt;
  }
  auto cashier = app.window_monitor("main");
  if (auto* err = std::get_if<std::string>(&cashier)) return *err;
  const auto& here = std::get<std::optional<Monitor>>(cashier);
  if (!here) {
    write_log("WARN", "cashier screen unknown; customer display not opened");
    return std::nullopt;
  }
  for (const auto& m : monitors) {
    // The cashier's monitor is recognised by its origin. Another monitor with the same origin is
    // skipped as well.
    if (m.x == here->x && m.y == here->y) continue;
    // A scale of zero or less counts as 1. A monitor at x 3840 with scale 2 gives logical x 1920.
    const double scale = m.scale > 0 ? m.scale : 1.0;
    const int x = static_cast<int>(std::lround(m.x / scale));
    const int y = static_cast<int>(std::lround(m.y / scale));
    if (auto err = app.build_window(customer_display_window(x, y))) return err;
    write_log("INFO", "customer display opened on the second screen");
    // Only the first monitor that qualifies gets a window. If every monitor shares the cashier's
    // origin, nothing is opened.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace pos
