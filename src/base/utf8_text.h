#pragma once
#include <string>
#include <string_view>

namespace pos {

// The text with each maximal ill-formed subsequence replaced by U+FFFD (as Rust's from_utf8_lossy).
std::string utf8_lossy(std::string_view bytes);

bool is_utf8(std::string_view bytes);

// Length of the well-formed UTF-8 sequence that starts at bytes[i] (1 to 4), or 0 when it is not one.
size_t utf8_sequence_length(std::string_view bytes, size_t i);

}  // namespace pos
