/*
 * Tests that both entries for command text, a window message and a request body, refuse what a
 * plain parse would take silently or get wrong. These are a key named twice in one object, a whole
 * number outside the 64-bit range, and nesting deeper than 128 levels. Each parse gives either the
 * json value or an error string. An accepted text must equal what json::parse reads from it, and a
 * syntax fault keeps the parser's own message.
 */
#include "base/json_input.h"

#include <gtest/gtest.h>

namespace {

// One case holds a name for the test, the text to read, and the exact error expected.
struct DuplicateCase {
  const char* name;
  std::string text;
  const char* error;  // nullptr: read as the library reads it
};

class CommandJson : public testing::TestWithParam<DuplicateCase> {};

// A message and a request body are read alike.
TEST_P(CommandJson, RefusesAKeyNamedTwiceInOneObject) {
  // Both entries read the same text, so they must agree on every case.
  for (const auto& parsed : {pos::parse_command_json(GetParam().text), pos::parse_command_body(GetParam().text)}) {
    if (GetParam().error) {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
      EXPECT_EQ(std::get<std::string>(parsed), GetParam().error);
    } else {
      // If the parse fails where it should not, its error text is shown.
      ASSERT_TRUE(std::holds_alternative<pos::json>(parsed)) << std::get<std::string>(parsed);
      EXPECT_EQ(std::get<pos::json>(parsed), pos::json::parse(GetParam().text));
    }
  }
}

// Builds an object of n distinct keys; for example, many_keys(3, true) gives
// {"k0":0,"k1":1,"k2":2,"k0":0}, with the first key repeated at the end.
std::string many_keys(int n, bool repeat_first_at_end) {
  std::string text = "{";
  for (int i = 0; i < n; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  if (repeat_first_at_end) text += ",\"k0\":0";
  return text + "}";
}

// Duplicates are refused at any depth and through an escape that spells the same key, but the same
// key in separate objects or in another letter case is not a duplicate. Whole numbers run from
// -2^63 to 2^64 - 1, and one past either end is refused. Numbers written with a fraction or an
// exponent are read even when very large.
INSTANTIATE_TEST_SUITE_P(
    Texts, CommandJson,
    testing::Values(
        DuplicateCase{"batch_statement", R"({"statements":[{"sql":"SELECT 1","sql":"DELETE FROM sale","params":[]}]})",
                      "the key \"sql\" appears twice in one object"},
        DuplicateCase{"top_level", R"({"sql":"SELECT 1","params":[],"params":[1]})", "the key \"params\" appears twice in one object"},
        DuplicateCase{"inside_a_parameter", R"({"sql":"SELECT ?","params":[{"a":1,"b":2,"a":3}]})",
                      "the key \"a\" appears twice in one object"},
        DuplicateCase{"window_message", R"({"command":"log_line","command":"db_batch","args":{}})",
                      "the key \"command\" appears twice in one object"},
        DuplicateCase{"escaped_spelling_is_the_same_key", R"({"sql":"SELECT 1","s\u0071l":"SELECT 2"})",
                      "the key \"sql\" appears twice in one object"},
        DuplicateCase{"past_the_short_list", many_keys(40, true), "the key \"k0\" appears twice in one object"},
        DuplicateCase{"same_key_in_sibling_and_nested_objects", R"({"a":{"a":{"a":1}},"b":[{"a":1},{"a":2}]})", nullptr},
        DuplicateCase{"many_distinct_keys", many_keys(40, false), nullptr},
        DuplicateCase{"keys_differing_in_case", R"({"sql":"SELECT 1","SQL":"SELECT 2"})", nullptr},
        // The parser would read them as the nearest double, another number.
        DuplicateCase{"whole_number_beyond_64_bits", R"({"sql":"SELECT ?","params":[18446744073709551616]})",
                      "18446744073709551616 is a whole number beyond what the lane holds (from -9223372036854775808 to "
                      "18446744073709551615)"},
        DuplicateCase{"negative_whole_number_beyond_64_bits", R"({"params":[-9223372036854775809]})",
                      "-9223372036854775809 is a whole number beyond what the lane holds (from -9223372036854775808 to "
                      "18446744073709551615)"},
        DuplicateCase{"bounds_and_fractions_read", R"({"params":[18446744073709551615,-9223372036854775808,1.8446744073709552e19,2e300]})", nullptr},
        DuplicateCase{"syntax_fault_keeps_the_parsers_text", R"({"a":)",
                      "[json.exception.parse_error.101] parse error at line 1, column 6: syntax error while parsing value - "
                      "unexpected end of input; expected '[', '{', or a literal"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandJson, RefusesDeepNestingBeforeParsing) {
  // 200 nested arrays go past the 128-level bound, and both entries refuse the text with that
  // message.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  for (const auto& parsed : {pos::parse_command_json(deep), pos::parse_command_body(deep)}) {
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed), "JSON nested deeper than 128 levels");
  }
}

// A body large enough that its pages are given back as they are read: every value, the texts
// that span them and those at their ends, comes out as written.
TEST(CommandJson, ALargeBodyReadsWhole) {
  std::string text;
  // The text grows until it passes kReleasedBodyBytes, and each line carries escaped quotes, a
  // unicode escape and a newline escape, so escapes fall on either side of the page ends as well.
  for (int i = 0; text.size() < pos::kReleasedBodyBytes; ++i) text += "line " + std::to_string(i) + R"( \"quoted\" \u00e9\n)";
  std::string numbers;
  // 200000 whole numbers, 0, 7, 14 and onward, make an array that follows the long text.
  for (int i = 0; i < 200000; ++i) numbers += (i ? "," : "") + std::to_string(i * 7);
  const std::string body = R"({"sql":"SELECT ?","params":[")" + text + R"(",[)" + numbers + R"(],{"k":"v"},"end"]})";
  const auto parsed = pos::parse_command_body(body);
  ASSERT_TRUE(std::holds_alternative<pos::json>(parsed)) << std::get<std::string>(parsed);
  // The result must match a plain parse of the whole body.
  EXPECT_EQ(std::get<pos::json>(parsed), pos::json::parse(body));
}

}  // namespace
