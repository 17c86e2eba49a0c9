// The lane's counters of change: every write to what the pages hold in memory moves its counter in
// the same transaction, a till settings save moves the till's, and whoever listens hears each move
// once, from the command that made it, whichever page or browser sent it.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "db/lane_changes.h"
#include "db_fixture.h"
#include "lib/dispatch.h"
#include "lib/lane_config.h"

namespace {

// A 64-character badge key, written into the lane config in the host test.
const std::string kLaneChangeKey(64, 'c');

// Opens a fresh state database and adds one store, category, product with its code and price, role
// and employee, so the writes below have rows to change.
class LaneChanges : public dbtest::LaneFolder {
 protected:
  void SetUp() override {
    LaneFolder::SetUp();
    db = open_state();
    ASSERT_TRUE(db->conn);
    for (const char* sql : {
             "INSERT INTO store (id, code, name, timezone, currency, version) VALUES ('s1', 'S1', 'Shop', 'Africa/Accra', 'GHS', 1)",
             "INSERT INTO department (id, code, name, version) VALUES ('d1', 'D1', 'Food', 1)",
             "INSERT INTO product (id, sku, name, receipt_name, department_id, tax_class_id, sell_unit, version) "
             "VALUES ('p1', 'P1', 'Rice', 'Rice', 'd1', 'tc-std', 'each', 1)",
             "INSERT INTO product_code (code, product_id, kind, version) VALUES ('6031', 'p1', 'internal', 1)",
             "INSERT INTO price (id, product_id, unit_price, effective_from, version) VALUES ('pr1', 'p1', 500, 0, 1)",
             "INSERT INTO role (id, code, name, version) VALUES ('r1', 'cashier', 'Cashier', 1)",
             "INSERT INTO employee (id, code, display_name, role_id, version) VALUES ('e1', '101', 'Sefi', 'r1', 1)",
         })
      dbtest::query(*db, sql);
  }

  // The counters as the pages read them.
  pos::json counters() {
    pos::json out = pos::json::object();
    // Each row of lane_change gives one topic and its count n.
    for (const auto& row : pos::json::parse(dbtest::query(*db, "SELECT topic, n FROM lane_change"))) out[row["topic"]] = row["n"];
    return out;
  }

