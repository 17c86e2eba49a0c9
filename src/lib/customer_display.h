#pragma once
#include <optional>
#include <string>

#include "framework.h"

namespace pos {

// Opens the window "cfd" on the first monitor that is not the cashier's; nullopt is success.
std::optional<std::string> open_customer_display(App& app);

}  // namespace pos
