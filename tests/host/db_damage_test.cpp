// A lane.db damaged on disk: noticed at the open, or by the first command that meets the damage,
// and never taken for another kind of failure.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "db/integrity_check.h"
#include "db_fixture.h"
#include "lib/app_state.h"
#include "lib/lane_status.h"

namespace {

using dbtest::query;
using dbtest::query_error;
namespace fs = std::filesystem;

constexpr int kPageSize = 4096;

class DamagedDb : public dbtest::LaneFolder {
 public:
  void SetUp() override {
    LaneFolder::SetUp();
    setenv("POS_DB_KEY", "0123456789abcdefghijklmnopqrstuv", 1);
  }
  fs::path db() const { return data / "lane.db"; }

  // A lane whose outbox fills most of lane.db, everything in the file itself, closed again.
  void write_lane_with_rows() {
    auto state = open_state();
    ASSERT_TRUE(state->conn);
    const std::string payload(3000, 'x');
    for (int i = 0; i < 400; ++i)
      query(*state, "INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('sale', ?, ?, 'h', 1)",
            {std::to_string(i), payload});
    ASSERT_EQ(pos::db::exec(*state->conn, "PRAGMA wal_checkpoint(TRUNCATE)"), std::nullopt);
  }

  // Overwrites a stretch inside the page that lies `fraction` of the way into the file.
  void damage_page(double fraction) {
    const auto pages = fs::file_size(db()) / kPageSize;
    std::fstream f(db(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(static_cast<size_t>(pages * fraction) * kPageSize + 200));
    f.write(std::string(64, '\x5a').data(), 64);
  }
};

TEST_F(DamagedDb, APageDamagedOnDiskIsNamedAtOpenAndNothingOpens) {
  write_lane_with_rows();
  damage_page(0.5);
  const auto error = open_error();
  EXPECT_TRUE(error.starts_with("lane.db is damaged (")) << error;
  EXPECT_TRUE(error.ends_with("): the lane cannot sell until lane.db is restored from a backup")) << error;
}

TEST_F(DamagedDb, DamageMetLaterAnswersEveryCommandWithItsTextAndLaneStatusNamesIt) {
  write_lane_with_rows();
  auto state = std::shared_ptr<pos::db::DbState>(open_state());
  ASSERT_TRUE(state->conn);
  // The check at open read every page; drop them so the damaged one is read from disk again.
  sqlite3_db_release_memory(state->conn->handle());
  damage_page(0.5);

  const auto first = query_error(*state, "SELECT SUM(length(payload_json)) AS n FROM outbox");
  EXPECT_TRUE(first.starts_with("lane.db is damaged (")) << first;
  EXPECT_EQ(query_error(*state, "SELECT 1 AS one"), first) << "not the engine's later out of memory";
  EXPECT_EQ(dbtest::batch_error(*state, pos::json::array({pos::json::array({"DELETE FROM cart_checkpoint", pos::json::array()})})),
            first);
  EXPECT_NE(log().find("[ERROR] database: " + first), std::string::npos);

  pos::AppState app;
  app.register_db(state);
  EXPECT_EQ(pos::lane_status(pos::json::object(), app)["dbError"], first);
}

TEST_F(DamagedDb, ACheckOutOfTimeGivesNoVerdict) {
  write_lane_with_rows();
  auto state = open_state();
  ASSERT_TRUE(state->conn);
  const auto stopped = pos::db::check_database(*state->conn, std::chrono::milliseconds(0));
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.damage, std::nullopt);
  EXPECT_GT(stopped.pages_in_file, 300) << "the outbox's rows fill most of the file";
  EXPECT_LT(stopped.percent_checked(), 100);
  const auto full = pos::db::check_database(*state->conn, std::chrono::seconds(30));
  EXPECT_FALSE(full.stopped);
  EXPECT_EQ(full.damage, std::nullopt);
  EXPECT_EQ(full.percent_checked(), 100);
  EXPECT_EQ(query(*state, "SELECT COUNT(*) AS n FROM outbox"), R"([{"n":400}])") << "the connection serves on";
}

}  // namespace
