#pragma once
// A private data folder, configuration folder and log per test, with the key variables cleared.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "db/connection.h"
#include "db/lane_db.h"
#include "db/sql_commands.h"
#include "base/log.h"
#include "saved_env.h"

namespace dbtest {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

class LaneFolder : public testing::Test {
 public:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/lanedb-XXXXXX";
    // Thrown, not asserted: the derived fixtures' SetUp must not go on without a folder.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    root = pattern;
    data = root / "data";
    std::filesystem::create_directories(data);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    unsetenv("POS_DB_KEY");
    unsetenv("POS_DB_KEY_ENTROPY");
    pos::init_log_file(root);
  }
  void TearDown() override {
    if (!root.empty()) std::filesystem::remove_all(root);
  }

  std::string log() const { return read_file(root / "logs" / "varnetica-pos.log"); }

  // Opens lane.db as the host does; the test fails when the open does.
  std::unique_ptr<pos::db::DbState> open_state() {
    auto state = std::make_unique<pos::db::DbState>();
    auto opened = pos::db::open_lane_database(data);
    if (auto* err = std::get_if<std::string>(&opened))
      ADD_FAILURE() << *err;
    else
      state->conn = std::move(std::get<pos::db::ConnectionPtr>(opened));
    return state;
  }

  std::string open_error() {
    auto opened = pos::db::open_lane_database(data);
    if (auto* err = std::get_if<std::string>(&opened)) return *err;
    return "";
  }

  SavedEnv config_home{"XDG_CONFIG_HOME"}, key{"POS_DB_KEY"}, key_entropy{"POS_DB_KEY_ENTROPY"};
  std::filesystem::path root, data;
};

// db_query's rows as compact JSON text.
inline std::string query(pos::db::DbState& db, const std::string& sql, const pos::json& params = pos::json::array()) {
  return pos::db::run_query(db, sql, params);
}

// A statement the host runs for itself, outside the pages' rules (they refuse schema changes).
inline void host_exec(pos::db::DbState& db, const char* sql) { ASSERT_EQ(pos::db::exec(*db.conn, sql), std::nullopt) << sql; }

// An opened lane with a table t (v) of its own for the tests to write in.
class LaneWithTable : public LaneFolder {
 protected:
  void SetUp() override {
    LaneFolder::SetUp();
    db = open_state();
    ASSERT_TRUE(db->conn);
    host_exec(*db, "CREATE TABLE t (v)");
  }
  std::unique_ptr<pos::db::DbState> db;
};

// A setting as the host reads it for itself: the pages may not run PRAGMA.
inline std::string pragma(pos::db::DbState& db, const char* sql) {
  auto value = pos::db::query_text(*db.conn, sql);
  if (auto* err = std::get_if<std::string>(&value)) return "error: " + *err;
  return std::get<pos::db::Text>(value).value;
}

inline std::string query_error(pos::db::DbState& db, const std::string& sql,
                               const pos::json& params = pos::json::array()) {
  try {
    pos::db::run_query(db, sql, params);
  } catch (const pos::CommandError& e) {
    return e.what();
  }
  return "(no error)";
}

inline std::string batch_error(pos::db::DbState& db, const pos::json& statements) {
  try {
    pos::db::db_batch({{"statements", statements}}, db);
  } catch (const pos::CommandError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace dbtest
