/*
 * Turns the page's serial-port arguments into link settings. u8_arg checks that a JSON value fits
 * a u8 and reports bad types or values through Args::fail. serial_settings reads each field and
 * maps any unlisted value to its default.
 */
#include "serial_settings.h"

#include <fmt/format.h>

namespace pos::hal {

uint8_t u8_arg(const Args& a, std::string_view key, const json& value) {
  int64_t n = 0;
  if (value.is_number_unsigned())
    n = value.get<uint64_t>() > 255 ? 256 : static_cast<int64_t>(value.get<uint64_t>());
  else if (value.is_number_integer())
    n = value.get<int64_t>();
  else
    a.fail(key, fmt::format("invalid type: {}, expected u8", describe_json(value)));
  if (n < 0 || n > 255) a.fail(key, fmt::format("invalid value: {}, expected u8", describe_json(value)));
  return static_cast<uint8_t>(n);
}

mod::SerialSettings serial_settings(const Args& a) {
  mod::SerialSettings s;
  s.path = a.text("path");
  s.baud_rate = a.u32("baudRate");
  const uint8_t data_bits = u8_arg(a, "dataBits", a.any("dataBits"));
  // Only 5, 6 and 7 are kept; 8, 9 or 0 all give 8 data bits.
  s.data_bits = (data_bits >= 5 && data_bits <= 7) ? data_bits : 8;
  const std::string parity = a.text("parity");
  s.parity = parity == "odd" ? mod::Parity::odd : parity == "even" ? mod::Parity::even : mod::Parity::none;
  // Only 2 gives two stop bits; 0, 1 or 3 give one.
  s.stop_bits = u8_arg(a, "stopBits", a.any("stopBits")) == 2 ? 2 : 1;
  const std::string flow = a.text("flowControl");
  s.flow_control = flow == "software"   ? mod::FlowControl::software
                   : flow == "hardware" ? mod::FlowControl::hardware
                                        : mod::FlowControl::none;
  return s;
}

}  // namespace pos::hal
