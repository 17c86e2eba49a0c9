#include <gtest/gtest.h>

#include "hal/hal_state.h"

namespace {

// The machine's ports vary; what must hold is the shape of every entry.
TEST(HalPorts, EntriesCarryPathAndKindAndNoNulls) {
  const auto ports = pos::hal::hal_list_serial_ports(pos::json::object());
  ASSERT_TRUE(ports.is_array());
  for (const auto& port : ports) {
    EXPECT_EQ(port.begin().key(), "path");
    EXPECT_TRUE(port["path"].is_string());
    const std::string kind = port["kind"];
    EXPECT_TRUE(kind == "usb" || kind == "pci" || kind == "bluetooth" || kind == "unknown") << kind;
    for (const auto& [key, value] : port.items()) EXPECT_FALSE(value.is_null()) << key;
    if (kind != "usb") {
      EXPECT_FALSE(port.contains("vid"));
      EXPECT_FALSE(port.contains("pid"));
    }
  }
}

}  // namespace
