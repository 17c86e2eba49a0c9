// db_query writes its answer as JSON text straight from the statement. These are the texts the
// earlier object-tree answer produced, byte for byte, for every kind of value.
#include <gtest/gtest.h>

#include "db_fixture.h"

namespace {

using dbtest::query;

// Each test gets a fresh lane state: the folder fixture's setup runs first, then open_state opens
// the database, and the assertion ends the test before any query runs if no connection came back.
class JsonText : public dbtest::LaneFolder {
 protected:
  void SetUp() override {
    LaneFolder::SetUp();
    db = open_state();
    ASSERT_TRUE(db->conn);
  }
  // Held by the fixture, so the state outlives every query of the test and is released when the
  // fixture is destroyed.
  std::unique_ptr<pos::db::DbState> db;
};

// One table row: name becomes the suffix of the generated test name, sql is run through query, and
// json is the exact text it must return.
struct TextCase {
  const char* name;
  const char* sql;
  const char* json;
};

class SameText : public JsonText, public testing::WithParamInterface<TextCase> {};

// Whole strings are compared, so any difference in spacing, key order, number form or escaping
// fails the case.
TEST_P(SameText, AsTheObjectTreeWrote) { EXPECT_EQ(query(*db, GetParam().sql), GetParam().json); }

INSTANTIATE_TEST_SUITE_P(
    Values, SameText,
    testing::Values(
        TextCase{"null", "SELECT NULL AS v", R"js([{"v":null}])js"},
        TextCase{"integers", "SELECT 0 AS a, -1 AS b, 9007199254740993 AS c, 9223372036854775807 AS d, -9223372036854775808 AS e",
                 R"js([{"a":0,"b":-1,"c":9007199254740993,"d":9223372036854775807,"e":-9223372036854775808}])js"},
        TextCase{"doubles",
                 "SELECT -0.0 AS a, 1e308 AS b, 0.1 AS c, 3.0 AS d, 1e-5 AS e, 1e15 AS f, 1e16 AS g, 5e-324 AS h, "
                 "-1.5e-300 AS i, 123456789.125 AS j, 1.7976931348623157e308 AS k, 9007199254740993.0 AS l",
                 R"js([{"a":-0.0,"b":1e+308,"c":0.1,"d":3.0,"e":1e-05,"f":1e+15,"g":1e+16,"h":5e-324,"i":-1.4999999999999998e-300,"j":123456789.125,"k":1.7976931348623157e+308,"l":9.007199254740992e+15}])js"},
        TextCase{"not_finite", "SELECT 9e999 AS a, -9e999 AS b", R"js([{"a":null,"b":null}])js"},
        TextCase{"plain_and_empty_text", "SELECT 'plain' AS a, '' AS b", R"js([{"a":"plain","b":""}])js"},
        TextCase{"escapes", "SELECT 'q\"b\\/' AS a, char(8, 9, 10, 12, 13) AS b, char(0, 1, 31, 127) AS c",
                 R"js([{"a":"q\"b\\/","b":"\b\t\n\f\r","c":"\u0000\u0001\u001f)js" "\x7f" R"js("}])js"},
        TextCase{"every_control_character",
                 "SELECT char(2, 3, 4, 5, 6, 7, 11, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30) AS c",
                 R"js([{"c":"\u0002\u0003\u0004\u0005\u0006\u0007\u000b\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e"}])js"},
        TextCase{"zero_byte_inside_text", "SELECT CAST(x'610062' AS TEXT) AS t", R"js([{"t":"a\u0000b"}])js"},
        TextCase{"multibyte", "SELECT 'é€😀' AS t", R"js([{"t":"é€😀"}])js"},
        TextCase{"invalid_utf8",
                 "SELECT CAST(x'ff' AS TEXT) AS a, CAST(x'61c3' AS TEXT) AS b, CAST(x'eda080' AS TEXT) AS c, "
                 "CAST(x'f4908080' AS TEXT) AS d, CAST(x'c0af' AS TEXT) AS e, CAST(x'618062e282' AS TEXT) AS f",
                 R"js([{"a":"�","b":"a�","c":"���","d":"����","e":"��","f":"a�b�"}])js"},
        TextCase{"blobs", "SELECT x'' AS a, x'00ff10' AS b, zeroblob(3) AS c", R"js([{"a":[],"b":[0,255,16],"c":[0,0,0]}])js"},
        TextCase{"keys_needing_escapes", "SELECT 1 AS \"a\"\"b\", 2 AS \"t\tab\", 3 AS \"é\", 4 AS \"\"",
                 R"js([{"":4,"a\"b":1,"t\tab":2,"é":3}])js"},
        TextCase{"rows_and_duplicates", "SELECT column1 AS x, column2 AS x FROM (VALUES (1, 'a'), (2, 'b'))",
                 R"js([{"x":"a"},{"x":"b"}])js"},
        TextCase{"no_columns_result", "SELECT 1 WHERE 0", "[]"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