  // Shared, so the host test can register this same state with the host.
  std::shared_ptr<pos::db::DbState> db;
};

struct WriteCase {
  const char* name;
  std::vector<const char*> statements;
  const char* moved;  // the counter the write moves; "" for none
};

class LaneChangesOfAWrite : public LaneChanges, public testing::WithParamInterface<WriteCase> {};

TEST_P(LaneChangesOfAWrite, MovesTheCounterOfWhatItChangesAndNoOther) {
  const auto before = counters();
  pos::json statements = pos::json::array();
  // Each statement carries an empty params array and the statements go in one batch, as a page
  // sends them.
  for (const char* sql : GetParam().statements) statements.push_back({{"sql", sql}, {"params", pos::json::array()}});
  pos::db::db_batch({{"statements", statements}}, *db);
  const auto after = counters();
  // For each of the four topics, a counter must grow only if it is the one the case names, and
  // with "" none of them may grow.
  for (const char* topic : {"catalogue", "store", "staff", "till"}) {
    const bool moved = GetParam().moved == std::string(topic);
    EXPECT_EQ(after[topic].get<int64_t>() > before[topic].get<int64_t>(), moved) << topic;
  }
}

// Category, price, code, product and promotion writes move catalogue; a change to the store's row
// moves store; employee and lockout writes move staff. Stock and the saved cart move nothing.
INSTANTIATE_TEST_SUITE_P(
    Writes, LaneChangesOfAWrite,
    testing::Values(
        WriteCase{"a_new_category", {"INSERT INTO department (id, code, name, version) VALUES ('d2', 'D2', 'Drinks', 1)"}, "catalogue"},
        WriteCase{"a_price", {"UPDATE price SET unit_price = 610 WHERE id = 'pr1'"}, "catalogue"},
        WriteCase{"a_code_removed", {"DELETE FROM product_code WHERE code = '6031'"}, "catalogue"},
        WriteCase{"a_product_renamed", {"UPDATE product SET name = 'Jasmine Rice' WHERE id = 'p1'"}, "catalogue"},
        WriteCase{"a_promotion",
                  {"INSERT INTO promotion (id, code, name, kind, rule_json, starts_at, version) "
                   "VALUES ('pm1', 'PM1', 'Two for one', 'bogo', '{}', 0, 1)"},
                  "catalogue"},
        WriteCase{"the_stores_phone", {"UPDATE store SET phone = '+233 30 555 0101' WHERE id = 's1'"}, "store"},
        WriteCase{"an_employee_renamed", {"UPDATE employee SET display_name = 'Sefi A.' WHERE id = 'e1'"}, "staff"},
        WriteCase{"a_lockout", {"INSERT INTO auth_failure (employee_id, failures, updated_at) VALUES ('e1', 5, 1)"}, "staff"},
        // What a sale writes beside its own records: the stock and the sale in progress.
        WriteCase{"stock_and_the_sale_in_progress",
                  {"INSERT INTO stock_level (product_id, on_hand_milli, version) VALUES ('p1', 4000, 1)",
                   "INSERT INTO cart_checkpoint (terminal_id, cart_id, payload_json, saved_at) VALUES ('t1', 'c1', '{}', 1)"},
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LaneChanges, AreToldOnceAfterTheWriteThatMovedThemAndNotAfterAReadOrAnotherWrite) {
  // Drains any move left by the seeding in SetUp, so the checks below start with nothing to tell.
  pos::db::moved_lane_changes(*db);
  EXPECT_EQ(pos::db::moved_lane_changes(*db), std::nullopt);
  dbtest::query(*db, "UPDATE price SET unit_price = 610 WHERE id = 'pr1'");
  // After the price write, the moved counters come as json text equal to what the table holds.
  const auto told = pos::db::moved_lane_changes(*db);
  ASSERT_TRUE(told);
  EXPECT_EQ(pos::json::parse(*told), counters());
  EXPECT_EQ(pos::db::moved_lane_changes(*db), std::nullopt);
  dbtest::query(*db, "SELECT * FROM product");
  dbtest::query(*db, "INSERT INTO cart_checkpoint (terminal_id, cart_id, payload_json, saved_at) VALUES ('t1', 'c1', '{}', 1)");
  // Neither a read nor a write to a table with no counter leaves anything to tell.
  EXPECT_EQ(pos::db::moved_lane_changes(*db), std::nullopt);
}

// Through the front doors' entry, as a page's write arrives and as a page asks, and through a till settings save.
TEST_F(LaneChanges, EveryListenerHearsAPagesWriteAndATillSettingsSaveThatChangesTheModeOrTheIntegrations) {
  // The host gets the test's database and a startup state pointing at the same data folder.
  pos::Host host;
  host.state.register_db(db);
  auto startup = std::make_shared<pos::StartupState>();
  startup->data_dir = data;
  host.state.register_startup(startup);
  // The lane config starts in demo mode with the card feature on, the same values the second save
  // repeats.
  dbtest::write_file(data / "lane.config.json", R"({"badgeKey":")" + kLaneChangeKey + R"(","mode":"demo","features":{"card":true}})");
  std::vector<pos::json> heard;
  std::mutex lock;
  // heard is changed and copied only under lock, so the test's reads never race a listener call.
  host.state.lane_changes.listen([&](const std::string& counters) {
    std::lock_guard g(lock);
    heard.push_back(pos::json::parse(counters));
  });
  const auto heard_now = [&] {
    std::lock_guard g(lock);
    return heard;
  };

  const auto call = [&](const char* name, pos::json args) {
    // Each call waits on its promise, so a command has finished before the next line checks what
    // was heard.
    std::promise<pos::CommandResult> done;
    pos::invoke_command(host, name, std::move(args), {}, [&](pos::CommandResult r) { done.set_value(std::move(r)); });
    return done.get_future().get();
  };
  const auto asked = [&] { return pos::json::parse(*call("lane_changes", pos::json::object()).text); };
  EXPECT_EQ(asked(), counters());
  // One page write to the store moves one counter, and listeners hear it exactly once.
  ASSERT_TRUE(call("db_batch", {{"statements", {{{"sql", "UPDATE store SET phone = '+233 30 555 0101'"}, {"params", pos::json::array()}}}}}).ok);
  ASSERT_EQ(heard_now().size(), 1u);
  EXPECT_EQ(heard_now().back(), counters());
  EXPECT_EQ(asked(), counters()) << "a page that asks once the save is answered gets its counters";

  // A lane id alone, and then the mode and features already in place, change no till setting, so
  // no counter moves.
  pos::lane_config_save({{"config", {{"laneId", "0123456789abcdef"}}}}, host.state);
  pos::lane_config_save({{"config", {{"mode", "demo"}, {"features", {{"card", true}}}}}}, host.state);
  EXPECT_EQ(heard_now().size(), 1u) << "neither save changed the till settings";
  // Changing both mode and features moves the till counter, to 1 here, and listeners hear it once
  // more.
  pos::lane_config_save({{"config", {{"mode", "training"}, {"features", {{"card", false}}}}}}, host.state);
  ASSERT_EQ(heard_now().size(), 2u);
  EXPECT_EQ(heard_now().back()["till"], 1);
  EXPECT_EQ(heard_now().back(), counters());
  EXPECT_EQ(asked(), counters());
}

}  // namespace
