#pragma once
// Databases of earlier schema versions, written as earlier releases left them.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/migrations.h"
#include "db/schema_scripts.h"

namespace dbtest {

inline pos::db::ConnectionPtr plain_connection(const std::filesystem::path& file) {
  auto opened = pos::db::open_connection(file);
  if (auto* err = std::get_if<std::string>(&opened)) {
    ADD_FAILURE() << *err;
    return nullptr;
  }
  return std::move(std::get<pos::db::ConnectionPtr>(opened));
}

inline void create_version_1(pos::db::Connection& conn) {
  ASSERT_EQ(pos::db::run_script(conn, pos::db::scripts::sql_base_schema()), std::nullopt);
  ASSERT_EQ(pos::db::run_script(conn, pos::db::scripts::sql_tax_seed_gh()), std::nullopt);
  ASSERT_EQ(pos::db::exec(conn, "PRAGMA user_version = 1"), std::nullopt);
}

inline void create_version_2(pos::db::Connection& conn) {
  create_version_1(conn);
  ASSERT_EQ(pos::db::run_script(conn, pos::db::migrations()[0].sql), std::nullopt);
  ASSERT_EQ(pos::db::exec(conn, "PRAGMA user_version = 2"), std::nullopt);
}

inline void create_version_3(pos::db::Connection& conn) {
  create_version_2(conn);
  ASSERT_EQ(pos::db::run_script(conn, pos::db::migrations()[1].sql), std::nullopt);
  ASSERT_EQ(pos::db::exec(conn, "PRAGMA user_version = 3"), std::nullopt);
}

/** The schema as the release before refund requests had their own table left it. */
inline void create_version_6(pos::db::Connection& conn) {
  create_version_3(conn);
  for (size_t i = 2; i < 5; ++i) ASSERT_EQ(pos::db::run_script(conn, pos::db::migrations()[i].sql), std::nullopt);
  ASSERT_EQ(pos::db::exec(conn, "PRAGMA user_version = 6"), std::nullopt);
}

}  // namespace dbtest
