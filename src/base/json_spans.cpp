/*
 * Finds where values stand in a JSON text as byte offsets, without building a tree. json_start
 * passes a byte-order mark and blanks, object_members walks the members of one object and records
 * each key's start and its value's span, and value_span follows a path of keys from the top value
 * through nested objects. The skipping helpers trust quotes and brackets to be balanced, as in
 * text the parser has already read.
 */
#include "json_spans.h"

#include "command.h"

namespace pos {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t skip_blanks(std::string_view text, size_t at) {
  while (at < text.size() && blank(text[at])) ++at;
  return at;
}

// Past the closing quote of the text that begins at `at`.
size_t skip_string(std::string_view text, size_t at) {
  for (++at; at < text.size(); ++at) {
    // A backslash passes over the byte after it, so an escaped quote never ends the text; a text
    // left unclosed runs to the end.
    if (text[at] == '\\')
      ++at;
    else if (text[at] == '"')
      return at + 1;
  }
  return text.size();
}

// Past the value that begins at `at`. Nesting needs no stack: the text has been read whole.
size_t skip_value(std::string_view text, size_t at) {
  if (at >= text.size()) return at;
  if (text[at] == '"') return skip_string(text, at);
  if (text[at] != '{' && text[at] != '[') {
    while (at < text.size() && !blank(text[at]) && text[at] != ',' && text[at] != '}' && text[at] != ']') ++at;
    return at;
  }
  // Both kinds of bracket share one count: for {"a":[1]} it goes 1, 2, 1, 0 and stops after the
  // brace. Texts are passed whole, so a bracket inside quotes is not counted.
  int depth = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      at = skip_string(text, at);
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if ((c == '}' || c == ']') && --depth == 0) return at + 1;
    ++at;
  }
  return at;
}

}  // namespace

size_t json_start(std::string_view text) {
  const size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  return skip_blanks(text, at);
}

std::vector<MemberSpan> object_members(std::string_view text, size_t at) {
  std::vector<MemberSpan> members;
  if (at >= text.size() || text[at] != '{') return members;
  at = skip_blanks(text, at + 1);
  while (at < text.size() && text[at] == '"') {
    MemberSpan m;
    m.key_begin = at;
    const size_t key_end = skip_string(text, at);
    // The key is parsed as a JSON string so its escapes are decoded and it compares equal to a
    // path's plain key.
    m.key = json::parse(text.substr(at, key_end - at)).get<std::string>();
    at = skip_blanks(text, key_end);
    // The byte after the key is taken to be the colon without looking at it.
    at = skip_blanks(text, at + 1);  // the colon
    m.value.begin = at;
    m.value.end = skip_value(text, at);
    at = skip_blanks(text, m.value.end);
    members.push_back(std::move(m));
    if (at >= text.size() || text[at] != ',') break;
    at = skip_blanks(text, at + 1);
  }
  return members;
}

std::optional<Span> value_span(std::string_view text, const std::vector<std::string>& path) {
  Span span{json_start(text), 0};
  span.end = skip_value(text, span.begin);
  for (const auto& key : path) {
    const auto members = object_members(text, span.begin);
    const MemberSpan* found = nullptr;
    for (const auto& m : members)
      if (!found && m.key == key) found = &m;
    if (!found) return std::nullopt;
    span = found->value;
  }
  return span;
}

}  // namespace pos
