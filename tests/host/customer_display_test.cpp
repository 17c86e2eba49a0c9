/*
 * open_customer_display is run against a FakeApp whose screens, cashier monitor, window flag and
 * injected errors set each case. Each test then reads back the window it built (if any), its
 * return value and the private log. The cases cover which monitor is chosen, each reason nothing
 * opens, and errors passed through unchanged.
 */
#include "lib/customer_display.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/log.h"
#include "fake_app.h"
#include "private_log.h"

namespace {

// A 1920x1080 monitor at (x, y) with the given scale and an empty name.
pos::Monitor at(int x, int y, double scale = 1.0) { return pos::Monitor{x, y, 1920, 1080, scale, ""}; }

// An empty log yields "", so find reports npos instead of back() being called on an empty list.
std::string log_tail() {
  const auto lines = log_lines();
  return lines.empty() ? "" : lines.back();
}

class CustomerDisplay : public testing::Test {
 protected:
  // Each test writes to its own log, so log_tail and log_lines see only that test's lines.
  void SetUp() override { use_private_log(); }
};

TEST_F(CustomerDisplay, ChoosesTheFirstOtherMonitor) {
  struct Case {
    const char* name;
    std::vector<pos::Monitor> screens;
    pos::Monitor cashier;
    std::optional<std::pair<int, int>> where;
  };
  // The first monitor other than the cashier's in list order is chosen: three_screens picks (0,
  // 1080) over (1920, 0). A monitor at 1920 with scale 1.25 is expected at 1536 (1920 / 1.25).
  // Mirrored screens leave no other monitor, so nothing is built.
  const std::vector<Case> cases = {
      {"cashier_on_first", {at(0, 0), at(1920, 0)}, at(0, 0), std::pair{1920, 0}},
      {"cashier_on_second", {at(0, 0), at(1920, 0)}, at(1920, 0), std::pair{0, 0}},
      {"three_screens", {at(0, 0), at(0, 1080), at(1920, 0)}, at(0, 0), std::pair{0, 1080}},
      {"scaled_second", {at(0, 0), at(1920, 0, 1.25)}, at(0, 0), std::pair{1536, 0}},
      {"mirrored", {at(0, 0), at(0, 0)}, at(0, 0), std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh FakeApp per case keeps one case's built window from carrying into the next.
    apptest::FakeApp app;
    app.screens = c.screens;
    app.cashier = c.cashier;
    // nullopt means no error, also when no window was built.
    EXPECT_EQ(pos::open_customer_display(app), std::nullopt) << c.name;
    // An ASSERT here, because the lines below dereference built.
    ASSERT_EQ(app.built.has_value(), c.where.has_value()) << c.name;
    if (!c.where) continue;
    EXPECT_EQ(app.built->label, "cfd");
    EXPECT_EQ(app.built->page, "cfd.html");
    EXPECT_EQ(app.built->title, "Varnetica POS \u00b7 Customer display");
    EXPECT_TRUE(app.built->fullscreen);
    EXPECT_FALSE(app.built->decorations);
    EXPECT_TRUE(app.built->skip_taskbar);
    EXPECT_FALSE(app.built->focus);
    EXPECT_FALSE(app.built->maximized);
    EXPECT_EQ(app.built->width, 0) << "no size is given";
    EXPECT_EQ(std::pair(*app.built->x, *app.built->y), *c.where) << c.name;
    // The opening line is logged only when a window was built.
    EXPECT_NE(log_tail().find("[INFO] customer display opened on the second screen"), std::string::npos);
  }
}

TEST_F(CustomerDisplay, LogsWhyItOpenedNothing) {
  apptest::FakeApp one;
  one.screens = {at(0, 0)};
  EXPECT_EQ(pos::open_customer_display(one), std::nullopt);
  EXPECT_NE(log_tail().find("[INFO] one screen: customer display not opened (connect a second screen and start the "
                            "lane again)"),
            std::string::npos);

  apptest::FakeApp no_main;
  no_main.screens = {at(0, 0), at(1920, 0)};
  no_main.main_exists = false;
  // Only the log line is checked here, not the return value.
  pos::open_customer_display(no_main);
  EXPECT_NE(log_tail().find("[WARN] main window not found; customer display not opened"), std::string::npos);

  apptest::FakeApp unknown;
  unknown.screens = {at(0, 0), at(1920, 0)};
  pos::open_customer_display(unknown);
  EXPECT_NE(log_tail().find("[WARN] cashier screen unknown; customer display not opened"), std::string::npos);
  // The cashier monitor is left unset, which counts as unknown; no window may be built.
  EXPECT_FALSE(unknown.built);

  // The development server has no screens to count: its customer display is a page.
  apptest::FakeApp headless;
  // With windows off, no screens are counted and nothing is built.
  headless.windows = false;
  EXPECT_EQ(pos::open_customer_display(headless), std::nullopt);
  EXPECT_NE(log_tail().find("[INFO] development server: the customer display is the page cfd.html, opened in the "
                            "browser beside the lane's page"),
            std::string::npos);
}

TEST_F(CustomerDisplay, ReturnsTheLayersErrorsUnchanged) {
  apptest::FakeApp no_list;
  no_list.monitor_error = "monitors unavailable";
  // Each layer's error text comes back exactly as given.
  EXPECT_EQ(pos::open_customer_display(no_list), "monitors unavailable");

  apptest::FakeApp no_cashier;
  no_cashier.screens = {at(0, 0), at(1920, 0)};
  no_cashier.cashier_error = "window gone";
  EXPECT_EQ(pos::open_customer_display(no_cashier), "window gone");

  apptest::FakeApp refused;
  refused.screens = {at(0, 0), at(1920, 0)};
  refused.cashier = at(0, 0);
  refused.build_error = "no web view";
  EXPECT_EQ(pos::open_customer_display(refused), "no web view");
  // All three failures leave the log empty.
  EXPECT_EQ(log_lines(), std::vector<std::string>{}) << "errors are logged by the caller only";
}

}  // namespace
