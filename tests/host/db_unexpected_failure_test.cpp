// A database command that fails in a way nobody wrote an error text for (here: the memory runs out
// at any one of its allocations) fails alone: the connection is left in autocommit, nothing of a
// failed batch is kept, and the next command answers as if nothing had happened.
#include <gtest/gtest.h>

// The replacement below allocates with malloc and frees with free, which the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <cstdlib>
#include <new>

#include "db/statement_cache.h"
#include "db_fixture.h"

namespace {

// While positive, counts down the allocations of the thread that set it; the one that brings it to
// zero fails. Other threads and the rest of the tests allocate as usual.
thread_local long allocations_left = -1;

}  // namespace

void* operator new(std::size_t size) {
  if (allocations_left > 0 && --allocations_left == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using dbtest::query;
using pos::json;

// Runs `command` with its n-th allocation failing; false once the command made fewer than n, so
// that every allocation of it has been made to fail in turn.
template <typename Command>
bool fail_allocation(long n, Command&& command) {
  allocations_left = n;
  try {
    command();
  } catch (...) {
  }
  const bool reached = allocations_left == 0;
  allocations_left = -1;
  return reached;
}

class UnexpectedFailure : public dbtest::LaneWithTable {};

TEST_F(UnexpectedFailure, ABatchFailingAtAnyAllocationKeepsNothingAndTheNextCommandRuns) {
  const json args = json::parse(R"js({"statements": [["INSERT INTO t VALUES (?)", [1]],
                                                      {"sql": "INSERT INTO t VALUES (?)", "params": [{"b": [2], "a": 1}]}]})js");
  long n = 1;
  for (; fail_allocation(n, [&] { pos::db::db_batch(args, *db); }); ++n) {
    ASSERT_FALSE(pos::db::in_transaction(*db->conn)) << "allocation " << n << " left the transaction open";
    const auto rows = query(*db, "SELECT COUNT(*) AS n FROM t");
    ASSERT_TRUE(rows == R"([{"n":0}])" || rows == R"([{"n":2}])") << "allocation " << n << ": " << rows;
    dbtest::host_exec(*db, "DELETE FROM t");
    ASSERT_EQ(dbtest::batch_error(*db, json::array({json::array({"INSERT INTO t VALUES (3)", json::array()})})),
              "(no error)")
        << "after allocation " << n;
    dbtest::host_exec(*db, "DELETE FROM t");
  }
  EXPECT_GT(n, 5) << "the batch allocated nothing that could fail";
  EXPECT_EQ(query(*db, "SELECT v FROM t ORDER BY rowid"), R"js([{"v":1},{"v":"{\"a\":1,\"b\":[2]}"}])js");
}

// Each round is a text the cache has not seen, so the failure can fall in its compiling and in the
// building of its row keys as well as in the answer.
TEST_F(UnexpectedFailure, AQueryFailingAtAnyAllocationLeavesItsStatementReusable) {
  query(*db, "INSERT INTO t VALUES (1), (2)");
  long n = 1;
  for (; fail_allocation(n, [&] { query(*db, "SELECT v, v * 10 AS w FROM t ORDER BY v"); }); ++n) {
    ASSERT_EQ(query(*db, "SELECT v, v * 10 AS w FROM t ORDER BY v"), R"js([{"v":1,"w":10},{"v":2,"w":20}])js")
        << "after allocation " << n;
    db->conn->cache().clear();
  }
  EXPECT_GT(n, 5) << "the query allocated nothing that could fail";
}

}  // namespace
