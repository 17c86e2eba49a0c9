#pragma once
#include <string>
#include <string_view>

namespace pos {

// The text with each maximal ill-formed subsequence replaced by U+FFFD (as Rust's from_utf8_lossy).
std::string utf8_lossy(std::string_view bytes);

bool is_utf8(std::string_view bytes);

}  // namespace pos
