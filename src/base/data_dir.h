#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pos {

// $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>; the error text otherwise.
std::variant<std::filesystem::path, std::string> resolve_data_dir(std::string_view identifier);

// $<xdg_variable>/<identifier>, else ~/<home_fallback>/<identifier>; the error text otherwise.
std::variant<std::filesystem::path, std::string> resolve_xdg_dir(const char* xdg_variable,
                                                                 std::string_view home_fallback,
                                                                 std::string_view identifier);

// mkdir -p with mode 0700 for what it creates; the OS error text on failure, naming a link on the
// way that leads nowhere.
std::optional<std::string> create_private_dir(const std::filesystem::path& dir);

// strerror's message + " (os error N)".
std::string os_error_text(int err);

}  // namespace pos
