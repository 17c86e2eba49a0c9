/*
 * Drives pos::db::migrate_schema over empty databases or ones built at an earlier schema version,
 * and checks each result through query, whose JSON text lists every row's keys in sorted order. A
 * typical test builds an old schema with a dbtest::create_version_N helper or a prefix of
 * migrations(), and writes rows the old schema accepted. It then migrates and compares
 * user_version, the log, the rows kept, and the trigger messages query_error returns for writes
 * the new schema refuses. migrate_schema returns std::nullopt on success and an error text
 * otherwise, and the failing tests show user_version left at the last version reached. Every test
 * works on lane.db inside the folder LaneFolder prepares.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "db_fixture.h"
#include "schema_helpers.h"

namespace {

using dbtest::query;
using pos::db::migrate_schema;

// Opens the file with plain_connection rather than open_state, so the database starts with no
// schema objects and each test chooses the version it starts from.
class Migrations : public dbtest::LaneFolder {
 public:
  void SetUp() override {
    LaneFolder::SetUp();
    state.conn = dbtest::plain_connection(data / "lane.db");
    ASSERT_EQ(pos::db::exec(conn(), "PRAGMA foreign_keys = ON"), std::nullopt);
  }
  pos::db::Connection& conn() { return *state.conn; }
  std::string q(const std::string& sql) { return query(state, sql); }
  std::string version() { return q("PRAGMA user_version"); }
  // migrate_schema logs a "database schema A -> B" line when it moves the version, so the tests
  // that expect no change or a failure use this to show nothing was reported.
  bool logged_schema_line() { return log().find("database schema") != std::string::npos; }

  // Rows followed through the migration: the two roles receive permissions, and outbox seq values
  // 5 and 9 leave a gap, so the next automatic seq shows it continues from the largest kept value,
  // 9 + 1 = 10.
  void add_roles_and_outbox() {
    q("INSERT INTO role (id, code, name, version) VALUES ('r-cashier', 'cashier', 'Cashier', 1), "
      "('r-supervisor', 'supervisor', 'Supervisor', 1)");
    q("INSERT INTO outbox (seq, stream, entity_id, payload_json, hlc, created_at) VALUES "
      "(5, 'sale', 's1', '{\"a\":1}', 'h1', 10), (9, 'audit', 'a1', '{}', 'h2', 11)");
  }

  // Only its connection is set here; query and query_error take the whole state.
  pos::db::DbState state;
};

TEST_F(Migrations, NewDatabaseGetsEverySchemaObjectAndTheTaxSeed) {
  ASSERT_EQ(migrate_schema(conn()), std::nullopt);
  EXPECT_EQ(version(), R"([{"user_version":15}])");
  // A new database gets three tax classes and four rates but no role, unlike the upgraded
  // version-one database below, which gains r-admin.
  EXPECT_EQ(q("SELECT (SELECT COUNT(*) FROM tax_class) AS classes, (SELECT COUNT(*) FROM tax_rate) AS rates, "
              "(SELECT COUNT(*) FROM role) AS roles"),
            R"([{"classes":3,"rates":4,"roles":0}])");
  EXPECT_EQ(q("SELECT group_concat(name, ' ') AS names FROM (SELECT name FROM pragma_table_list "
              "WHERE schema = 'main' AND type = 'table' AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'product_fts_%' AND name NOT LIKE 'sale_receipt_fts_%' "
              "AND wr = 1 ORDER BY name)"),
            R"([{"names":"auth_failure cart_checkpoint external_payment_ref final_row_conflict lane_change local_sequence )"
            R"(payment_journal pending_confirmation product_code promotion_target role_permission sale_sealed sale_tax )"
            R"(shift_report stock_level suspended_cart sync_cursor"}])");
  EXPECT_EQ(q("SELECT group_concat(name, ' ') AS names FROM (SELECT name FROM pragma_table_list "
              "WHERE schema = 'main' AND type = 'table' AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'product_fts_%' AND name NOT LIKE 'sale_receipt_fts_%' "
              "AND wr = 0 ORDER BY name)"),
            R"([{"names":"audit_log cash_movement department employee fiscal_record lane_origin loyalty_member outbox payment )"
            R"(payment_event price product promotion refund_conflict refund_request role sale sale_line sale_line_discount )"
            R"(stock_movement store tax_class tax_rate terminal till_session variable_measure_rule"}])");
  // Both search indexes exist as virtual tables, which the name filters above keep out of the two
  // lists.
  EXPECT_EQ(q("SELECT group_concat(type, ' ') AS types FROM pragma_table_list WHERE name IN ('product_fts', 'sale_receipt_fts')"),
            R"([{"types":"virtual virtual"}])");
  // The trigger count is exact, so adding or losing any trigger in the schema changes this
  // expectation.
  EXPECT_EQ(q("SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'trigger'"), R"([{"n":132}])");
  EXPECT_EQ(q("SELECT name FROM sqlite_master WHERE type = 'view'"), R"([{"name":"v_stock_effective"}])");
  // A new database moves from version 0 straight to 15 in one logged step.
  EXPECT_NE(log().find("[INFO] database schema 0 -> 15"), std::string::npos);
}

TEST_F(Migrations, VersionOneGainsRolesPermissionsAndKeepsOutboxRows) {
  dbtest::create_version_1(conn());
  add_roles_and_outbox();
  // A till session, a sale and a captured payment written under version one, to see which columns
  // the migration adds to them and with which values.
  q("INSERT INTO till_session (id, store_id, terminal_id, employee_id, business_date, status, opening_float, opened_at, "
    "hlc) VALUES ('ts', 'st', 't', 'e', '2026-01-01', 'open', 0, 1, 'h')");
  q("INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, business_date, status, started_at, hlc) "
    "VALUES ('s1', 'st', 't', 'ts', 'e', '2026-01-01', 'open', 1, 'h')");
  q("INSERT INTO payment (id, sale_id, seq, tender, status, requested_amount, idempotency_key, created_at, "
    "updated_at) VALUES ('p1', 's1', 1, 'card', 'captured', 5, 'k1', 1, 1)");
  // Before migrating, version one's CHECK on outbox.stream refuses streams it does not list; the
  // expected text is the constraint as written in the schema, line break and indentation included.
  EXPECT_EQ(dbtest::query_error(state, "INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) "
                                       "VALUES ('refund', 'x', '{}', 'h', 1)"),
            "CHECK constraint failed: stream IN ('sale', 'till_session', 'cash_movement', 'stock', 'audit', 'payment',\n"
            "                                               'fiscal', 'shift_report')");
  ASSERT_EQ(migrate_schema(conn()), std::nullopt);

  EXPECT_EQ(version(), R"([{"user_version":15}])");
  // The outbox rows keep their seq values, and the next insert, of a stream version one refused,
  // gets seq 10: one past the largest kept value, not one past the row count.
  EXPECT_EQ(q("SELECT seq, stream, entity_id, payload_json FROM outbox ORDER BY seq"),
            R"([{"entity_id":"s1","payload_json":"{\"a\":1}","seq":5,"stream":"sale"},)"
            R"({"entity_id":"a1","payload_json":"{}","seq":9,"stream":"audit"}])");
  EXPECT_EQ(q("INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) "
              "VALUES ('master', 'product:p1', '{}', 'h', 1) RETURNING seq"),
            R"([{"seq":10}])");
  // The migration adds an admin role that version one's data did not hold.
  EXPECT_EQ(q("SELECT id, code, name, version FROM role WHERE id = 'r-admin'"),
            R"([{"code":"admin","id":"r-admin","name":"Admin","version":1}])");
  // After migrating, r-admin has 14 permissions, r-cashier 1 and r-supervisor 4.
  EXPECT_EQ(q("SELECT role_id, COUNT(*) AS n FROM role_permission GROUP BY role_id ORDER BY role_id"),
            R"([{"n":14,"role_id":"r-admin"},{"n":1,"role_id":"r-cashier"},{"n":4,"role_id":"r-supervisor"}])");
  // With no permission stored before, the cashier's permission gets a limit of 50000;
  // ExistingPermissionKeepsItsLimit shows that a limit already stored is kept instead.
  EXPECT_EQ(q("SELECT limit_amount FROM role_permission WHERE role_id = 'r-cashier'"), R"([{"limit_amount":50000}])");
  // Columns added by later versions fill old rows with fixed values: adjustment_total 0,
  // entry_mode 'integrated' and verified_by null.
  EXPECT_EQ(q("SELECT adjustment_total FROM sale"), R"([{"adjustment_total":0}])");
  EXPECT_EQ(q("SELECT entry_mode, verified_by FROM payment"), R"([{"entry_mode":"integrated","verified_by":null}])");
  EXPECT_NE(log().find("[INFO] database schema 1 -> 15"), std::string::npos);
}

// The history written before the indexes existed is found through them afterwards, and the
// reads that grow with every sale search an index instead of scanning.
TEST_F(Migrations, SaleHistoryOfAnEarlierVersionIsIndexed) {
  dbtest::create_version_3(conn());
  q("INSERT INTO till_session (id, store_id, terminal_id, employee_id, business_date, status, opening_float, opened_at, "
    "hlc) VALUES ('ts', 'st', 't', 'e', '2026-01-01', 'open', 0, 1, 'h')");
  q("INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, receipt_no, business_date, status, "
    "started_at, hlc) VALUES ('s1', 'st', 't', 'ts', 'e', 'L01-20260101-000123', '2026-01-01', 'completed', 1, 'h'), "
    "('s2', 'st', 't', 'ts', 'e', 'L01-20260101-000124', '2026-01-01', 'completed', 1, 'h')");
  // A stamped fiscal record written before the table gained a row id; its JSON text is kept in
  // fiscal so the rebuilt table can be compared column for column.
  q("INSERT INTO fiscal_record (device_id, counter, sale_id, kind, status, receipt_json, sdc_id, attempts, issued_at) "
    "VALUES ('dev', 7, 's1', 'sale', 'stamped', '{\"counter\":7}', 'SDC-7', 1, 5)");
  const std::string fiscal = q("SELECT * FROM fiscal_record");
  ASSERT_EQ(migrate_schema(conn()), std::nullopt);
  EXPECT_NE(log().find("[INFO] database schema 3 -> 15"), std::string::npos);
  // The fiscal records, now with a row id, keep their rows, keys and guards.
  EXPECT_EQ(q("SELECT * FROM fiscal_record"), fiscal);
  // The rebuilt table still refuses any change to a stamped record, and a second record with the
  // same device and counter.
  EXPECT_EQ(dbtest::query_error(state, "UPDATE fiscal_record SET attempts = 2"), "stamped fiscal record is immutable");
  EXPECT_EQ(dbtest::query_error(state, "INSERT INTO fiscal_record (device_id, counter, sale_id, kind, status, receipt_json, "
                                       "issued_at) VALUES ('dev', 7, 's2', 'sale', 'pending', '{}', 6)"),
            "UNIQUE constraint failed: fiscal_record.device_id, fiscal_record.counter");
  // s3 is written after migrating, so the receipt search below must find rows both from before the
  // upgrade and from after it.
  q("INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, receipt_no, business_date, status, "
    "started_at, hlc) VALUES ('s3', 'st', 't', 'ts', 'e', 'L01-20260102-001123', '2026-01-02', 'completed', 1, 'h')");
  // sale.rowid ties each sale to its entry in sale_receipt_fts, and the match finds s1, written
  // before the upgrade, and s3, written after, but not s2.
  EXPECT_EQ(q("SELECT s.id FROM sale s WHERE s.rowid IN (SELECT rowid FROM sale_receipt_fts WHERE sale_receipt_fts "
              "MATCH '\"123\"') ORDER BY s.id"),
            R"([{"id":"s1"},{"id":"s3"}])");

  // plan returns the EXPLAIN QUERY PLAN rows as JSON text, so each check looks for the index name
  // as a substring; a plain scan of the table would not name the index.
  const auto plan = [&](const std::string& sql) { return q("EXPLAIN QUERY PLAN " + sql); };
  EXPECT_NE(plan("SELECT SUM(qty_delta_milli) FROM stock_movement WHERE product_id = 'p'")
                .find("USING COVERING INDEX ix_stock_mv_product"),
            std::string::npos);
  EXPECT_NE(plan("UPDATE payment_journal SET status = 'settled' WHERE sale_id = 's1'").find("ix_payment_journal_sale"),
            std::string::npos);
  EXPECT_NE(plan("SELECT COUNT(*) FROM audit_log WHERE action = 'age.refused' AND at >= 1 AND at <= 2").find("ix_audit_action"),
            std::string::npos);
  // The pending-payments list reads its open rows and its recently resolved rows from indexes.
  const auto pending = plan(
      "SELECT sale_id FROM pending_confirmation WHERE status IN ('pending','attention','failed') "
      "UNION SELECT sale_id FROM pending_confirmation WHERE resolved_at >= 1");
  // Both halves of the UNION must read covering indexes, so neither the open statuses nor
  // resolved_at is found by scanning pending_confirmation; the plan text is printed when a check
  // fails.
  EXPECT_NE(pending.find("USING COVERING INDEX ix_pending_due"), std::string::npos) << pending;
  EXPECT_NE(pending.find("USING COVERING INDEX ix_pending_resolved"), std::string::npos) << pending;
  // A sale's lines and payments are still found by sale through their unique keys.
  for (const std::string table : {"sale_line", "payment"}) {
    const auto found = plan("SELECT * FROM " + table + " WHERE sale_id = 's1'");
    EXPECT_NE(found.find("SEARCH " + table + " USING INDEX sqlite_autoindex_" + table + "_"), std::string::npos) << found;
    EXPECT_NE(found.find("(sale_id=?)"), std::string::npos) << found;
  }
  // These four index names must be absent after the upgrade.
  EXPECT_EQ(q("SELECT name FROM sqlite_master WHERE name IN ('ix_sale_line_sale', 'ix_payment_sale', "
              "'ix_stock_mv_unsynced', 'ix_sale_line_product')"),
            "[]");
}

// Electronic refunds that an earlier release recorded only in the audit log: the one with no answer
// and the one paid back without a return stay unsettled, and hold the sale against other refunds.
TEST_F(Migrations, ElectronicRefundsOfTheAuditLogBecomeRequests) {
  // Version six recorded electronic refunds only as audit_log rows, which the migration must turn
  // into refund_request rows.
  dbtest::create_version_6(conn());
  q("INSERT INTO till_session (id, store_id, terminal_id, employee_id, business_date, status, opening_float, opened_at, "
    "hlc) VALUES ('ts', 'st', 't', 'e', '2026-01-01', 'open', 0, 1, 'h')");
  q("INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, receipt_no, business_date, status, "
    "started_at, hlc) VALUES ('s1', 'st', 't', 'ts', 'e', 'R1', '2026-01-01', 'completed', 1, 'h')");
  q("INSERT INTO payment (id, sale_id, seq, tender, status, requested_amount, approved_amount, idempotency_key, "
    "created_at, updated_at) VALUES ('p1', 's1', 1, 'card', 'captured', 900, 900, 'k', 1, 1)");
  // audit writes one audit_log row, taking its seq, its id suffix and its time all from seq; the
  // hash columns get fixed values.
  const auto audit = [&](int seq, const char* action, const char* refund, const std::string& detail) {
    q(fmt::format("INSERT INTO audit_log (seq, id, terminal_id, at, hlc, action, entity_id, detail_json, prev_hash, hash) "
                  "VALUES ({0}, 'a{0}', 't', {0}, 'h', '{1}', '{2}', '{3}', 'x', 'y')",
                  seq, action, refund, detail));
  };
  // The doubled braces are fmt's escape for literal braces, and {0} puts the key into both the
  // idempotency key and the payment id.
  const auto asked = [](const char* key) {
    return fmt::format(R"({{"amount":500,"idempotencyKey":"{0}","originalPaymentId":"p1","originalSaleId":"s1","paymentId":"pay-{0}","tender":"card"}})", key);
  };
  // Three refunds of 500 each against the same 900 payment: r1 only requested, r2 requested and
  // then sent with a provider reference, r3 requested and then failed.
  audit(1, "refund.electronic_requested", "r1", asked("k1"));
  audit(2, "refund.electronic_requested", "r2", asked("k2"));
  audit(3, "refund.electronic_sent", "r2", R"({"originalPaymentId":"p1","providerRef":"RF0002","tender":"card"})");
  audit(4, "refund.electronic_requested", "r3", asked("k3"));
  audit(5, "refund.electronic_failed", "r3", R"({"tender":"card"})");
  ASSERT_EQ(migrate_schema(conn()), std::nullopt);
  // Each audit history becomes one request: no answer stays asked, sent becomes refunded with its
  // providerRef, and failed becomes failed.
  EXPECT_EQ(q("SELECT refund_id, outcome, provider_ref, amount FROM refund_request ORDER BY refund_id"),
            R"([{"amount":500,"outcome":"asked","provider_ref":null,"refund_id":"r1"},)"
            R"({"amount":500,"outcome":"refunded","provider_ref":"RF0002","refund_id":"r2"},)"
            R"({"amount":500,"outcome":"failed","provider_ref":null,"refund_id":"r3"}])");
  // r1 is still asked, so both a further request on s1 and a return of s1 are refused by the same
  // guard.
  EXPECT_EQ(dbtest::query_error(state, "INSERT INTO refund_request (id, refund_id, original_sale_id, tender, amount, "
                                       "idempotency_key, requested_at) VALUES ('q', 'r4', 's1', 'card', 1, 'k4', 9)"),
            "another electronic refund of this sale is not settled");
  EXPECT_EQ(dbtest::query_error(state, "INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, "
                                       "business_date, kind, status, original_sale_id, started_at, hlc) VALUES ('r4', "
                                       "'st', 't', 'ts', 'e', '2026-01-01', 'return', 'completed', 's1', 1, 'h')"),
            "another electronic refund of this sale is not settled");
  // Settled, each stays as it was settled.
  q("UPDATE refund_request SET outcome = 'not_refunded' WHERE refund_id = 'r1'");
  // Once r1 is settled as not_refunded, setting its outcome again is refused even though only the
  // outcome changes.
  EXPECT_EQ(dbtest::query_error(state, "UPDATE refund_request SET outcome = 'refunded' WHERE refund_id = 'r1'"),
            "a refund request changes only its outcome, once");
}

// What a request asked is what its settlement matches on: a settling update changes only the
// outcome, the provider's reference and who settled it when.
TEST_F(Migrations, SettlingARefundRequestKeepsWhatWasAsked) {
  // Built at the current version from an empty database, so only the refund rules are in play.
  ASSERT_EQ(migrate_schema(conn()), std::nullopt);
  q("INSERT INTO till_session (id, store_id, terminal_id, employee_id, business_date, status, opening_float, opened_at, "
    "hlc) VALUES ('ts', 'st', 't', 'e', '2026-01-01', 'open', 0, 1, 'h')");
  q("INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, receipt_no, business_date, status, "
    "started_at, hlc) VALUES ('s1', 'st', 't', 'ts', 'e', 'R1', '2026-01-01', 'completed', 1, 'h')");
  q("INSERT INTO refund_request (id, refund_id, original_sale_id, tender, provider, amount, idempotency_key, employee_id, "
    "approver_id, requested_at, request_json) VALUES ('q1', 'r1', 's1', 'card', 'demo', 500, 'k1', 'e', 'sup', 5, '{}')");
  // Each change rides along with a valid outcome change, so the refusal comes from changing that
  // column and not from the outcome; the streamed change names the failing case.
  for (const char* change : {"tender = 'cash'", "approver_id = 'other'", "requested_at = 6", "employee_id = NULL",
                             "provider = 'other'", "amount = 400", "request_json = NULL", "idempotency_key = 'k2'"}) {
    EXPECT_EQ(dbtest::query_error(state, fmt::format("UPDATE refund_request SET outcome = 'refunded', {} WHERE id = 'q1'", change)),
              "a refund request changes only its outcome, once")
        << change;
  }
  // outcome, provider_ref, settled_by and settled_at may change in a settling update, and the
  // columns read back show the rest as first written.
  q("UPDATE refund_request SET outcome = 'refunded', provider_ref = 'RF1', settled_by = 'sup', settled_at = 7 WHERE id = 'q1'");
  EXPECT_EQ(q("SELECT outcome, provider_ref, tender, approver_id, requested_at FROM refund_request"),
            R"([{"approver_id":"sup","outcome":"refunded","provider_ref":"RF1","requested_at":5,"tender":"card"}])");
}

// A terminal's answer that it paid back, arriving after its request was settled as not paid back:
// recorded only against such a request, it holds every claim and return of the sale until it is
// settled once, and only while it is open may the request become paid back.
TEST_F(Migrations, ALateRefundAnswerHoldsTheSaleUntilSettled) {
  ASSERT_EQ(migrate_schema(conn()), std::nullopt);
  q("INSERT INTO till_session (id, store_id, terminal_id, employee_id, business_date, status, opening_float, opened_at, "
    "hlc) VALUES ('ts', 'st', 't', 'e', '2026-01-01', 'open', 0, 1, 'h')");
  q("INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, receipt_no, business_date, status, "
    "started_at, hlc) VALUES ('s1', 'st', 't', 'ts', 'e', 'R1', '2026-01-01', 'completed', 1, 'h')");
  q("INSERT INTO refund_request (id, refund_id, original_sale_id, tender, amount, idempotency_key, requested_at) "
    "VALUES ('q1', 'r1', 's1', 'card', 500, 'k1', 5)");
  // conflict records a terminal's answer on q1 with provider reference RF1, stating the outcome
  // the request stood at as recorded_as.
  const auto conflict = [](const char* recorded_as) {
    return fmt::format("INSERT INTO refund_conflict (request_id, refund_id, original_sale_id, provider_ref, recorded_as, "
                       "answered_at) VALUES ('q1', 'r1', 's1', 'RF1', '{}', 9)",
                       recorded_as);
  };
  // The guard messages checked below, and the two writes a held sale must refuse: a second claim
  // on s1 and a return of s1.
  const std::string held = "a terminal's late answer on a refund of this sale waits for a supervisor";
  const std::string claim = "INSERT INTO refund_request (id, refund_id, original_sale_id, tender, amount, idempotency_key, "
                            "requested_at) VALUES ('q2', 'r2', 's1', 'card', 500, 'k2', 10)";
  const std::string return_row = "INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, business_date, "
                                 "kind, status, original_sale_id, started_at, hlc) VALUES ('r2', 'st', 't', 'ts', 'e', "
                                 "'2026-01-01', 'return', 'completed', 's1', 1, 'h')";
  const std::string not_recorded = "a conflict is recorded only against a settled request, as it stands";
  // While q1 is still asked, no conflict may be recorded against it.
  EXPECT_EQ(dbtest::query_error(state, conflict("asked")), not_recorded) << "a request still asked has no conflict";
  q("UPDATE refund_request SET outcome = 'not_refunded', settled_by = 'sup', settled_at = 8 WHERE id = 'q1'");
  // After q1 is settled as not_refunded, a conflict saying it stood as refunded does not match and
  // is refused. The outcome itself may not change while no conflict is open.
  EXPECT_EQ(dbtest::query_error(state, conflict("refunded")), not_recorded) << "recorded as it stands";
  EXPECT_EQ(dbtest::query_error(state, "UPDATE refund_request SET outcome = 'refunded' WHERE id = 'q1'"),
            "a refund request changes only its outcome, once");
  // Recorded as q1 stands, the conflict holds the sale: new claims on s1 and returns of s1 both
  // get the held message.
  q(conflict("not_refunded"));
  EXPECT_EQ(dbtest::query_error(state, claim), held);
  EXPECT_EQ(dbtest::query_error(state, return_row), held);
  // The conflict can't be deleted, can't change its provider reference, and can't be resolved
  // without resolved_by and resolved_at.
  EXPECT_EQ(dbtest::query_error(state, "DELETE FROM refund_conflict"), "refund conflicts are never deleted");
  EXPECT_EQ(dbtest::query_error(state, "UPDATE refund_conflict SET provider_ref = 'RF2', resolution = 'paid_back'"),
            "a refund conflict is settled once");
  EXPECT_EQ(dbtest::query_error(state, "UPDATE refund_conflict SET resolution = 'paid_back'"), "a refund conflict is settled once")
      << "settled by nobody, at no time";

  // Found paid back: the request becomes paid back, the conflict settled, and the sale refundable again.
  q("UPDATE refund_request SET outcome = 'refunded', settled_by = 'sup', settled_at = 11 WHERE id = 'q1'");
  // With the conflict still open, the request could change to refunded; the conflict is then
  // resolved as paid_back with who and when.
  q("UPDATE refund_conflict SET resolution = 'paid_back', resolved_by = 'sup', resolved_at = 11");
  // Once resolved, neither the conflict nor the request may change again.
  EXPECT_EQ(dbtest::query_error(state, "UPDATE refund_conflict SET resolution = 'not_paid_back'"),
            "a refund conflict is settled once");
  EXPECT_EQ(dbtest::query_error(state, "UPDATE refund_request SET outcome = 'not_refunded' WHERE id = 'q1'"),
            "a refund request changes only its outcome, once");
  EXPECT_EQ(q("SELECT q.outcome, c.resolution FROM refund_request q JOIN refund_conflict c ON c.request_id = q.id"),
            R"([{"outcome":"refunded","resolution":"paid_back"}])");
  // The return is still refused, but now by the refunded request whose return is not written
  // rather than by the conflict, as the changed message shows.
  EXPECT_EQ(dbtest::query_error(state, return_row), "another electronic refund of this sale is not settled")
      << "held now only by the paid-back request whose return is not written";
}

// A terminal's late decline of a request recorded as paid back, whose return is written: it holds
// the sale like a late payment back; found true, the request becomes not paid back and a return
// under the request's id takes the terminal's payment back off the record, once. A terminal found
// to have paid a refund a second time is paid out the same way, and only so.
TEST_F(Migrations, ALateAnswerSettledWritesOnlyTheMoneyThatMoved) {
  ASSERT_EQ(migrate_schema(conn()), std::nullopt);
  q("INSERT INTO till_session (id, store_id, terminal_id, employee_id, business_date, status, opening_float, opened_at, "
    "hlc) VALUES ('ts', 'st', 't', 'e', '2026-01-01', 'open', 0, 1, 'h')");
  // sale and payment take their last argument as SQL text, so callers pass NULL or a quoted
  // literal. payment writes a captured integrated card payment whose requested and approved
  // amounts are both amount.
  const auto sale = [](const char* id, const char* kind, const char* original) {
    return fmt::format("INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, business_date, kind, "
                       "status, original_sale_id, started_at, hlc) VALUES ('{}', 'st', 't', 'ts', 'e', '2026-01-01', "
                       "'{}', 'completed', {}, 1, 'h')",
                       id, kind, original);
  };
  const auto payment = [](const char* id, const char* sale_id, int amount, const char* ref) {
    return fmt::format("INSERT INTO payment (id, sale_id, seq, tender, status, requested_amount, approved_amount, "
                       "idempotency_key, processor_ref, entry_mode, created_at, updated_at) VALUES ('{0}', '{1}', 1, "
                       "'card', 'captured', {2}, {2}, 'k-{0}', {3}, 'integrated', 1, 1)",
                       id, sale_id, amount, ref);
  };
  q(sale("s1", "sale", "NULL"));
  q(payment("p1", "s1", 900, "'T1'"));
  // q1 was settled as refunded for 500 of p1's 900, and its return r1 carries a payment of -500
  // referring to p1.
  q("INSERT INTO refund_request (id, refund_id, original_sale_id, original_payment_id, tender, amount, idempotency_key, "
    "requested_at, outcome, settled_by, settled_at) VALUES ('q1', 'r1', 's1', 'p1', 'card', 500, 'k1', 5, 'refunded', 'sup', 8)");
  q(sale("r1", "return", "'s1'"));
  q(payment("rp1", "r1", -500, "'refund-of:p1'"));
  const std::string conflict = "INSERT INTO refund_conflict (request_id, refund_id, original_sale_id, recorded_as, answered_at) "
                               "VALUES ('q1', 'r1', 's1', 'refunded', 9)";
  const std::string refused = "a payment is paid back only as its terminal paid it back";
  // A return sale under q1's own id. With no conflict on q1, a payment of 500 referring to p1 on
  // it is refused.
  q(sale("q1", "return", "'s1'"));
  EXPECT_EQ(dbtest::query_error(state, payment("c0", "q1", 500, "'refund-of:p1'")), refused) << "no conflict on the request";

  // A late answer recorded against q1 as it stands, refunded; from now on a further return of s1
  // is held.
  q(conflict);
  EXPECT_EQ(dbtest::query_error(state, sale("r2", "return", "'s1'")), "a terminal's late answer on a refund of this sale waits for a supervisor");
  // Even restating the same outcome is refused; only the switch to not_refunded is accepted while
  // the conflict is open.
  EXPECT_EQ(dbtest::query_error(state, "UPDATE refund_request SET outcome = 'refunded' WHERE id = 'q1'"),
            "a refund request changes only its outcome, once");
  q("UPDATE refund_request SET outcome = 'not_refunded', settled_by = 'sup', settled_at = 11 WHERE id = 'q1'");
  q("UPDATE refund_conflict SET resolution = 'not_paid_back', resolved_by = 'sup', resolved_at = 11");
  // After the conflict is resolved as not_paid_back, the request can't go back to refunded.
  EXPECT_EQ(dbtest::query_error(state, "UPDATE refund_request SET outcome = 'refunded' WHERE id = 'q1'"),
            "a refund request changes only its outcome, once");
  // On q1's return only +500, the exact opposite of r1's -500, is accepted; -500 and 400 are
  // refused.
  for (const int amount : {-500, 400})
    EXPECT_EQ(dbtest::query_error(state, payment("c1", "q1", amount, "'refund-of:p1'")), refused) << amount;
  q(payment("c1", "q1", 500, "'refund-of:p1'"));
  // Summing the approved amounts of returns referring to p1 gives -500 + 500 = 0, negated to 0, so
  // nothing stays recorded as paid back.
  EXPECT_EQ(q("SELECT -SUM(p.approved_amount) AS refunded FROM payment p JOIN sale r ON r.id = p.sale_id "
              "WHERE r.kind = 'return' AND p.processor_ref = 'refund-of:p1'"),
            R"([{"refunded":0}])");

  // Paid a second time: the request stays not paid back, and its money goes out once.
  q("INSERT INTO refund_request (id, refund_id, original_sale_id, original_payment_id, tender, amount, idempotency_key, "
    "requested_at, outcome, settled_by, settled_at) VALUES ('q2', 'r2', 's1', 'p1', 'card', 300, 'k2', 12, 'not_refunded', 'sup', 13)");
  // q2 was settled as not_refunded for 300; the terminal's late answer says it paid, and the
  // supervisor resolves the conflict as paid_back.
  q("INSERT INTO refund_conflict (request_id, refund_id, original_sale_id, recorded_as, answered_at) VALUES ('q2', 'r2', 's1', 'not_refunded', 14)");
  q("UPDATE refund_conflict SET resolution = 'paid_back', resolved_by = 'sup', resolved_at = 15 WHERE request_id = 'q2'");
  q(sale("q2", "return", "'s1'"));
  // On q2's return a positive 300 is refused and only -300, money going out, is accepted.
  EXPECT_EQ(dbtest::query_error(state, payment("t1", "q2", 300, "'refund-of:p1'")), refused);
  q(payment("t1", "q2", -300, "'refund-of:p1'"));
}

// A lane made before its origin was recorded: the demo catalogue, which only a first start that
// was not live wrote, tells a demo or training lane from a live one; a database with no employee
// holds no lane yet, and its first data records its own.
TEST_F(Migrations, ALaneMadeEarlierIsRecordedAsItsCatalogueShowsIt) {
  // Each call rebuilds lane.db from nothing: the connection is dropped before the file is removed,
  // version one is created, and the first nine migrations bring it to 10. Then the chosen rows are
  // written and the rest of the list runs.
  const auto recorded = [&](bool staffed, bool demo_catalogue) {
    state.conn.reset();
    std::filesystem::remove(data / "lane.db");
    state.conn = dbtest::plain_connection(data / "lane.db");
    dbtest::create_version_1(conn());
    EXPECT_EQ(migrate_schema(conn(), pos::db::migrations().first(9)), std::nullopt);
    EXPECT_EQ(version(), R"([{"user_version":10}])");
    if (staffed)
      q("INSERT INTO employee (id, code, display_name, role_id, version) VALUES ('emp-bemi', '999', 'Bemi', 'r-admin', 1)");
    if (demo_catalogue) {
      q("INSERT INTO department (id, code, name, version) VALUES ('grocery', 'GROCERY', 'Grocery', 1)");
      q("INSERT INTO product (id, sku, name, receipt_name, department_id, tax_class_id, sell_unit, version) "
        "VALUES ('rice5', 'RICE5', 'Jasmine Rice 5kg', 'Jasmine Rice 5kg', 'grocery', 'tc-std', 'each', 1)");
    }
    EXPECT_EQ(migrate_schema(conn()), std::nullopt);
    return q("SELECT * FROM lane_origin");
  };
  // An employee plus the demo catalogue records mode demo, an employee alone records live, and no
  // employee records no row.
  EXPECT_EQ(recorded(true, true), R"([{"demo_pins":1,"id":1,"mode":"demo"}])");
  EXPECT_EQ(recorded(true, false), R"([{"demo_pins":1,"id":1,"mode":"live"}])");
  EXPECT_EQ(recorded(false, false), "[]");
}

// The sales a lane of the version before stored, with or without their outbox row, are final for
// good: nothing is added to them or replaced. A sale written whole after the upgrade goes in as before.
TEST_F(Migrations, SalesStoredEarlierAreSealed) {
  dbtest::create_version_1(conn());
  // Stopping at 12 keeps the rules of version 12, so s1 and s2 can be written as that version
  // allowed.
  ASSERT_EQ(migrate_schema(conn(), pos::db::migrations().first(11)), std::nullopt);
  ASSERT_EQ(version(), R"([{"user_version":12}])");
  const auto sale = [](const char* id, const char* receipt) {
    return fmt::format("INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, receipt_no, business_date, "
                       "status, total, started_at, hlc) VALUES ('{}', 'st', 't', 'ts', 'e', '{}', '2026-01-01', 'completed', "
                       "500, 1, 'h')",
                       id, receipt);
  };
  const auto line = [](const char* id, const char* sale_id, int line_no) {
    return fmt::format("INSERT INTO sale_line (id, sale_id, line_no, product_id, entry_method, description, qty_milli, "
                       "unit_price, price_source, tax_class_id, extended_amount, net_amount, created_at) VALUES ('{}', '{}', "
                       "{}, 'p', 'scan', 'Milk', 1000, 500, 'list', 'tc-std', 500, 500, 1)",
                       id, sale_id, line_no);
  };
  const auto payment = [](const char* id, const char* sale_id, int seq, int amount) {
    return fmt::format("INSERT INTO payment (id, sale_id, seq, tender, status, requested_amount, approved_amount, "
                       "idempotency_key, created_at, updated_at) VALUES ('{0}', '{1}', {2}, 'card', 'captured', {3}, {3}, "
                       "'k-{0}', 1, 1)",
                       id, sale_id, seq, amount);
  };
  const auto outbox = [](const char* id) {
    return fmt::format("INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('sale', '{}', '{{}}', 'h', 1)", id);
  };
  q("INSERT INTO till_session (id, store_id, terminal_id, employee_id, business_date, status, opening_float, opened_at, "
    "hlc) VALUES ('ts', 'st', 't', 'e', '2026-01-01', 'open', 0, 1, 'h')");
  // s1 is written whole with its outbox row; s2 has a line but no outbox row.
  for (const auto& sql : {sale("s1", "R1"), line("l1", "s1", 1), payment("p1", "s1", 1, 500), outbox("s1"),
                          sale("s2", "R2"), line("l2", "s2", 1)})
    q(sql);
  // Snapshot of sale, sale_line and payment as JSON text, compared after the refused writes below.
  const std::string kept = q("SELECT * FROM sale ORDER BY id") + q("SELECT * FROM sale_line ORDER BY id") +
                           q("SELECT * FROM payment ORDER BY id");

  ASSERT_EQ(migrate_schema(conn()), std::nullopt);
  EXPECT_NE(log().find("[INFO] database schema 12 -> 15"), std::string::npos);
  // Migrating seals both sales, the one with its outbox row and the one without.
  EXPECT_EQ(q("SELECT sale_id FROM sale_sealed ORDER BY sale_id"), R"([{"sale_id":"s1"},{"sale_id":"s2"}])");
  EXPECT_EQ(dbtest::query_error(state, line("l3", "s2", 2)), "line of finalised sale is immutable");
  EXPECT_EQ(dbtest::query_error(state, payment("p2", "s1", 2, 1)), "payment of finalised sale is immutable");
  // substr(6) drops the leading six-character INSERT, so the statement becomes INSERT OR REPLACE
  // INTO payment for the existing p1; the replace is refused like a new payment.
  EXPECT_EQ(dbtest::query_error(state, "INSERT OR REPLACE" + payment("p1", "s1", 1, 1).substr(6)),
            "payment of finalised sale is immutable");
  // The refused writes left all three tables as they were.
  EXPECT_EQ(q("SELECT * FROM sale ORDER BY id") + q("SELECT * FROM sale_line ORDER BY id") + q("SELECT * FROM payment ORDER BY id"),
            kept);

  // s3 is written after the upgrade in the same order (sale, line, payment, outbox) and each step
  // is accepted; a further line afterwards is refused, as for the older sales.
  for (const auto& sql : {sale("s3", "R3"), line("l3", "s3", 1), payment("p3", "s3", 1, 500), outbox("s3")}) q(sql);
  EXPECT_EQ(dbtest::query_error(state, line("l4", "s3", 2)), "line of finalised sale is immutable");
}

// A lane of the version before may hold what the guards of a closed till now refuse: a till closed
// with two Z reports and a paid-out after its Z, an open sale in it, sealed. It migrates with them as
// they are, and what is written afterwards is judged.
TEST_F(Migrations, RowsOfAClosedTillStoredEarlierStayAsTheyAre) {
  dbtest::create_version_1(conn());
  // Stopping at 13 lets the closed till take rows that the last migration's guards refuse.
  ASSERT_EQ(migrate_schema(conn(), pos::db::migrations().first(12)), std::nullopt);
  ASSERT_EQ(version(), R"([{"user_version":13}])");
  const auto report = [](const char* id, const char* kind, int seq) {
    return fmt::format("INSERT INTO shift_report (id, till_session_id, kind, seq, report_json, created_at, created_by) "
                       "VALUES ('{}', 'ts', '{}', {}, '{{}}', 1, 'e')",
                       id, kind, seq);
  };
  const auto paid_out = [](const char* id) {
    return fmt::format("INSERT INTO cash_movement (id, till_session_id, kind, amount, employee_id, at, hlc) "
                       "VALUES ('{}', 'ts', 'paid_out', 5000, 'e', 2, 'h')",
                       id);
  };
  // The std::string wrappers give the braced list a single element type to match what report and
  // paid_out return. The rows are a closed till with two Z reports, a paid-out, an open sale and
  // its outbox row.
  for (const auto& sql : {std::string("INSERT INTO till_session (id, store_id, terminal_id, employee_id, business_date, "
                                      "status, opening_float, opened_at, hlc) VALUES ('ts', 'st', 't', 'e', '2026-01-01', "
                                      "'closed', 0, 1, 'h')"),
                          report("z1", "Z", 1), report("z2", "Z", 2), paid_out("c1"),
                          std::string("INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, "
                                      "business_date, status, started_at, hlc) VALUES ('s1', 'st', 't', 'ts', 'e', "
                                      "'2026-01-01', 'open', 1, 'h')"),
                          std::string("INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) "
                                      "VALUES ('sale', 's1', '{}', 'h', 1)")})
    q(sql);
  // rows reads every table the guards could affect, sale_sealed included, so the comparison shows
  // the migration neither dropped nor altered any of them.
  const auto rows = [&] {
    return q("SELECT id, seq FROM shift_report ORDER BY id") + q("SELECT id FROM cash_movement") +
           q("SELECT id, status FROM sale") + q("SELECT * FROM sale_sealed");
  };
  const std::string kept = rows();

  ASSERT_EQ(migrate_schema(conn()), std::nullopt);
  EXPECT_NE(log().find("[INFO] database schema 13 -> 15"), std::string::npos);
  EXPECT_EQ(rows(), kept);
  // Writes after the upgrade are judged: a third Z and another cash movement into the closed till
  // are both refused.
  EXPECT_EQ(dbtest::query_error(state, report("z3", "Z", 3)), "closed till session takes no report beyond its Z");
  EXPECT_EQ(dbtest::query_error(state, paid_out("c2")), "closed till session takes no more cash movements");
}

// A limit already stored, 1000, survives the migration instead of the 50000 given when the
// permission is new.
TEST_F(Migrations, ExistingPermissionKeepsItsLimit) {
  dbtest::create_version_1(conn());
  add_roles_and_outbox();
  q("INSERT INTO role_permission (role_id, permission, limit_amount, version) "
    "VALUES ('r-cashier', 'payment.external', 1000, 1)");
  ASSERT_EQ(migrate_schema(conn()), std::nullopt);
  EXPECT_EQ(q("SELECT limit_amount FROM role_permission WHERE role_id = 'r-cashier'"), R"([{"limit_amount":1000}])");
}

// A version-one schema with user_version reset to 0 is logged as 1 -> 15, so it is taken as
// version 1 and not created anew.
TEST_F(Migrations, UnversionedDatabaseIsStampedThenMigrated) {
  dbtest::create_version_1(conn());
  q("PRAGMA user_version = 0");
  ASSERT_EQ(migrate_schema(conn()), std::nullopt);
  EXPECT_EQ(version(), R"([{"user_version":15}])");
  EXPECT_NE(log().find("[INFO] database schema 1 -> 15"), std::string::npos);
}

// An empty database stamped 15, then 16, gets no schema objects and keeps its stamp, and nothing
// is logged.
TEST_F(Migrations, CurrentOrNewerDatabaseIsLeftAlone) {
  for (const char* stamp : {"PRAGMA user_version = 15", "PRAGMA user_version = 16"}) {
    q(stamp);
    ASSERT_EQ(migrate_schema(conn()), std::nullopt);
    EXPECT_EQ(q("SELECT COUNT(*) AS n FROM sqlite_master"), R"([{"n":0}])");
  }
  EXPECT_EQ(version(), R"([{"user_version":16}])");
  EXPECT_FALSE(logged_schema_line());
}

// Version two plus a phone column makes migration 0003 fail, and the error names the migration and
// the SQLite message. user_version stays 2 and 0003's email column is absent, while
// payment.entry_mode, present at version two, remains.
TEST_F(Migrations, FailedMigrationRollsBackToThePreviousVersion) {
  dbtest::create_version_2(conn());
  q("ALTER TABLE store ADD COLUMN phone TEXT");
  EXPECT_EQ(migrate_schema(conn()), "migration 0003_store_profile.sql failed: duplicate column name: phone");
  EXPECT_EQ(version(), R"([{"user_version":2}])");
  EXPECT_EQ(q("SELECT COUNT(*) AS n FROM pragma_table_info('store') WHERE name = 'email'"), R"([{"n":0}])");
  EXPECT_EQ(q("SELECT COUNT(*) AS n FROM pragma_table_info('payment') WHERE name = 'entry_mode'"), R"([{"n":1}])");
  EXPECT_FALSE(logged_schema_line());
}

// A table named store already present makes creating the schema fail; only that table remains and
// user_version stays 0.
TEST_F(Migrations, FailedCreationLeavesNoTable) {
  q("CREATE TABLE store (id)");
  EXPECT_EQ(migrate_schema(conn()), "create schema: table store already exists");
  EXPECT_EQ(q("SELECT name FROM sqlite_master"), R"([{"name":"store"}])");
  EXPECT_EQ(version(), R"([{"user_version":0}])");
}

// From version 1, an entry numbered 3 cannot follow, so the run stops before applying it and
// reports both numbers.
TEST_F(Migrations, GapInTheListStopsTheRun) {
  dbtest::create_version_1(conn());
  const pos::db::Migration skipping[] = {{"0003_store_profile.sql", 3, pos::db::migrations()[1].sql}};
  EXPECT_EQ(migrate_schema(conn(), skipping), "migration gap: at 1, next is 3");
  EXPECT_EQ(version(), R"([{"user_version":1}])");
}

}  // namespace
