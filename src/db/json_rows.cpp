/*
 * Writes a statement's current row as JSON text straight into a string, without building a JSON
 * value. append_row_json appends each of the RowShape's key texts and then that key's column, and
 * since it writes only the closing brace, the key texts carry the opening brace and the
 * separators. append_value picks the form from the column's storage type, and text and real
 * numbers are written as the JSON library's dump writes them, so the output matches its text.
 */
#include "json_rows.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "base/utf8_text.h"
#include "sql_values.h"

namespace pos::db {
namespace {

// Escapes as the JSON library's own dump does without ensure_ascii: the two-letter escapes,
// other control characters as \u00xx, every other byte as it stands.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // plain marks the start of the run not yet copied, so unescaped bytes are appended in one piece.
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x20 up, DEL and multibyte UTF-8 included, pass unchanged.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  // 24 bytes hold any 64-bit integer, which needs at most 20 characters with its sign.
  std::array<char, 24> buffer;
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  out.append(buffer.data(), static_cast<size_t>(end - buffer.data()));
}

void append_value(std::string& out, sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return append_integer(out, static_cast<int64_t>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT: {
      const double d = sqlite3_column_double(stmt, column);
      // NaN and infinities fall through to null, since JSON has no such numbers.
      if (!std::isfinite(d)) break;
      // The JSON library's shortest round-trip form ("-0.0", "1e+308", "3.0"), so the text is the
      // one its dump wrote.
      std::array<char, 64> buffer;
      const char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), d);
      out.append(buffer.data(), static_cast<size_t>(end - buffer.data()));
      return;
    }
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      // The length comes from sqlite3_column_bytes, read after the text, so zero bytes inside the
      // text are kept.
      const std::string_view text(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
      // Well-formed text is escaped as it is; only otherwise is a repaired copy made.
      if (is_utf8(text)) return append_escaped(out, text);
      return append_escaped(out, utf8_lossy(text));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      const int n = sqlite3_column_bytes(stmt, column);
      out += '[';
      // Bytes 01 FF give [1,255]; an empty blob gives [].
      for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        append_integer(out, p[i]);
      }
      out += ']';
      return;
    }
    default: break;
  }
  out += "null";
}

}  // namespace

void append_row_json(std::string& out, sqlite3_stmt* stmt, const RowShape& shape) {
  const auto& keys = shape.keys();
  const auto& texts = shape.key_texts();
  // A shape with no keys has no key text to open the object, so "{}" is written whole.
  if (keys.empty()) {
    out += "{}";
    return;
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    out += texts[i];
    // The second member of each key is the column index read for it.
    append_value(out, stmt, keys[i].second);
  }
  out += '}';
}

}  // namespace pos::db
