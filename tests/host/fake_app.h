#pragma once
// Monitor layouts cannot be produced on this machine's single virtual screen, so the web-view
// layer is stood in for by a record of what it was asked.
#include <optional>
#include <string>
#include <vector>

#include "lib/framework.h"

namespace apptest {

struct FakeApp : pos::App {
  std::vector<pos::Monitor> screens;
  bool main_exists = true;
  std::optional<pos::Monitor> cashier;
  std::optional<pos::WindowConfig> built;
  std::optional<std::string> monitor_error, cashier_error, build_error;
  bool windows = true;

  bool draws_windows() const override { return windows; }
  std::variant<std::vector<pos::Monitor>, std::string> monitors() override {
    if (monitor_error) return *monitor_error;
    return screens;
  }
  bool has_window(std::string_view label) override { return label == "main" && main_exists; }
  std::variant<std::optional<pos::Monitor>, std::string> window_monitor(std::string_view) override {
    if (cashier_error) return *cashier_error;
    return cashier;
  }
  std::optional<std::string> build_window(const pos::WindowConfig& c) override {
    if (build_error) return build_error;
    built = c;
    return std::nullopt;
  }
};

}  // namespace apptest
