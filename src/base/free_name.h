#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace pos {

// As a browser saves a download: `bytes` go into `folder` as a new file named `name` or, where
// anything has that name already, the first free of "stem (1).ext" to "stem (99).ext". Nothing
// there is ever written over, a file made in the same moment by another program included.
// Answers the file written, or why none was.
std::variant<std::filesystem::path, std::string> write_under_free_name(const std::filesystem::path& folder,
                                                                       std::string_view name, std::string_view bytes);

}  // namespace pos
