#pragma once
#include "base/args.h"
#include "mod/link.h"

namespace pos::hal {

// A u8 argument (or array element) under `key`, with the page-facing argument error texts.
uint8_t u8_arg(const Args& a, std::string_view key, const json& value);

// The port settings of hal_open_serial; unknown values choose 8 data bits, no parity, one stop
// bit and no flow control.
mod::SerialSettings serial_settings(const Args& a);

}  // namespace pos::hal
