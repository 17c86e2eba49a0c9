#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pos {

// Where the values of a JSON text stand in it, for a text the parser has read: a number is quoted
// as the file spells it, and a store's own file is changed only where it must be.

struct Span {
  size_t begin = 0;
  size_t end = 0;
};

struct MemberSpan {
  std::string key;  // decoded
  size_t key_begin = 0;
  Span value;
};

// Where the top value begins: after a byte-order mark and blanks.
size_t json_start(std::string_view text);

// The members of the object that begins at `at`, in the text's order.
std::vector<MemberSpan> object_members(std::string_view text, size_t at);

// The value that `path` (the keys of nested objects) leads to from the top; none where a key is
// missing or a value on the way is not an object.
std::optional<Span> value_span(std::string_view text, const std::vector<std::string>& path);

}  // namespace pos
