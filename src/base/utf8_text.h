#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// The text with each maximal ill-formed subsequence replaced by U+FFFD (as Rust's from_utf8_lossy).
std::string utf8_lossy(std::string_view bytes);

bool is_utf8(std::string_view bytes);

// Length of the well-formed UTF-8 sequence that starts at bytes[i] (1 to 4), or 0 when it is not one.
size_t utf8_sequence_length(std::string_view bytes, size_t i);

// The code point at bytes[i] when it is a character no text may carry onto a screen, a receipt or
// a log line: a control character (C0, DEL, C1), the line or paragraph separator (U+2028, U+2029),
// or a direction control (U+202A to U+202E, U+2066 to U+2069), which reverses or reorders what
// follows it. None for any other character, and where no well-formed sequence starts at i.
std::optional<unsigned> unshown_character_at(std::string_view bytes, size_t i);

}  // namespace pos
