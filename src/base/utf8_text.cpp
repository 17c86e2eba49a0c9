/*
 * Checks and repairs UTF-8 through one decoder, sequence_length, which gives either the length of
 * the well-formed sequence at a position or how many bytes to replace. utf8_lossy, is_utf8 and
 * utf8_sequence_length all walk the text with it. unshown_character_at then reads the bytes of the
 * sequence it found to pick out control, separator and direction characters.
 */
#include "utf8_text.h"

namespace pos {
namespace {

// The UTF-8 encoding of U+FFFD, written once for each ill-formed run.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at s[i], or 0 with `bad` set to the bytes to replace.
size_t sequence_length(std::string_view s, size_t i, size_t& bad) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(i);
  if (lead < 0x80) return 1;
  size_t need;
  // lo and hi bound the second byte only; they are narrowed after E0 and F0 to refuse overlong
  // forms, after ED to refuse surrogates, and after F4 to stop above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // Bytes C0, C1, F5 to FF and a stray continuation byte each start no sequence, so exactly one
    // byte is replaced.
    bad = 1;
    return 0;
  }
  // The second byte has the lead's own range; later ones are plain continuation bytes.
  for (size_t k = 1; k <= need; ++k) {
    // A sequence cut off by the end of the text fails here too.
    const bool ok = i + k < s.size() && (k == 1 ? (b(i + k) >= lo && b(i + k) <= hi) : (b(i + k) & 0xC0) == 0x80);
    if (!ok) {
      // The lead and the k-1 good bytes are replaced together, and the byte at i+k is tried
      // afresh: E2 82 followed by 'A' gives bad = 2, one U+FFFD, then 'A'.
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t bad = 0;
    const size_t n = sequence_length(s, i, bad);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += bad;
    }
  }
  return out;
}

size_t utf8_sequence_length(std::string_view s, size_t i) {
  size_t bad = 0;
  return sequence_length(s, i, bad);
}

std::optional<unsigned> unshown_character_at(std::string_view s, size_t i) {
  const size_t n = utf8_sequence_length(s, i);
  const auto b = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(s[i + k])); };
  if (n == 1 && (b(0) < 0x20 || b(0) == 0x7F)) return b(0);
  // C2 80 to C2 9F encode U+0080 to U+009F, so the second byte is the code point itself.
  if (n == 2 && b(0) == 0xC2 && b(1) < 0xA0) return b(1);
  if (n != 3 || b(0) != 0xE2) return std::nullopt;
  // An E2 lead supplies the 0x2000 bits: E2 80 AE gives 0x2000 | 0 | 0x2E = 0x202E.
  const unsigned code = 0x2000u | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
  if ((code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069)) return code;
  return std::nullopt;
}

bool is_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t bad = 0;
    const size_t n = sequence_length(s, i, bad);
    if (!n) return false;
    i += n;
  }
  return true;
}

}  // namespace pos
