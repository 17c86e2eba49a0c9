// What the pages' SQL may not do on the lane connection, and the limits of one command.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "db/schema_check.h"
#include "db_fixture.h"

namespace {

using dbtest::batch_error;
using dbtest::query;
using dbtest::query_error;
using pos::json;
namespace fs = std::filesystem;

// db_batch's statement list, each as [sql, params].
json statements(std::initializer_list<std::pair<std::string, json>> list) {
  // Builds db_batch's argument: a JSON array of [sql, params] pairs, in the order given.
  auto out = json::array();
  for (const auto& [sql, params] : list) out.push_back(json::array({sql, params}));
  return out;
}

// Fixture with the lane open and table t, which starts empty, as the count check in
// expect_unchanged relies on.
class PageRules : public dbtest::LaneWithTable {
 protected:
  // Every refused text leaves the lane as it was: no row, no file, no open transaction, the
  // schema, its version and the key unchanged.
  void expect_unchanged() {
    EXPECT_EQ(pos::db::missing_schema_objects(*db->conn), std::nullopt);
    // A count of zero shows no temporary table, trigger or view survived a refused text.
    EXPECT_EQ(query(*db, "SELECT COUNT(*) AS n FROM sqlite_temp_master"), R"([{"n":0}])");
    EXPECT_EQ(query(*db, "SELECT COUNT(*) AS n FROM t"), R"([{"n":0}])");
    // root/out is the path that the {out} cases would write if they were run.
    EXPECT_FALSE(fs::exists(root / "out")) << "a file was written";
    EXPECT_FALSE(pos::db::in_transaction(*db->conn)) << "a transaction was left open";
    EXPECT_EQ(dbtest::pragma(*db, "PRAGMA user_version"), "15");
    EXPECT_EQ(dbtest::pragma(*db, "PRAGMA foreign_keys"), "1");
  }
  std::string out() const { return (root / "out").string(); }
};

struct RefusedCase {
  const char* name;
  std::string sql;  // {out} stands for a path the statement would write
  const char* error;
};

class RefusedSql : public PageRules, public testing::WithParamInterface<RefusedCase> {
 protected:
  std::string sql() const {
    std::string text = GetParam().sql;
    // Only the first {out} is replaced; no case has more than one.
    if (auto at = text.find("{out}"); at != std::string::npos) text.replace(at, 5, out());
    return text;
  }
};

TEST_P(RefusedSql, IsRefusedByQueryAndBatchAndChangesNothing) {
  // Each text is refused on its own by query, and again as the second statement of a batch, where
  // the first insert into t must be rolled back.
  EXPECT_EQ(query_error(*db, sql()), GetParam().error);
  expect_unchanged();
  EXPECT_EQ(batch_error(*db, statements({{"INSERT INTO t VALUES (1)", json::array()}, {sql(), json::array()}})),
            // An error text ends at a zero byte.
            std::string(GetParam().error) + ": " + sql().c_str());
  expect_unchanged();
}

// The length 39 keeps the zero byte and the text after it; built from a plain C string it would
// end at the zero byte. "INSERT INTO t VALUES (1)" is 24 characters, so the zero byte sits at
// offset 24, the offset the error names.
const std::string kZeroByte("INSERT INTO t VALUES (1)\0; DROP TABLE t", 39);

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedSql,
    testing::Values(
        RefusedCase{"cipher_log_to_a_file", "PRAGMA cipher_log = '{out}'", "not allowed in the lane's SQL: PRAGMA cipher_log"},
        RefusedCase{"rekey", "PRAGMA rekey = 'other'", "not allowed in the lane's SQL: PRAGMA rekey"},
        RefusedCase{"user_version", "PRAGMA user_version = 9", "not allowed in the lane's SQL: PRAGMA user_version"},
        RefusedCase{"foreign_keys_off", "PRAGMA foreign_keys = OFF", "not allowed in the lane's SQL: PRAGMA foreign_keys"},
        RefusedCase{"reading_pragma", "PRAGMA main.table_info(t)", "not allowed in the lane's SQL: PRAGMA table_info"},
        RefusedCase{"attach_another_file", "ATTACH DATABASE '{out}' AS o", "not allowed in the lane's SQL: ATTACH"},
        RefusedCase{"detach", "DETACH DATABASE temp", "not allowed in the lane's SQL: DETACH"},
        RefusedCase{"export_decrypted_copy", "SELECT sqlcipher_export('main')",
                    "not allowed in the lane's SQL: the function sqlcipher_export"},
        RefusedCase{"load_extension", "SELECT load_extension('{out}')",
                    "not allowed in the lane's SQL: the function load_extension"},
        RefusedCase{"vacuum_into_a_path", "VACUUM INTO '{out}'", "not allowed in the lane's SQL: VACUUM"},
        RefusedCase{"vacuum_after_a_comment", "/* tidy */ vacuum", "not allowed in the lane's SQL: VACUUM"},
        RefusedCase{"begin", "BEGIN", "not allowed in the lane's SQL: BEGIN"},
        RefusedCase{"commit", "COMMIT", "not allowed in the lane's SQL: COMMIT"},
        RefusedCase{"savepoint", "SAVEPOINT s", "not allowed in the lane's SQL: SAVEPOINT"},
        RefusedCase{"two_statements", "INSERT INTO t VALUES (2); INSERT INTO t VALUES (3)",
                    "only one statement per SQL text; another begins at offset 25"},
        RefusedCase{"text_after_a_zero_byte", kZeroByte, "only one statement per SQL text; another begins at offset 24"},
        RefusedCase{"drop_table", "DROP TABLE sale_line", "not allowed in the lane's SQL: DROP TABLE sale_line"},
        RefusedCase{"drop_guard_trigger", "DROP TRIGGER trg_sale_immutable",
                    "not allowed in the lane's SQL: DROP TRIGGER trg_sale_immutable"},
        RefusedCase{"drop_audit_trigger", "DROP TRIGGER IF EXISTS trg_audit_no_delete",
                    "not allowed in the lane's SQL: DROP TRIGGER trg_audit_no_delete"},
        RefusedCase{"alter_table", "ALTER TABLE sale RENAME TO sale_old", "not allowed in the lane's SQL: ALTER TABLE sale"},
        RefusedCase{"drop_column", "ALTER TABLE sale DROP COLUMN refund_reason", "not allowed in the lane's SQL: ALTER TABLE sale"},
        RefusedCase{"create_table", "CREATE TABLE u (v)", "not allowed in the lane's SQL: CREATE TABLE u"},
        RefusedCase{"create_trigger", "CREATE TRIGGER no_sale BEFORE INSERT ON sale BEGIN SELECT RAISE(IGNORE); END",
                    "not allowed in the lane's SQL: CREATE TRIGGER no_sale"},
        RefusedCase{"create_index", "CREATE INDEX ix_t ON t (v)", "not allowed in the lane's SQL: CREATE INDEX ix_t"},
        RefusedCase{"create_temp_table", "CREATE TEMP TABLE scratch (x)",
                    "not allowed in the lane's SQL: CREATE TEMP TABLE scratch"},
        RefusedCase{"create_temp_trigger",
                    "CREATE TEMP TRIGGER shadow BEFORE UPDATE ON main.sale BEGIN SELECT 1; END",
                    "not allowed in the lane's SQL: CREATE TEMP TRIGGER shadow"},
        RefusedCase{"create_temp_view", "CREATE TEMP VIEW v AS SELECT 1", "not allowed in the lane's SQL: CREATE TEMP VIEW v"},
        RefusedCase{"create_virtual_table", "CREATE VIRTUAL TABLE temp.f USING fts5(x)",
                    "not allowed in the lane's SQL: CREATE VIRTUAL TABLE f"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageRules, TheLanesOwnWorkStillRuns) {
  // A full-text search reads the data version by itself; JSON is the pages' own.
  query(*db, "INSERT INTO department (id, code, name, version) VALUES ('d', 'D', 'Grocery', 1)");
  query(*db,
        "INSERT INTO product (id, sku, name, receipt_name, department_id, tax_class_id, sell_unit, version) "
        "VALUES ('p', 'S', 'Fresh milk', 'MILK', 'd', 'tc-std', 'each', 1)");
  // rowid 1 is the product just inserted, found through product_fts by its name.
  EXPECT_EQ(query(*db, "SELECT rowid AS r FROM product_fts WHERE product_fts MATCH 'milk'"), R"([{"r":1}])");
  EXPECT_EQ(batch_error(*db, statements({{"INSERT INTO t SELECT value FROM json_each(?)", json::array({"[1,2]"})}})),
            "(no error)");
  EXPECT_EQ(query(*db, "SELECT SUM(v) AS s FROM t"), R"([{"s":3}])");
  // Closing and reopening checks that the rules put on the connection leave the schema check
  // passing.
  db.reset();
  EXPECT_TRUE(open_state()->conn) << "the lane opens again after its rules were in place";
}

TEST_F(PageRules, AnEndlessQueryIsStoppedAndTheConnectionServesTheNext) {
  const auto started = std::chrono::steady_clock::now();
  // Under the default limit of 5 seconds the endless recursive query is stopped; finishing in
  // under 8 seconds shows it did not run on.
  EXPECT_EQ(query_error(*db, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT COUNT(*) FROM c"),
            "the statement ran longer than 5 seconds and was stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  EXPECT_EQ(query(*db, "SELECT 1 AS one"), R"([{"one":1}])");
}

TEST_F(PageRules, AnEndlessBatchInsertIsStoppedAndRolledBack) {
  // The batch limit is lowered to 2 seconds; the recursive CTE never yields a row (x < 0), so the
  // insert never ends and must be stopped.
  db->batch_time_limit = std::chrono::seconds(2);
  EXPECT_EQ(batch_error(*db, statements({{"INSERT INTO t VALUES (1)", json::array()},
                              {"INSERT INTO t WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                               "SELECT x FROM c WHERE x < 0",
                               json::array()}})),
            "the statement ran longer than 2 seconds and was stopped: INSERT INTO t WITH RECURSIVE c(x) AS (SELECT 1 "
            "UNION ALL SELECT x + 1 FROM c) SELECT x FROM c WHERE x < 0");
  // Stopping the second statement rolls back the first insert as well, so t stays empty.
  expect_unchanged();
}

struct CapCase {
  const char* name;
  const char* sql;
  const char* error;
};

class ResultCap : public PageRules, public testing::WithParamInterface<CapCase> {};

TEST_P(ResultCap, FailsCleanlyAndTheNextQueryRuns) {
  // Each cap must be reached before any time-out, so the statement limit is raised to two minutes.
  db->query_time_limit = std::chrono::minutes(2);  // a busy machine must not turn the cap into a time-out
  EXPECT_EQ(query_error(*db, GetParam().sql), GetParam().error);
  EXPECT_EQ(query(*db, "SELECT 1 AS one"), R"([{"one":1}])");
}

// 1,000,000 rows is the row cap; five blobs of 40,000,000 bytes total 200,000,000 bytes, over 128
// MiB (134,217,728) though each fits; one value of 70,000,000 bytes is refused with SQLite's own
// message, before the result caps are checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultCap,
    testing::Values(
        CapCase{"too_many_rows", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c",
                "the result has more than 1000000 rows; ask for fewer"},
        CapCase{"too_many_bytes",
                "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5) SELECT zeroblob(40000000) AS b FROM c",
                "the result is larger than 128 MiB; ask for fewer rows"},
        CapCase{"one_value_too_big", "SELECT zeroblob(70000000) AS b", "string or blob too big"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
