/*
 * Tests the db_query and db_batch commands through the db_fixture helpers. query returns the rows
 * as compact JSON text, query_error and batch_error return the error text, and batch_error gives
 * "(no error)" on success. Parameterized suites pair SQL text and JSON parameters with the exact
 * output or error string expected, so key order, spacing and wording all count. The plain tests
 * cover commit timing, statement caching, schema changes, batch rollback, trigger messages, a
 * missing database and argument checks.
 */
#include <gtest/gtest.h>

#include "db_fixture.h"

namespace {

using dbtest::batch_error;
using dbtest::query;
using dbtest::query_error;
using pos::json;

// gtest builds a new fixture object for each test, so tests here share no fixture state. The
// LaneWithTable base supplies db and the tables t and store used below.
class SqlCommands : public dbtest::LaneWithTable {};

// name becomes the test's suffix through the lambda at the end of the instantiation, so it must be
// a valid identifier.
struct MappingCase {
  const char* name;
  const char* sql;
  // A JSON array in text form, parsed anew for each run.
  const char* params;
  // The exact expected text: a row whose values match but whose keys are ordered differently fails
  // the test.
  const char* rows;
};

class ValueMapping : public SqlCommands, public testing::WithParamInterface<MappingCase> {};

TEST_P(ValueMapping, MapsValuesBothWays) {
  // Compares strings, not parsed JSON, so the keys_sorted case checks that "SELECT 1 AS b, 2 AS a"
  // yields {"a":2,"b":1} in that order.
  EXPECT_EQ(query(*db, GetParam().sql, json::parse(GetParam().params)), GetParam().rows);
}

// Numbers decide the bound type by their JSON form, not their value. 9223372036854775807 stays an
// integer, while 1e2 and 1.8446744073709552e19 bind as real even though both are whole. A JSON
// array or object parameter arrives as compact text with sorted keys.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueMapping,
    testing::Values(
        MappingCase{"keys_sorted", "SELECT 1 AS b, 2 AS a", "[]", R"js([{"a":2,"b":1}])js"},
        MappingCase{"later_duplicate_wins", "SELECT 1 AS x, 2 AS x", "[]", R"js([{"x":2}])js"},
        MappingCase{"blob_as_bytes", "SELECT x'00ff' AS b", "[]", R"js([{"b":[0,255]}])js"},
        MappingCase{"empty_blob", "SELECT x'' AS b", "[]", R"js([{"b":[]}])js"},
        MappingCase{"infinite_real_null", "SELECT 9e999 AS r", "[]", R"js([{"r":null}])js"},
        MappingCase{"invalid_utf8_replaced", "SELECT CAST(x'ff' AS TEXT) AS t", "[]", R"js([{"t":"�"}])js"},
        MappingCase{"largest_int64_is_integer", "SELECT typeof(?1) AS k, ?1 AS v", "[9223372036854775807]",
                    R"js([{"k":"integer","v":9223372036854775807}])js"},
        MappingCase{"fraction_is_real", "SELECT typeof(?) AS k", "[1.5]", R"js([{"k":"real"}])js"},
        MappingCase{"negative_integer", "SELECT ? AS v", "[-42]", R"js([{"v":-42}])js"},
        MappingCase{"booleans_and_null", "SELECT ? AS t, ? AS f, typeof(?) AS n", "[true,false,null]",
                    R"js([{"f":0,"n":"null","t":1}])js"},
        MappingCase{"array_as_compact_text", "SELECT ? AS v", "[[1, 2]]", R"js([{"v":"[1,2]"}])js"},
        MappingCase{"object_keys_sorted", "SELECT ? AS v", R"js([{"b":1,"a":2}])js", R"js([{"v":"{\"a\":2,\"b\":1}"}])js"},
        MappingCase{"text_stays_text", "SELECT typeof(?) AS k", R"js(["12"])js", R"js([{"k":"text"}])js"},
        MappingCase{"no_rows", "SELECT 1 WHERE 0", "[]", "[]"},
        MappingCase{"trailing_semicolon_and_comments", "SELECT 1 AS a; -- done\n /* end */ ;", "[]", R"js([{"a":1}])js"},
        MappingCase{"surrounding_space_trimmed", "  SELECT 3 AS c \n", "[]", R"js([{"c":3}])js"},
        MappingCase{"empty_text", "", "[]", "[]"},
        MappingCase{"comment_only", "-- nothing", "[]", "[]"},
        MappingCase{"white_space_only", " \n ", "[]", "[]"},
        MappingCase{"numbered_marker_reused", "SELECT ?1 AS a, ?1 AS b", "[5]", R"js([{"a":5,"b":5}])js"},
        MappingCase{"text_with_zero_byte", "SELECT length(CAST(? AS BLOB)) AS n", R"js(["a\u0000b"])js",
                    R"js([{"n":3}])js"},
        MappingCase{"integer_exponent_is_real", "SELECT typeof(?) AS k", "[1e2]", R"js([{"k":"real"}])js"},
        MappingCase{"fraction_beyond_64_bits_is_real", "SELECT typeof(?) AS k", "[1.8446744073709552e19]",
                    R"js([{"k":"real"}])js"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  const char* sql;
  const char* params;
  // The whole expected message, compared character for character.
  const char* error;
};

class QueryError : public SqlCommands, public testing::WithParamInterface<ErrorCase> {};

TEST_P(QueryError, FailsWithTheExactText) {
  EXPECT_EQ(query_error(*db, GetParam().sql, json::parse(GetParam().params)), GetParam().error);
}

// far_too_many_report_needed_plus_one passes 5 values to two markers and still expects "Got 3,
// needed 2". The reported count stops at needed plus one, which is also what the three-value case
// shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryError,
    testing::Values(
        ErrorCase{"too_many_values", "SELECT ?, ?", "[1,2,3]",
                  "Wrong number of parameters passed to query. Got 3, needed 2"},
        ErrorCase{"far_too_many_report_needed_plus_one", "SELECT ?, ?", "[1,2,3,4,5]",
                  "Wrong number of parameters passed to query. Got 3, needed 2"},
        ErrorCase{"too_few_values", "SELECT ?, ?", "[1]",
                  "Wrong number of parameters passed to query. Got 1, needed 2"},
        ErrorCase{"syntax_error_with_offset", "SELEC 1", "[]", "near \"SELEC\": syntax error in SELEC 1 at offset 0"},
        ErrorCase{"missing_table", "SELECT * FROM nowhere", "[]", "no such table: nowhere"},
        ErrorCase{"constraint", "INSERT INTO store (id) VALUES ('s')", "[]", "NOT NULL constraint failed: store.code"},
        // Bound as a double, it would be stored as another number without a word.
        ErrorCase{"whole_number_beyond_int64", "SELECT typeof(?) AS k", "[9223372036854775808]",
                  "9223372036854775808 is beyond the whole numbers the database holds (from -9223372036854775808 to "
                  "9223372036854775807)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The third call is a separate command and sees both rows, so each query is committed when it
// returns.
TEST_F(SqlCommands, QueryCommitsAtOnceAndReturnsRowsOfReturning) {
  // A write without RETURNING answers with an empty row list.
  EXPECT_EQ(query(*db, "INSERT INTO t VALUES (?)", json{1}), "[]");
  EXPECT_EQ(query(*db, "INSERT INTO t VALUES (?) RETURNING v", json{2}), R"js([{"v":2}])js");
  EXPECT_EQ(query(*db, "SELECT COUNT(*) AS n FROM t"), R"js([{"n":2}])js");
}

TEST_F(SqlCommands, CachedStatementsKeepNoBindingsAndSurviveEviction) {
  EXPECT_EQ(query(*db, "SELECT ? AS v", json{7}), R"js([{"v":7}])js");
  // The same text with no parameters must fail with "Got 0", so the 7 bound by the previous call
  // is not kept on the cached statement.
  EXPECT_EQ(query_error(*db, "SELECT ? AS v"), "Wrong number of parameters passed to query. Got 0, needed 1");
  // Twenty other texts run in between, so the last call must answer correctly whether the first
  // text's statement was kept or evicted.
  for (int i = 0; i < 20; ++i) query(*db, "SELECT " + std::to_string(i));
  EXPECT_EQ(query(*db, "SELECT ? AS v", json{8}), R"js([{"v":8}])js");
}

TEST_F(SqlCommands, CachedStatementTakesTheColumnsOfAChangedTable) {
  query(*db, "INSERT INTO t VALUES (1)");
  EXPECT_EQ(query(*db, "SELECT * FROM t"), R"js([{"v":1}])js");
  // The change goes through host_exec, not db_query, so the next identical SELECT * text must
  // still pick up column a.
  dbtest::host_exec(*db, "ALTER TABLE t ADD COLUMN a DEFAULT 2");
  // The row keys are rebuilt after the schema change: a sorts before v.
  EXPECT_EQ(query(*db, "SELECT * FROM t"), R"js([{"a":2,"v":1}])js");
}

TEST_F(SqlCommands, BatchCommitsWholeInEitherStatementForm) {
  // The first statement is an object with an extra unknown key and the second is a two-element
  // list. Both forms must be accepted in one batch.
  EXPECT_EQ(batch_error(*db, json::parse(R"js([{"sql":"INSERT INTO t VALUES (?)","params":[1],"extra":0},
                                             ["INSERT INTO t VALUES (?)", [2]]])js")),
            "(no error)");
  EXPECT_EQ(query(*db, "SELECT v FROM t ORDER BY v"), R"js([{"v":1},{"v":2}])js");
  // An empty statement list returns JSON null rather than throwing.
  EXPECT_EQ(pos::db::db_batch({{"statements", json::array()}}, *db), nullptr);
}

// A text that repeats in a batch runs each time with its own values and nothing of the last.
TEST_F(SqlCommands, BatchRunsARepeatedTextWithEachOwnValues) {
  // The null parameter goes last, so a value left over from the earlier 3 would show up as a third
  // 3 instead of null.
  EXPECT_EQ(batch_error(*db, json::parse(R"js([["INSERT INTO t VALUES (?)", [1]], ["INSERT INTO t VALUES (2)", []],
                                             ["INSERT INTO t VALUES (?)", [3]], ["INSERT INTO t VALUES (?)", [null]]])js")),
            "(no error)");
  EXPECT_EQ(query(*db, "SELECT v FROM t ORDER BY rowid"), R"js([{"v":1},{"v":2},{"v":3},{"v":null}])js");
}

struct BatchCase {
  const char* name;
  // A JSON array of statements in either form, as text.
  const char* statements;
  const char* error;
};

class BatchError : public SqlCommands, public testing::WithParamInterface<BatchCase> {};

// Each failing batch first inserts a row, which must be gone afterwards.
TEST_P(BatchError, FailsWholeWithTheExactText) {
  // Every case begins with a valid insert before the failing statement.
  EXPECT_EQ(batch_error(*db, json::parse(GetParam().statements)), GetParam().error);
  // A count of 0 proves that the first insert was rolled back along with the failing one.
  EXPECT_EQ(query(*db, "SELECT COUNT(*) AS n FROM t"), R"js([{"n":0}])js");
  EXPECT_FALSE(pos::db::in_transaction(*db->conn)) << "a transaction was left open";
}

// A failure while running a statement reports the cause, then ": ", then the statement's text.
// Shape errors in the statement list carry the "invalid args `statements`" prefix and no statement
// text. The element count is worded in the singular for 1 and the plural for 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchError,
    testing::Values(
        BatchCase{"select_yields_row", R"js([["INSERT INTO t VALUES (1)", []], ["SELECT 1", []]])js",
                  "a batch statement returned rows: a batch only writes, rows are read with db_query: SELECT 1"},
        BatchCase{"returning_yields_row", R"js([["INSERT INTO t VALUES (1)", []], ["INSERT INTO t VALUES (2) RETURNING v", []]])js",
                  "a batch statement returned rows: a batch only writes, rows are read with db_query: INSERT INTO t VALUES (2) RETURNING v"},
        BatchCase{"constraint", R"js([["INSERT INTO t VALUES (1)", []], ["INSERT INTO store (id) VALUES ('s')", []]])js",
                  "NOT NULL constraint failed: store.code: INSERT INTO store (id) VALUES ('s')"},
        BatchCase{"syntax", R"js([["INSERT INTO t VALUES (1)", []], ["INSRT 1", []]])js",
                  "near \"INSRT\": syntax error in INSRT 1 at offset 0: INSRT 1"},
        BatchCase{"parameter_count", R"js([["INSERT INTO t VALUES (1)", []], ["INSERT INTO t VALUES (?)", []]])js",
                  "Wrong number of parameters passed to query. Got 0, needed 1: INSERT INTO t VALUES (?)"},
        BatchCase{"repeated_text_fails_on_its_second_use", R"js([["INSERT INTO t VALUES (?)", [1]], ["INSERT INTO t VALUES (?)", []]])js",
                  "Wrong number of parameters passed to query. Got 0, needed 1: INSERT INTO t VALUES (?)"},
        BatchCase{"array_too_long", R"js([["INSERT INTO t VALUES (1)", [], 3]])js",
                  "invalid args `statements` for command `db_batch`: a statement written as a list has 3 elements; it needs 2, the SQL text and its parameters"},
        BatchCase{"array_too_short", R"js([["INSERT INTO t VALUES (1)", []], ["SELECT 1"]])js",
                  "invalid args `statements` for command `db_batch`: a statement written as a list has 1 element; it needs 2, the SQL text and its parameters"},
        BatchCase{"missing_params", R"js([["INSERT INTO t VALUES (1)", []], {"sql":"SELECT 1"}])js",
                  "invalid args `statements` for command `db_batch`: missing field `params`"},
        BatchCase{"sql_not_text", R"js([{"sql":5,"params":[]}])js",
                  "invalid args `statements` for command `db_batch`: invalid type: integer `5`, expected a string"},
        BatchCase{"neither_form", R"js([["INSERT INTO t VALUES (1)", []], "SELECT 1"])js",
                  "invalid args `statements` for command `db_batch`: invalid type: string \"SELECT 1\", expected a statement, {\"sql\": text, \"params\": list} or [text, list]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqlCommands, BatchSkipsATextWithoutAStatement) {
  // A text made only of a comment counts as no statement and is not an error, so the insert before
  // it is kept.
  EXPECT_EQ(batch_error(*db, json::parse(R"js([["INSERT INTO t VALUES (1)", []], ["  -- nothing", []]])js")),
            "(no error)");
  EXPECT_EQ(query(*db, "SELECT v FROM t"), R"js([{"v":1}])js");
}

TEST_F(SqlCommands, TriggerMessageIsTheCause) {
  // RAISE(ABORT) makes every DELETE on t fail with the given message.
  dbtest::host_exec(*db, "CREATE TRIGGER t_no_delete BEFORE DELETE ON t BEGIN SELECT RAISE(ABORT, 'kept for ever'); END");
  query(*db, "INSERT INTO t VALUES (1)");
  // The trigger's own text is the whole error, with nothing added around it.
  EXPECT_EQ(query_error(*db, "DELETE FROM t"), "kept for ever");
  // The aborted delete removed nothing.
  EXPECT_EQ(query(*db, "SELECT v FROM t"), R"js([{"v":1}])js");
}

TEST(SqlCommandsState, FailWithTheOpenErrorWhenNoDatabase) {
  // Built directly, without the fixture, so it has no open connection.
  pos::db::DbState db;
  db.open_error = "open /x/lane.db: unable to open database file";
  // open_error is passed through after a fixed prefix.
  const std::string expected = "database not available: open /x/lane.db: unable to open database file";
  EXPECT_EQ(query_error(db, "SELECT 1"), expected);
  // Even an empty batch fails with this text, so availability is checked before the statements are
  // looked at.
  EXPECT_EQ(batch_error(db, json::array()), expected);
}

TEST(SqlCommandsArgs, QueryArgumentsAreChecked) {
  pos::db::DbState db;
  try {
    // The params key is absent. The shape check fails even on a state with no database and no
    // open_error.
    pos::db::db_query({{"sql", "SELECT 1"}}, db);
    // Reached only if db_query returned instead of throwing.
    FAIL();
  } catch (const pos::CommandError& e) {
    EXPECT_STREQ(e.what(), "invalid args `params` for command `db_query`: command db_query missing required key params");
  }
}

}  // namespace
