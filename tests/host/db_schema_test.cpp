/*
 * Checks the lane database's schema by running SQL against a state opened with POS_DB_KEY set and
 * seeded with the kFixture rows. Each test starts from the Schema fixture, whose SetUp opens the
 * state and writes the fixture as one batch. Tests then send further batches through batch_error,
 * or single statements through query and query_error. The Refusal cases expect a statement to be
 * refused with an exact message and, through final_records, expect every finalised table to be
 * left exactly as it was. The TEST_F cases show which neighbouring writes must still go through.
 * The refusals aim at the fixture's rows: the sealed completed sale s1, the open sale s2, the
 * return r1, and the closed till ts0 beside the open ts1.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <tuple>

#include "db_fixture.h"

namespace {

using dbtest::batch_error;
using dbtest::query;
using dbtest::query_error;
using pos::json;

// A lane with one completed sale (line and its discount, tax, payment, event, stock movement,
// stamped fiscal record), written whole and sealed by its outbox row, its payment's journal settled,
// of which a return took back 400 of 1000; a voided line and a pending card payment on an open sale;
// a till session closed with its Z beside the open one with an X report; an audit row with its
// outbox row and a cash movement.
constexpr const char* kFixture[] = {
    "INSERT INTO store (id, code, name, timezone, currency, version) VALUES ('st', 'S1', 'Shop', 'Africa/Accra', 'GHS', 1)",
    "INSERT INTO terminal (id, store_id, code, lane_number, kind, receipt_prefix, version) "
    "VALUES ('t1', 'st', 'L1', 1, 'staffed', 'L1', 1)",
    "INSERT INTO till_session (id, store_id, terminal_id, employee_id, business_date, status, opening_float, "
    "opened_at, hlc) VALUES ('ts0', 'st', 't1', 'e1', '2025-12-31', 'closed', 5000, 1, 'h'), "
    "('ts1', 'st', 't1', 'e1', '2026-01-01', 'open', 0, 1, 'h')",
    "INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, receipt_no, business_date, status, "
    "total, started_at, hlc) VALUES ('s1', 'st', 't1', 'ts1', 'e1', 'L1-1', '2026-01-01', 'completed', 500, 1, 'h')",
    "INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, business_date, status, "
    "started_at, hlc) VALUES ('s2', 'st', 't1', 'ts1', 'e1', '2026-01-01', 'open', 1, 'h')",
    "INSERT INTO sale_line (id, sale_id, line_no, product_id, entry_method, description, qty_milli, unit_price, "
    "price_source, tax_class_id, extended_amount, net_amount, created_at) "
    "VALUES ('l1', 's1', 1, 'p', 'scan', 'Milk', 1000, 500, 'list', 'tc-std', 500, 500, 1)",
    "INSERT INTO sale_line (id, sale_id, line_no, product_id, entry_method, description, qty_milli, unit_price, "
    "price_source, tax_class_id, extended_amount, net_amount, voided, created_at) "
    "VALUES ('l2', 's2', 1, 'p', 'scan', 'Milk', 1000, 500, 'list', 'tc-std', 500, 500, 1, 1)",
    "INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, business_date, kind, status, "
    "original_sale_id, started_at, hlc) VALUES ('r1', 'st', 't1', 'ts1', 'e1', '2026-01-01', 'return', 'completed', "
    "'s1', 1, 'h')",
    "INSERT INTO sale_line (id, sale_id, line_no, product_id, entry_method, description, qty_milli, unit_price, "
    "price_source, tax_class_id, extended_amount, net_amount, created_at, original_line_id) "
    "VALUES ('rl1', 'r1', 1, 'p', 'manual', 'Milk', -400, 500, 'list', 'tc-std', -200, -200, 1, 'l1')",
    "INSERT INTO payment (id, sale_id, seq, tender, status, requested_amount, idempotency_key, created_at, "
    "updated_at) VALUES ('pay1', 's1', 1, 'card', 'captured', 500, 'k1', 1, 1)",
    "INSERT INTO payment (id, sale_id, seq, tender, status, requested_amount, idempotency_key, created_at, "
    "updated_at) VALUES ('pay3', 's2', 9, 'card', 'pending', 500, 'k3', 1, 1)",
    "INSERT INTO payment_event (id, payment_id, to_status, at) VALUES ('pe1', 'pay1', 'captured', 1)",
    "INSERT INTO external_payment_ref (tender, reference, payment_id, sale_id, amount, recorded_at, recorded_by) "
    "VALUES ('card', 'R1', 'pay1', 's1', 500, 1, 'e1')",
    "INSERT INTO fiscal_record (device_id, counter, sale_id, kind, status, receipt_json, issued_at) "
    "VALUES ('dev', 1, 's1', 'sale', 'stamped', '{}', 1)",
    "INSERT INTO shift_report (id, till_session_id, kind, seq, report_json, created_at, created_by) "
    "VALUES ('x1', 'ts1', 'X', 1, '{}', 1, 'e1'), ('z1', 'ts0', 'Z', 1, '{}', 1, 'e1')",
    "INSERT INTO audit_log (id, terminal_id, at, hlc, action, prev_hash, hash) "
    "VALUES ('a1', 't1', 1, 'h', 'auth.login', 'genesis', 'x')",
    "INSERT INTO cash_movement (id, till_session_id, kind, amount, employee_id, at, hlc) "
    "VALUES ('c1', 'ts1', 'drop', 100, 'e1', 1, 'h')",
    "INSERT INTO role (id, code, name, version) VALUES ('r-cashier', 'cashier', 'Cashier', 1)",
    "INSERT INTO role_permission (role_id, permission, version) VALUES ('r-cashier', 'line.void', 1)",
    "INSERT INTO employee (id, code, display_name, role_id, badge_uid_hash, version) VALUES "
    "('e1', '1', 'Ama', 'r-cashier', 'b1', 1), ('e2', '2', 'Yaw', 'r-cashier', NULL, 1)",
    "UPDATE employee SET deleted = 1, version = 2 WHERE id = 'e2'",
    "INSERT INTO pending_confirmation (sale_id, payment_id, tender, amount, request_json, state_json, status, "
    "next_check_at, expires_at, created_at, created_by) "
    "VALUES ('s7', 'pay9', 'mobile_money', 1, '{}', '{}', 'pending', 1, 1, 1, 'e1')",
    "INSERT INTO sale_line_discount (id, sale_line_id, kind, amount, label) VALUES ('l1-d0', 'l1', 'manual_amt', 50, 'Discount')",
    "INSERT INTO sale_tax (sale_id, tax_rate_id, rate_ppm, taxable_amount, tax_amount) "
    "VALUES ('s1', 'tr-gh26-vat', 150000, 500, 75)",
    "INSERT INTO stock_movement (id, product_id, qty_delta_milli, reason, ref_id, at, hlc) "
    "VALUES ('mv1', 'p', -1000, 'sale', 'l1', 1, 'h')",
    "INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('sale', 's1', '{}', 'h', 1), "
    "('audit', 'a1', '{}', 'h', 1)",
    "INSERT INTO payment_journal (payment_id, sale_id, request_json, status, updated_at) "
    "VALUES ('pay1', 's1', '{}', 'settled', 1), ('pay3', 's2', '{}', 'pending', 1)",
};

// Gives every test a fresh lane state that already holds the kFixture rows; tests reach it through
// db.
class Schema : public dbtest::LaneFolder {
 public:
  void SetUp() override {
    // The base class's SetUp runs first, so whatever it prepares is in place before open_state is
    // called.
    LaneFolder::SetUp();
    // The third argument 1 overwrites any value already in the environment, so every test opens
    // its state with the same key whatever an earlier test or the shell left there.
    setenv("POS_DB_KEY", "0123456789abcdef0123456789abcdef", 1);
    // The returned state is held by db for the rest of the test and released with the fixture.
    db = open_state();
    // A fatal assertion in SetUp stops it here, and googletest then skips the test body, so no
    // test runs against a state without a connection.
    ASSERT_TRUE(db->conn);
    auto statements = json::array();
    // Each statement is paired with an empty parameter array, the shape of every batch in this
    // file.
    for (const char* sql : kFixture) statements.push_back(json::array({sql, json::array()}));
    // The whole fixture goes in as one batch, and that batch must succeed. The order inside
    // kFixture matters: s1's outbox row comes after every row that belongs to s1, because once
    // that row exists the schema refuses further rows for the sale, as
    // ASaleWrittenWholeIsSealedByItsOutboxRow shows.
    ASSERT_EQ(batch_error(*db, statements), "(no error)");
  }
  // Owns the opened state; every helper call in the tests goes through *db.
  std::unique_ptr<pos::db::DbState> db;
};

// One refused statement: the name its test gets, the SQL to run, and the message the refusal must
// carry.
struct RefusalCase {
  // Becomes the test's name through the naming lambda of each suite, so it must be unique within
  // its suite and made only of letters, digits and underscores.
  const char* name;
  // Sent as the second statement of a batch, after a probe insert. The expected failure text ends
  // with exactly this SQL, so the text must match what batch_error reports character for
  // character.
  const char* sql;
  // Forms the part of the failure text before ": " and the SQL. In the Constraints suite it is
  // SQLite's own constraint message; in the other suites it is the text the schema's guards raise.
  const char* error;
};

// Parameterised over RefusalCase. Each case gets its own Schema SetUp, so no refusal sees rows
// left over from another case.
class Refusal : public Schema, public testing::WithParamInterface<RefusalCase> {};

// A second line of the return r1, taking `qty` of the sold line `original`.
#define RETURN_LINE(qty, original)                                                                           \
  "INSERT INTO sale_line (id, sale_id, line_no, product_id, entry_method, description, qty_milli, unit_price, " \
  "price_source, tax_class_id, extended_amount, net_amount, created_at, original_line_id) "                    \
  "VALUES ('rl2', 'r1', 2, 'p', 'manual', 'Milk', " qty ", 500, 'list', 'tc-std', 0, 0, 1, " original ")"

// Every row of the records that are final once made, with its row id where it has one.
std::string final_records(pos::db::DbState& db) {
  // Builds one string from the JSON that query returns for each table whose rows must survive a
  // refused batch, so that two snapshots compare as plain strings.
  std::string rows;
  // These tables are read with their rowid and ordered by it. A REPLACE deletes the old row and
  // inserts a new one, so even a row written back with identical values would show a new rowid and
  // fail the comparison.
  for (const char* table : {"sale", "sale_line", "sale_line_discount", "payment", "payment_event", "stock_movement",
                            "cash_movement", "fiscal_record", "till_session", "audit_log", "outbox"})
    rows += query(db, std::string("SELECT rowid AS row_id, * FROM ") + table + " ORDER BY rowid");
  // These tables are read without rowid and without ORDER BY, so the comparison relies on each
  // table being scanned in the same order before and after the batch.
  for (const char* table : {"sale_tax", "external_payment_ref", "shift_report", "sale_sealed", "payment_journal"})
    rows += query(db, std::string("SELECT * FROM ") + table);
  return rows;
}

// Run as a batch: the refusal must also undo the row written before it, and leave every final
// record as it was.
TEST_P(Refusal, RefusesWithTheExactText) {
  // Taken before the batch runs, so the last check can compare the final records against it.
  const std::string before = final_records(*db);
  // The probe row goes first and would succeed on its own. Finding it gone afterwards shows that
  // the refusal rolled back the whole batch, not just the statement that failed.
  const json statements = json::array({json::array({"INSERT INTO local_sequence (name, value) VALUES ('probe', 1)", json::array()}),
                                       json::array({GetParam().sql, json::array()})});
  // The failure text is the refusal message, then ": ", then the statement that raised it. A
  // refusal from the probe, or one worded differently, fails this check.
  EXPECT_EQ(batch_error(*db, statements), std::string(GetParam().error) + ": " + GetParam().sql);
  // The fixture writes no local_sequence rows, so a count of zero means the probe insert was
  // undone.
  EXPECT_EQ(query(*db, "SELECT COUNT(*) AS n FROM local_sequence"), R"([{"n":0}])");
  // No final record was changed, added, removed or given a new rowid.
  EXPECT_EQ(final_records(*db), before);
}

// Covers direct updates and deletes of finalised rows, and the return-quantity guard. l1 sold 1000
// and r1 already took back 400, leaving 600, so a return of 700 is refused. Also refused: 1000 of
// the voided l2, 1 of a line that does not exist, and 0 of l1. audit_update_changing_nothing shows
// that the audit guard fires even when the new values equal the old. payments_deleted refuses the
// whole DELETE because of pay1, even though a payment of an open sale can be deleted, as
// AllowedRowsBesideTheRefusedOnes shows.
INSTANTIATE_TEST_SUITE_P(
    Triggers, Refusal,
    testing::Values(
        RefusalCase{"completed_sale", "UPDATE sale SET total = 1 WHERE id = 's1'", "sale is finalised and immutable"},
        RefusalCase{"sale_delete", "DELETE FROM sale WHERE id = 's2'", "sales are never deleted; void instead"},
        RefusalCase{"line_of_completed_sale", "UPDATE sale_line SET description = 'x' WHERE id = 'l1'",
                    "line of finalised sale is immutable"},
        RefusalCase{"line_delete", "DELETE FROM sale_line WHERE id = 'l2'", "lines are voided, never deleted"},
        RefusalCase{"line_unvoid", "UPDATE sale_line SET voided = 0 WHERE id = 'l2'", "a voided line cannot be un-voided"},
        RefusalCase{"payment_event_update", "UPDATE payment_event SET to_status = 'x'", "payment_event is append-only"},
        RefusalCase{"payment_of_completed_sale", "UPDATE payment SET approved_amount = 0 WHERE id = 'pay1'",
                    "payment of finalised sale is immutable"},
        RefusalCase{"payment_moved_into_completed_sale", "UPDATE payment SET sale_id = 's1', seq = 2 WHERE id = 'pay3'",
                    "payment of finalised sale is immutable"},
        RefusalCase{"payment_upsert_on_completed_sale",
                    "INSERT INTO payment (id, sale_id, seq, tender, status, requested_amount, idempotency_key, created_at, "
                    "updated_at) VALUES ('pay1', 's1', 1, 'cash', 'captured', 1, 'k1', 1, 1) ON CONFLICT(id) DO UPDATE "
                    "SET approved_amount = excluded.requested_amount",
                    "payment of finalised sale is immutable"},
        RefusalCase{"payments_deleted", "DELETE FROM payment", "payment of finalised sale is never deleted"},
        RefusalCase{"stamped_fiscal_upsert",
                    "INSERT INTO fiscal_record (device_id, counter, sale_id, kind, status, receipt_json, issued_at) "
                    "VALUES ('dev', 1, 's1', 'sale', 'pending', '{}', 1) ON CONFLICT(device_id, counter) DO UPDATE "
                    "SET status = excluded.status",
                    "stamped fiscal record is immutable"},
        RefusalCase{"fiscal_delete", "DELETE FROM fiscal_record", "fiscal records are never deleted"},
        RefusalCase{"shift_report_update", "UPDATE shift_report SET seq = 2 WHERE id = 'x1'", "shift reports are immutable"},
        RefusalCase{"shift_report_delete", "DELETE FROM shift_report", "shift reports are immutable"},
        RefusalCase{"audit_update_changing_nothing", "UPDATE audit_log SET hash = hash", "audit_log is append-only"},
        RefusalCase{"audit_delete", "DELETE FROM audit_log", "audit_log is append-only"},
        RefusalCase{"cash_movement_update", "UPDATE cash_movement SET amount = 1", "cash_movement is append-only"},
        RefusalCase{"return_beyond_what_is_left", RETURN_LINE("-700", "'l1'"),
                    "return exceeds what is left of the sold line"},
        RefusalCase{"return_of_a_voided_line", RETURN_LINE("-1000", "'l2'"),
                    "return exceeds what is left of the sold line"},
        RefusalCase{"return_of_a_line_never_sold", RETURN_LINE("-1", "'nope'"),
                    "return exceeds what is left of the sold line"},
        RefusalCase{"return_of_nothing", RETURN_LINE("0", "'l1'"),
                    "return exceeds what is left of the sold line"}),
    [](const auto& info) { return std::string(info.param.name); });

// The rows of the fixture's final records, written again: a sale, a line, a payment.
#define SALE_ROW(values)                                                                                            \
  "INTO sale (id, store_id, terminal_id, till_session_id, employee_id, receipt_no, business_date, status, total, " \
  "started_at, hlc) VALUES (" values ", 1, 'h')"
#define LINE_ROW(values)                                                                                           \
  "INTO sale_line (id, sale_id, line_no, product_id, entry_method, description, qty_milli, unit_price, "          \
  "price_source, tax_class_id, extended_amount, net_amount, created_at) VALUES (" values ", 'p', 'scan', 'Milk', " \
  "1000, 1, 'list', 'tc-std', 1, 1, 1)"
// PAYMENT_ROW's values run from id to idempotency_key, and both timestamps are 1. Several cases
// below reach pay1 not by its id but through another unique column. One is pay8 carrying key k1,
// another is pay1's rowid copied into a new row, and a third is an UPDATE OR REPLACE taking k1.
// Each such conflict would remove pay1, and every one of these cases expects the immutability
// message. sale_replaced_through_its_receipt_number does the same to s1 through receipt L1-1.
#define PAYMENT_ROW(values)                                                                                     \
  "INTO payment (id, sale_id, seq, tender, status, requested_amount, approved_amount, idempotency_key, "       \
  "created_at, updated_at) VALUES (" values ", 1, 1)"

// Each way round the update and delete guards: a REPLACE in any of its forms, rows added to a sale
// already written whole, and the ledgers' rows deleted.
INSTANTIATE_TEST_SUITE_P(
    ReplacedOrAdded, Refusal,
    testing::Values(
        RefusalCase{"payment_replaced_for_a_pesewa",
                    "INSERT OR REPLACE " PAYMENT_ROW("'pay1', 's1', 1, 'cash', 'captured', 1, 1, 'k1'"),
                    "payment of finalised sale is immutable"},
        RefusalCase{"payment_replaced_through_its_key", "REPLACE " PAYMENT_ROW("'pay8', 's2', 8, 'cash', 'captured', 1, 1, 'k1'"),
                    "payment of finalised sale is immutable"},
        RefusalCase{"payment_replaced_through_its_row_id",
                    "INSERT OR REPLACE INTO payment (rowid, id, sale_id, seq, tender, status, requested_amount, "
                    "idempotency_key, created_at, updated_at) SELECT rowid, 'pay8', 's2', 8, 'cash', 'captured', 1, 'k8', 1, 1 "
                    "FROM payment WHERE id = 'pay1'",
                    "payment of finalised sale is immutable"},
        RefusalCase{"payment_key_taken_by_an_update", "UPDATE OR REPLACE payment SET idempotency_key = 'k1' WHERE id = 'pay3'",
                    "payment of finalised sale is immutable"},
        RefusalCase{"further_payment", "INSERT " PAYMENT_ROW("'pay8', 's1', 2, 'card', 'captured', 1, 1, 'k8'"),
                    "payment of finalised sale is immutable"},
        RefusalCase{"sale_replaced_with_a_total_of_1",
                    "INSERT OR REPLACE " SALE_ROW("'s1', 'st', 't1', 'ts1', 'e1', 'L1-1', '2026-01-01', 'completed', 1"),
                    "sale is finalised and immutable"},
        RefusalCase{"sale_set_back_to_open", "REPLACE " SALE_ROW("'s1', 'st', 't1', 'ts1', 'e1', 'L1-1', '2026-01-01', 'open', 0"),
                    "sale is finalised and immutable"},
        RefusalCase{"sale_replaced_through_its_receipt_number",
                    "INSERT OR REPLACE " SALE_ROW("'s9', 'st', 't1', 'ts1', 'e1', 'L1-1', '2026-01-01', 'completed', 0"),
                    "sale is finalised and immutable"},
        RefusalCase{"sale_upsert",
                    "INSERT " SALE_ROW("'s1', 'st', 't1', 'ts1', 'e1', 'L1-1', '2026-01-01', 'completed', 1")
                    " ON CONFLICT(id) DO UPDATE SET total = excluded.total",
                    "sale is finalised and immutable"},
        RefusalCase{"receipt_number_taken_by_an_update", "UPDATE OR REPLACE sale SET receipt_no = 'L1-1' WHERE id = 's2'",
                    "sale is finalised and immutable"},
        RefusalCase{"line_replaced", "INSERT OR REPLACE " LINE_ROW("'l1', 's1', 1"), "line of finalised sale is immutable"},
        RefusalCase{"line_replaced_through_its_number", "REPLACE " LINE_ROW("'l9', 's1', 1"),
                    "line of finalised sale is immutable"},
        RefusalCase{"further_line", "INSERT " LINE_ROW("'l9', 's1', 2"), "line of finalised sale is immutable"},
        RefusalCase{"line_moved_into_a_completed_sale", "UPDATE sale_line SET sale_id = 's1', line_no = 2 WHERE id = 'l2'",
                    "line of finalised sale is immutable"},
        RefusalCase{"line_id_taken_by_an_update", "UPDATE OR REPLACE sale_line SET id = 'l1' WHERE id = 'l2'",
                    "line of finalised sale is immutable"},
        RefusalCase{"further_discount",
                    "INSERT INTO sale_line_discount (id, sale_line_id, kind, amount, label) VALUES ('l1-d1', 'l1', 'manual_amt', 1, 'x')",
                    "discount of finalised sale is immutable"},
        RefusalCase{"discount_replaced",
                    "INSERT OR REPLACE INTO sale_line_discount (id, sale_line_id, kind, amount, label) "
                    "VALUES ('l1-d0', 'l1', 'manual_amt', 0, 'x')",
                    "discount of finalised sale is immutable"},
        RefusalCase{"discount_update", "UPDATE sale_line_discount SET amount = 0", "discount of finalised sale is immutable"},
        RefusalCase{"discount_delete", "DELETE FROM sale_line_discount", "discount of finalised sale is never deleted"},
        RefusalCase{"further_tax",
                    "INSERT INTO sale_tax (sale_id, tax_rate_id, rate_ppm, taxable_amount, tax_amount) "
                    "VALUES ('s1', 'tr-gh26-nhil', 25000, 500, 13)",
                    "tax of finalised sale is immutable"},
        RefusalCase{"tax_replaced",
                    "INSERT OR REPLACE INTO sale_tax (sale_id, tax_rate_id, rate_ppm, taxable_amount, tax_amount) "
                    "VALUES ('s1', 'tr-gh26-vat', 150000, 500, 0)",
                    "tax of finalised sale is immutable"},
        RefusalCase{"tax_update", "UPDATE sale_tax SET tax_amount = 0", "tax of finalised sale is immutable"},
        RefusalCase{"tax_delete", "DELETE FROM sale_tax", "tax of finalised sale is never deleted"},
        RefusalCase{"further_reference",
                    "INSERT INTO external_payment_ref (tender, reference, payment_id, sale_id, amount, recorded_at, recorded_by) "
                    "VALUES ('card', 'R2', 'pay1', 's1', 1, 1, 'e1')",
                    "payment reference of finalised sale is immutable"},
        RefusalCase{"reference_taken_by_another_sale",
                    "INSERT OR REPLACE INTO external_payment_ref (tender, reference, payment_id, sale_id, amount, recorded_at, "
                    "recorded_by) VALUES ('card', 'R1', 'pay3', 's2', 1, 1, 'e1')",
                    "payment reference of finalised sale is immutable"},
        RefusalCase{"reference_update", "UPDATE external_payment_ref SET amount = 1", "payment reference of finalised sale is immutable"},
        RefusalCase{"reference_delete", "DELETE FROM external_payment_ref", "payment reference of finalised sale is never deleted"},
        RefusalCase{"payment_event_delete", "DELETE FROM payment_event", "payment_event is append-only"},
        RefusalCase{"payment_event_replaced",
                    "INSERT OR REPLACE INTO payment_event (id, payment_id, to_status, at) VALUES ('pe1', 'pay1', 'voided', 2)",
                    "payment_event is append-only"},
        RefusalCase{"stock_movement_delete", "DELETE FROM stock_movement", "stock_movement is append-only"},
        RefusalCase{"stock_movement_update", "UPDATE stock_movement SET qty_delta_milli = 0", "stock_movement is append-only"},
        RefusalCase{"stock_movement_replaced",
                    "INSERT OR REPLACE INTO stock_movement (id, product_id, qty_delta_milli, reason, at, hlc) "
                    "VALUES ('mv1', 'p', 0, 'adjust', 1, 'h')",
                    "stock_movement is append-only"},
        RefusalCase{"cash_movement_delete", "DELETE FROM cash_movement", "cash_movement is append-only"},
        RefusalCase{"cash_movement_replaced",
                    "INSERT OR REPLACE INTO cash_movement (id, till_session_id, kind, amount, employee_id, at, hlc) "
                    "VALUES ('c1', 'ts1', 'drop', 1, 'e1', 1, 'h')",
                    "cash_movement is append-only"},
        RefusalCase{"closed_till_float", "UPDATE till_session SET opening_float = 1 WHERE id = 'ts0'",
                    "closed till session is immutable"},
        RefusalCase{"closed_till_replaced",
                    "INSERT OR REPLACE INTO till_session (id, store_id, terminal_id, employee_id, business_date, status, "
                    "opening_float, opened_at, hlc) VALUES ('ts0', 'st', 't1', 'e1', '2025-12-31', 'closed', 1, 1, 'h')",
                    "closed till session is immutable"},
        RefusalCase{"closed_till_delete", "DELETE FROM till_session WHERE id = 'ts0'", "closed till session is never deleted"},
        RefusalCase{"stamped_fiscal_replaced_by_a_pending_one",
                    "INSERT OR REPLACE INTO fiscal_record (device_id, counter, sale_id, kind, status, receipt_json, issued_at) "
                    "VALUES ('dev', 1, 's1', 'sale', 'pending', '{}', 1)",
                    "stamped fiscal record is immutable"},
        RefusalCase{"stamped_fiscal_replaced_through_its_sale",
                    "REPLACE INTO fiscal_record (device_id, counter, sale_id, kind, status, receipt_json, issued_at) "
                    "VALUES ('dev', 5, 's1', 'sale', 'pending', '{}', 1)",
                    "stamped fiscal record is immutable"},
        RefusalCase{"audit_row_forged",
                    "INSERT OR REPLACE INTO audit_log (seq, id, terminal_id, at, hlc, action, prev_hash, hash) "
                    "VALUES (1, 'a1', 't1', 1, 'h', 'forged', 'genesis', 'x')",
                    "audit_log is append-only"},
        RefusalCase{"audit_row_replaced_through_its_id",
                    "REPLACE INTO audit_log (seq, id, terminal_id, at, hlc, action, prev_hash, hash) "
                    "VALUES (7, 'a1', 't1', 1, 'h', 'forged', 'genesis', 'x')",
                    "audit_log is append-only"},
        RefusalCase{"z_report_replaced",
                    "INSERT OR REPLACE INTO shift_report (id, till_session_id, kind, seq, report_json, created_at, created_by) "
                    "VALUES ('z2', 'ts1', 'Z', 1, '{}', 1, 'e1')",
                    "shift reports are immutable"},
        RefusalCase{"seal_removed", "DELETE FROM sale_sealed", "a sealed sale stays sealed"}),
    [](const auto& info) { return std::string(info.param.name); });

// CASH_ROW and REPORT_ROW carry the whole INSERT and only need their values. The first case sends
// a paid_out into ts0, complete with reason and approver, and the closed session refuses it
// however fully the row is filled in.
#define CASH_ROW(values) \
  "INSERT INTO cash_movement (id, till_session_id, kind, amount, reason, employee_id, approved_by, at, hlc) VALUES (" values ")"
// ts0 already has its Z with seq 1. The report cases try a second Z and an X into ts0, and a Z
// into ts1 while it is still open; each is refused with its own message.
#define REPORT_ROW(values) \
  "INSERT INTO shift_report (id, till_session_id, kind, seq, report_json, created_at, created_by) VALUES (" values ")"
// JOURNAL_ROW stops after the column list, so each case adds VALUES and any conflict clause, and
// the verb in front decides whether a conflict upserts, replaces or fails. pay1's journal row is
// settled in the fixture, so every route to it is refused. pay3's row is pending and can still
// change, as TheLaneWritesAroundAClosedTill shows.
#define JOURNAL_ROW "INTO payment_journal (payment_id, sale_id, request_json, status, updated_at) "

// What points at a closed till, what seals a sale and what settled its payments.
INSTANTIATE_TEST_SUITE_P(
    ClosedTillAndSealedSale, Refusal,
    testing::Values(
        RefusalCase{"paid_out_into_a_closed_till", CASH_ROW("'c9', 'ts0', 'paid_out', 5000, 'Fuel', 'e1', 'e2', 2, 'h'"),
                    "closed till session takes no more cash movements"},
        RefusalCase{"completed_sale_into_a_closed_till",
                    "INSERT " SALE_ROW("'s9', 'st', 't1', 'ts0', 'e1', 'L1-9', '2025-12-31', 'completed', 100"),
                    "closed till session takes no more sales"},
        RefusalCase{"open_sale_moved_into_a_closed_till", "UPDATE sale SET till_session_id = 'ts0' WHERE id = 's2'",
                    "closed till session takes no more sales"},
        RefusalCase{"second_z_into_a_closed_till", REPORT_ROW("'z2', 'ts0', 'Z', 2, '{}', 2, 'e1'"),
                    "closed till session takes no report beyond its Z"},
        RefusalCase{"x_into_a_closed_till", REPORT_ROW("'x9', 'ts0', 'X', 1, '{}', 2, 'e1'"),
                    "closed till session takes no report beyond its Z"},
        RefusalCase{"z_into_an_open_till", REPORT_ROW("'z2', 'ts1', 'Z', 2, '{}', 2, 'e1'"),
                    "Z report comes only with its till session's close"},
        RefusalCase{"seal_of_an_open_sale",
                    "INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('sale', 's2', '{}', 'h', 2)",
                    "only a finalised sale is sealed"},
        RefusalCase{"seal_of_a_sale_never_written", "INSERT INTO sale_sealed (sale_id) VALUES ('s-next')",
                    "only a finalised sale is sealed"},
        RefusalCase{"sealed_sale_payload_changed", "UPDATE outbox SET payload_json = '{\"total\":1}' WHERE entity_id = 's1'",
                    "outbox row of sealed sale is immutable"},
        RefusalCase{"sealed_sale_row_given_to_another", "UPDATE outbox SET entity_id = 's2' WHERE entity_id = 's1'",
                    "outbox row of sealed sale is immutable"},
        RefusalCase{"sealed_sale_row_replaced",
                    "INSERT OR REPLACE INTO outbox (seq, stream, entity_id, payload_json, hlc, created_at) "
                    "SELECT seq, 'audit', 'a9', '{}', 'h', 2 FROM outbox WHERE entity_id = 's1'",
                    "outbox row of sealed sale is immutable"},
        RefusalCase{"sealed_sale_row_taken_by_an_update",
                    "UPDATE OR REPLACE outbox SET seq = (SELECT seq FROM outbox WHERE entity_id = 's1') WHERE stream = 'audit'",
                    "outbox row of sealed sale is immutable"},
        RefusalCase{"second_row_of_a_sealed_sale",
                    "INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('sale', 's1', '{\"total\":1}', 'h', 2)",
                    "a sealed sale stays sealed"},
        RefusalCase{"sealed_sale_row_deleted", "DELETE FROM outbox", "outbox row of sealed sale is never deleted"},
        RefusalCase{"settled_journal_changed", "UPDATE payment_journal SET status = 'reversed'",
                    "settled payment journal row is immutable"},
        RefusalCase{"settled_journal_upsert",
                    "INSERT " JOURNAL_ROW "VALUES ('pay1', 's1', '{}', 'reversed', 2) ON CONFLICT(payment_id) DO UPDATE "
                    "SET status = excluded.status, updated_at = excluded.updated_at",
                    "settled payment journal row is immutable"},
        RefusalCase{"settled_journal_replaced", "INSERT OR REPLACE " JOURNAL_ROW "VALUES ('pay1', 's1', '{}', 'captured', 2)",
                    "settled payment journal row is immutable"},
        RefusalCase{"settled_journal_taken_by_an_update",
                    "UPDATE OR REPLACE payment_journal SET payment_id = 'pay1' WHERE payment_id = 'pay3'",
                    "settled payment journal row is immutable"},
        RefusalCase{"settled_journal_deleted", "DELETE FROM payment_journal", "settled payment journal row is never deleted"}),
    [](const auto& info) { return std::string(info.param.name); });

// These refusals come from plain constraints whose message SQLite builds itself. For a CHECK it
// quotes the expression as written in the schema, which is why the tender and stream lists carry a
// newline and the schema's indentation. second_open_session shows that a 'counting' session
// collides with the open ts1 on terminal_id, while the closed ts0 on the same terminal does not.
// employee_code_of_a_deleted_row shows that e2, marked deleted, still holds code '2'.
INSTANTIATE_TEST_SUITE_P(
    Constraints, Refusal,
    testing::Values(
        RefusalCase{"currency_length",
                    "INSERT INTO store (id, code, name, timezone, currency, version) VALUES ('s9', 'S9', 'x', 'z', 'GH', 1)",
                    "CHECK constraint failed: length(currency) = 3"},
        RefusalCase{"negative_rate",
                    "INSERT INTO tax_rate (id, tax_class_id, name, rate_ppm, effective_from, version) "
                    "VALUES ('r9', 'tc-std', 'x', -1, 0, 1)",
                    "CHECK constraint failed: rate_ppm >= 0"},
        RefusalCase{"version_required", "INSERT INTO role (id, code, name) VALUES ('r-x', 'x', 'X')",
                    "NOT NULL constraint failed: role.version"},
        RefusalCase{"terminal_code_per_store",
                    "INSERT INTO terminal (id, store_id, code, lane_number, kind, receipt_prefix, version) "
                    "VALUES ('t2', 'st', 'L1', 2, 'staffed', 'L2', 1)",
                    "UNIQUE constraint failed: terminal.store_id, terminal.code"},
        RefusalCase{"second_open_session",
                    "INSERT INTO till_session (id, store_id, terminal_id, employee_id, business_date, status, "
                    "opening_float, opened_at, hlc) VALUES ('ts2', 'st', 't1', 'e1', '2026-01-01', 'counting', 0, 1, 'h')",
                    "UNIQUE constraint failed: till_session.terminal_id"},
        RefusalCase{"z_number_repeats",
                    "INSERT INTO shift_report (id, till_session_id, kind, seq, report_json, created_at, created_by) "
                    "VALUES ('z2', 'ts1', 'Z', 1, '{}', 1, 'e1')",
                    "UNIQUE constraint failed: shift_report.kind, shift_report.seq"},
        RefusalCase{"receipt_number_repeats",
                    "INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, receipt_no, "
                    "business_date, status, started_at, hlc) VALUES ('s3', 'st', 't1', 'ts1', 'e1', 'L1-1', "
                    "'2026-01-01', 'completed', 1, 'h')",
                    "UNIQUE constraint failed: sale.receipt_no"},
        RefusalCase{"short_pan",
                    "INSERT INTO payment (id, sale_id, seq, tender, status, requested_amount, idempotency_key, "
                    "created_at, updated_at, pan_last4) VALUES ('pay2', 's2', 1, 'card', 'captured', 1, 'k2', 1, 1, '123')",
                    "CHECK constraint failed: pan_last4 IS NULL OR length(pan_last4) = 4"},
        RefusalCase{"external_reference_reused",
                    "INSERT INTO external_payment_ref (tender, reference, payment_id, sale_id, amount, recorded_at, "
                    "recorded_by) VALUES ('card', 'R1', 'pay1', 's1', 500, 1, 'e1')",
                    "UNIQUE constraint failed: external_payment_ref.tender, external_payment_ref.reference"},
        RefusalCase{"second_fiscal_document_of_a_kind",
                    "INSERT INTO fiscal_record (device_id, counter, sale_id, kind, status, receipt_json, issued_at) "
                    "VALUES ('dev', 2, 's1', 'sale', 'pending', '{}', 1)",
                    "UNIQUE constraint failed: fiscal_record.sale_id, fiscal_record.kind"},
        RefusalCase{"line_before_its_sale",
                    "INSERT INTO sale_line (id, sale_id, line_no, product_id, entry_method, description, qty_milli, "
                    "unit_price, price_source, tax_class_id, extended_amount, net_amount, created_at) "
                    "VALUES ('l9', 'nope', 1, 'p', 'scan', 'x', 1, 1, 'list', 'tc-std', 1, 1, 1)",
                    "FOREIGN KEY constraint failed"},
        RefusalCase{"tender_outside_the_list",
                    "INSERT INTO payment (id, sale_id, seq, tender, status, requested_amount, idempotency_key, "
                    "created_at, updated_at) VALUES ('pay2', 's2', 1, 'cheque', 'captured', 1, 'k2', 1, 1)",
                    "CHECK constraint failed: tender IN ('cash', 'card', 'contactless', 'mobile_money', 'mobile_wallet', "
                    "'ebt',\n                                                   'gift_card', 'voucher', 'store_credit', "
                    "'loyalty_points')"},
        RefusalCase{"entry_mode_outside_the_list",
                    "INSERT INTO payment (id, sale_id, seq, tender, status, requested_amount, idempotency_key, "
                    "created_at, updated_at, entry_mode) VALUES ('pay2', 's2', 1, 'card', 'captured', 1, 'k2', 1, 1, 'typed')",
                    "CHECK constraint failed: entry_mode IN ('integrated', 'external_manual', 'local')"},
        RefusalCase{"outbox_stream_outside_the_list",
                    "INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('gossip', 'x', '{}', 'h', 1)",
                    "CHECK constraint failed: stream IN ('sale', 'till_session', 'cash_movement', 'stock', 'audit', 'payment',"
                    "\n                                               'fiscal', 'shift_report', 'refund', 'master')"},
        RefusalCase{"permission_twice",
                    "INSERT INTO role_permission (role_id, permission, version) VALUES ('r-cashier', 'line.void', 1)",
                    "UNIQUE constraint failed: role_permission.role_id, role_permission.permission"},
        RefusalCase{"badge_twice",
                    "INSERT INTO employee (id, code, display_name, role_id, badge_uid_hash, version) "
                    "VALUES ('e3', '3', 'Kofi', 'r-cashier', 'b1', 1)",
                    "UNIQUE constraint failed: employee.badge_uid_hash"},
        RefusalCase{"employee_code_of_a_deleted_row",
                    "INSERT INTO employee (id, code, display_name, role_id, version) VALUES ('e4', '2', 'Esi', 'r-cashier', 1)",
                    "UNIQUE constraint failed: employee.code"},
        RefusalCase{"second_wait_for_one_payment",
                    "INSERT INTO pending_confirmation (sale_id, payment_id, tender, amount, request_json, state_json, status, "
                    "next_check_at, expires_at, created_at, created_by) "
                    "VALUES ('s8', 'pay9', 'mobile_money', 1, '{}', '{}', 'pending', 1, 1, 1, 'e1')",
                    "UNIQUE constraint failed: pending_confirmation.payment_id"},
        RefusalCase{"employee_without_role",
                    "INSERT INTO employee (id, code, display_name, role_id, version) VALUES ('e9', '9', 'x', 'r-none', 1)",
                    "FOREIGN KEY constraint failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// Writes that sit right beside refused ones and must go through, all sent as one batch that has to
// succeed whole.
TEST_F(Schema, AllowedRowsBesideTheRefusedOnes) {
  // RETURN_LINE is spliced in by closing the raw string. Its SQL carries only single quotes, so it
  // drops into the JSON string unchanged. Its -600 is exactly what is left of l1 (1000 sold, 400
  // already returned), the limit beside the refused -700. ts1 is closed before ts2 opens, since a
  // terminal holds only one unclosed session. s4 and s5 have no receipt_no, and the UNIQUE on
  // receipt_no lets NULLs repeat.
  const json statements = json::parse(R"js([
    ["UPDATE till_session SET status = 'closed' WHERE id = 'ts1'", []],
    ["INSERT INTO till_session (id, store_id, terminal_id, employee_id, business_date, status, opening_float, opened_at, hlc) VALUES ('ts2', 'st', 't1', 'e1', '2026-01-02', 'open', 0, 1, 'h')", []],
    ["INSERT INTO shift_report (id, till_session_id, kind, seq, report_json, created_at, created_by) VALUES ('x2', 'ts2', 'X', 1, '{}', 1, 'e1')", []],
    ["INSERT INTO fiscal_record (device_id, counter, sale_id, kind, status, receipt_json, issued_at) VALUES ('dev', 2, 's1', 'refund', 'pending', '{}', 1)", []],
    ["INSERT INTO external_payment_ref (tender, reference, payment_id, sale_id, amount, recorded_at, recorded_by) VALUES ('mobile_money', 'R1', 'pay3', 's2', 500, 1, 'e1')", []],
    ["INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, business_date, status, started_at, hlc) VALUES ('s4', 'st', 't1', 'ts2', 'e1', '2026-01-02', 'completed', 1, 'h')", []],
    ["INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, business_date, status, started_at, hlc) VALUES ('s5', 'st', 't1', 'ts2', 'e1', '2026-01-02', 'completed', 1, 'h')", []],
    ["UPDATE sale_line SET voided = 1 WHERE id = 'l2'", []],
    ["UPDATE payment SET status = 'captured', approved_amount = 500, updated_at = 2 WHERE id = 'pay3'", []],
    ["UPDATE payment SET status = 'reversed', approved_amount = 0, updated_at = 3 WHERE id = 'pay3'", []],
    ["INSERT INTO payment (id, sale_id, seq, tender, status, requested_amount, idempotency_key, created_at, updated_at) VALUES ('pay4', 's2', 10, 'cash', 'captured', 500, 'k4', 1, 1)", []],
    ["DELETE FROM payment WHERE id = 'pay4'", []],
    ["INSERT OR IGNORE INTO payment (id, sale_id, seq, tender, status, requested_amount, idempotency_key, created_at, updated_at) VALUES ('pay1', 's1', 1, 'cash', 'captured', 1, 'k1', 1, 1)", []],
    ["INSERT INTO payment (id, sale_id, seq, tender, status, requested_amount, idempotency_key, created_at, updated_at) VALUES ('pay5', 's2', 11, 'cash', 'captured', 1, 'k5', 1, 1)", []],
    ["INSERT INTO audit_log (seq, id, terminal_id, at, hlc, action, prev_hash, hash) VALUES (1, 'a1', 't1', 1, 'h', 'x', 'genesis', 'x') ON CONFLICT DO NOTHING", []],
    ["INSERT INTO audit_log (seq, id, terminal_id, at, hlc, action, prev_hash, hash) VALUES (2, 'a2', 't1', 2, 'h', 'auth.logout', 'x', 'y')", []],
    ["UPDATE stock_movement SET synced = 1", []],
    ["INSERT INTO stock_movement (id, product_id, qty_delta_milli, reason, ref_id, at, hlc) VALUES ('m2', 'p', 400, 'return', 'rl1', 2, 'h')", []],
    ["INSERT INTO fiscal_record (device_id, counter, sale_id, kind, status, receipt_json, issued_at) VALUES ('dev', 3, 's4', 'sale', 'pending', '{}', 1) ON CONFLICT(device_id, counter) DO UPDATE SET status = excluded.status", []],
    ["INSERT INTO fiscal_record (device_id, counter, sale_id, kind, status, receipt_json, issued_at) VALUES ('dev', 3, 's4', 'sale', 'stamped', '{}', 1) ON CONFLICT(device_id, counter) DO UPDATE SET status = excluded.status", []],
    ["INSERT INTO employee (id, code, display_name, role_id, version) VALUES ('e5', '5', 'Abena', 'r-cashier', 1)", []],
    ["INSERT OR IGNORE INTO role_permission (role_id, permission, limit_amount, version) VALUES ('r-cashier', 'line.void', 5, 1)", []],
    [")js" RETURN_LINE("-600", "'l1'") R"js(", []],
    ["INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('refund', 'r1', '{}', 'h', 1)", []],
    ["INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('master', 'product:p1', '{}', 'h', 1)", []]
  ])js");
  // Other pairs in the batch show these rules. R1 is reused under tender mobile_money, because
  // uniqueness is per tender and reference. INSERT OR IGNORE on pay1 and ON CONFLICT DO NOTHING on
  // a1 leave the finalised rows untouched, so they pass. Only synced changes on stock_movement.
  // The pending fiscal row of s4 is stamped through an upsert, the reverse of
  // stamped_fiscal_upsert. Setting voided to 1 again on l2 is allowed, where un-voiding is not.
  EXPECT_EQ(batch_error(*db, statements), "(no error)");
}

// What the lane itself writes once a till closed: its close in the order the close writes it (the
// Z after the row that closes the till), a refund of a sale of the closed till in the next one, a
// late stamp of that sale, its outbox row marked sent, and the journal of a payment still open.
TEST_F(Schema, TheLaneWritesAroundAClosedTill) {
  // The local_sequence upsert writes 2 outright, since no z_report row exists and its WHERE only
  // limits the update branch. The close row comes before the Z, because a Z into a till that is
  // not yet closed is refused. ts2 can open only after ts1 is closed. The return r2 takes back 200
  // of l1, within the 600 left after r1.
  const json statements = json::parse(R"js([
    ["INSERT INTO local_sequence (name, value) VALUES ('z_report', 2) ON CONFLICT(name) DO UPDATE SET value = excluded.value WHERE value = 1", []],
    ["UPDATE till_session SET status = 'closed', counted_cash = 0, z_report_no = 2, closed_at = 2 WHERE id = 'ts1' AND status <> 'closed'", []],
    ["INSERT INTO shift_report (id, till_session_id, kind, seq, report_json, created_at, created_by) VALUES ('z2', 'ts1', 'Z', 2, '{}', 2, 'e1')", []],
    ["INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('shift_report', 'z2', '{}', 'h', 2), ('till_session', 'ts1', '{}', 'h', 2)", []],
    ["INSERT INTO till_session (id, store_id, terminal_id, employee_id, business_date, status, opening_float, opened_at, hlc) VALUES ('ts2', 'st', 't1', 'e1', '2026-01-02', 'open', 0, 3, 'h')", []],
    ["INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, receipt_no, business_date, kind, status, original_sale_id, total, started_at, hlc) VALUES ('r2', 'st', 't1', 'ts2', 'e1', 'L1-R2', '2026-01-02', 'return', 'completed', 's1', -100, 3, 'h')", []],
    ["INSERT INTO sale_line (id, sale_id, line_no, product_id, entry_method, description, qty_milli, unit_price, price_source, tax_class_id, extended_amount, net_amount, created_at, original_line_id) VALUES ('rl9', 'r2', 1, 'p', 'manual', 'Milk', -200, 500, 'list', 'tc-std', -100, -100, 3, 'l1')", []],
    ["INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('refund', 'r2', '{}', 'h', 3)", []],
    ["INSERT INTO fiscal_record (device_id, counter, sale_id, kind, status, receipt_json, issued_at) VALUES ('dev', 2, 's1', 'refund', 'pending', '{}', 3)", []],
    ["INSERT INTO fiscal_record (device_id, counter, sale_id, kind, status, receipt_json, issued_at) VALUES ('dev', 2, 's1', 'refund', 'stamped', '{}', 3) ON CONFLICT(device_id, counter) DO UPDATE SET status = excluded.status", []],
    ["INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('fiscal', 's1', '{}', 'h', 4)", []],
    ["UPDATE outbox SET attempts = attempts + 1, next_try_at = 9, last_error = NULL, acked_at = 9 WHERE stream IN ('sale', 'refund')", []],
    ["INSERT INTO cash_movement (id, till_session_id, kind, amount, employee_id, at, hlc) VALUES ('c2', 'ts2', 'paid_in', 100, 'e1', 4, 'h')", []],
    ["INSERT INTO shift_report (id, till_session_id, kind, seq, report_json, created_at, created_by) VALUES ('x2', 'ts2', 'X', 1, '{}', 4, 'e1')", []],
    ["INSERT INTO payment_journal (payment_id, sale_id, request_json, status, updated_at) VALUES ('pay3', 's2', '{}', 'captured', 5) ON CONFLICT(payment_id) DO UPDATE SET status = excluded.status, updated_at = excluded.updated_at", []],
    ["UPDATE payment_journal SET status = 'settled', updated_at = 6 WHERE sale_id = 's2' AND payment_id IN (SELECT id FROM payment WHERE sale_id = 's2')", []]
  ])js");
  // The fiscal refund row goes in pending and is stamped by the upsert. The outbox UPDATE touches
  // the sealed s1 and r2 only in their delivery columns, which is allowed where payload or
  // entity_id changes are not. pay3's journal row moves from pending through captured to settled,
  // because it was not settled before.
  EXPECT_EQ(batch_error(*db, statements), "(no error)");
  // Ordered by seq, so the fixture's s1 comes before the new r2; both carry the acked_at of 9 set
  // by the batch.
  EXPECT_EQ(query(*db, "SELECT entity_id, acked_at FROM outbox WHERE stream IN ('sale', 'refund') ORDER BY seq"),
            R"([{"acked_at":9,"entity_id":"s1"},{"acked_at":9,"entity_id":"r2"}])");
  // r2 is sealed by its refund outbox row and joins s1 from the fixture. r1 has no outbox row and
  // does not appear.
  EXPECT_EQ(query(*db, "SELECT sale_id FROM sale_sealed ORDER BY sale_id"), R"([{"sale_id":"r2"},{"sale_id":"s1"}])");
}

// As the lane writes a sale and a return: the row, already completed, then all that belongs to it,
// and last its outbox row, after which nothing is added to it.
TEST_F(Schema, ASaleWrittenWholeIsSealedByItsOutboxRow) {
  // Runs the same whole write twice, once as a sale on stream 'sale' and once as a return on
  // stream 'refund', to show that both streams seal.
  for (const auto& [id, kind, stream] : {std::tuple{"s6", "sale", "sale"}, std::tuple{"r6", "return", "refund"}}) {
    // fmt::runtime is needed because sql is a runtime string. {0} is the id, {1} the kind and {2}
    // the stream, and '{{}}' in the outbox row comes out as '{}'.
    const auto row = [&](const std::string& sql) { return json::array({fmt::format(fmt::runtime(sql), id, kind, stream), json::array()}); };
    // The sale row is already completed when it goes in. Its line, discount, tax, payment,
    // reference and stock movement are all accepted because nothing seals the sale yet, and the
    // outbox row comes last. The numbers: the line's 500 less the 50 discount nets 450. Tax at
    // 150000 ppm of 450 is 67.5, written as 68. Payment and reference carry 450.
    const json whole = json::array({
        row("INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, receipt_no, business_date, kind, "
            "status, started_at, hlc) VALUES ('{0}', 'st', 't1', 'ts1', 'e1', 'L1-{0}', '2026-01-01', '{1}', 'completed', 1, 'h')"),
        row("INSERT INTO sale_line (id, sale_id, line_no, product_id, entry_method, description, qty_milli, unit_price, "
            "price_source, tax_class_id, extended_amount, net_amount, created_at) "
            "VALUES ('{0}-l1', '{0}', 1, 'p', 'scan', 'Milk', 1000, 500, 'list', 'tc-std', 500, 450, 1)"),
        row("INSERT INTO sale_line_discount (id, sale_line_id, kind, amount, label) VALUES ('{0}-l1-d0', '{0}-l1', 'manual_amt', 50, 'Discount')"),
        row("INSERT INTO sale_tax (sale_id, tax_rate_id, rate_ppm, taxable_amount, tax_amount) VALUES ('{0}', 'tr-gh26-vat', 150000, 450, 68)"),
        row("INSERT INTO payment (id, sale_id, seq, tender, status, requested_amount, approved_amount, idempotency_key, "
            "created_at, updated_at) VALUES ('{0}-p1', '{0}', 1, 'card', 'captured', 450, 450, 'k-{0}', 1, 1)"),
        row("INSERT INTO external_payment_ref (tender, reference, payment_id, sale_id, amount, recorded_at, recorded_by) "
            "VALUES ('card', 'REF-{0}', '{0}-p1', '{0}', 450, 1, 'e1')"),
        row("INSERT INTO stock_movement (id, product_id, qty_delta_milli, reason, ref_id, at, hlc) VALUES ('{0}-m1', 'p', -1000, 'sale', '{0}-l1', 1, 'h')"),
        row("INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('{2}', '{0}', '{{}}', 'h', 1)"),
    });
    // ASSERT ends the test if the write fails, so the later checks never run against a
    // half-written sale. The streamed id tells which pass failed.
    ASSERT_EQ(batch_error(*db, whole), "(no error)") << id;
    // Only the outbox row was written for the seal, yet sale_sealed now holds one row for this
    // sale. The id is bound through query's parameter list.
    EXPECT_EQ(query(*db, "SELECT COUNT(*) AS n FROM sale_sealed WHERE sale_id = ?", {id}), R"([{"n":1}])") << id;
    // A second line shaped like the first, offered only after the seal.
    const std::string line = fmt::format(
        "INSERT INTO sale_line (id, sale_id, line_no, product_id, entry_method, description, qty_milli, unit_price, "
        "price_source, tax_class_id, extended_amount, net_amount, created_at) "
        "VALUES ('{0}-l2', '{0}', 2, 'p', 'scan', 'Milk', 1000, 500, 'list', 'tc-std', 500, 500, 1)",
        id);
    // query_error yields the bare message, without the ": " and SQL that batch_error appends.
    EXPECT_EQ(query_error(*db, line), "line of finalised sale is immutable") << id;
  }
}

// Reopened, stripped of its payment and completed again, one statement after another: the batch
// is refused whole at its first statement, and the card sale keeps its total and its payment.
TEST_F(Schema, ASaleCannotBeReopenedToBeRewritten) {
  // Taken first, so the final comparison covers every table a partial rewrite could have touched.
  const std::string before = final_records(*db);
  // The batch tries to turn s1 back to open, drop its reference and payment, and complete it again
  // with a total of 0. The first REPLACE already meets the finalised s1, so none of the later
  // steps gets a chance.
  const json rewrite = json::array({
      json::array({"INSERT OR REPLACE " SALE_ROW("'s1', 'st', 't1', 'ts1', 'e1', 'L1-1', '2026-01-01', 'open', 0"), json::array()}),
      json::array({"DELETE FROM external_payment_ref WHERE sale_id = 's1'", json::array()}),
      json::array({"DELETE FROM payment WHERE sale_id = 's1'", json::array()}),
      json::array({"INSERT OR REPLACE " SALE_ROW("'s1', 'st', 't1', 'ts1', 'e1', 'L1-1', '2026-01-01', 'completed', 0"), json::array()}),
  });
  // Only the first 31 characters are compared: the message "sale is finalised and immutable" has
  // exactly that length, so the statement text after it is ignored.
  EXPECT_EQ(batch_error(*db, rewrite).substr(0, 31), "sale is finalised and immutable");
  // Nothing changed, not even a rowid.
  EXPECT_EQ(final_records(*db), before);
  // The keys come out in alphabetical order, not select order, as every expectation here shows.
  // The count of 1 is pay1, still in place.
  EXPECT_EQ(query(*db, "SELECT s.status, s.total, (SELECT COUNT(*) FROM payment WHERE sale_id = s.id) AS payments FROM sale s WHERE id = 's1'"),
            R"([{"payments":1,"status":"completed","total":500}])");
}

TEST_F(Schema, CountersStartAtOneAndRise) {
  // The first call for a name inserts 1. Later calls hit the conflict on name and add 1. RETURNING
  // gives the stored value in either branch.
  const char* next = "INSERT INTO local_sequence (name, value) VALUES (?, 1) "
                     "ON CONFLICT(name) DO UPDATE SET value = value + 1 RETURNING value";
  // No receipt row exists yet, so the insert branch yields 1.
  EXPECT_EQ(query(*db, next, {"receipt"}), R"([{"value":1}])");
  // The second call takes the update branch: 1 + 1 gives 2.
  EXPECT_EQ(query(*db, next, {"receipt"}), R"([{"value":2}])");
  // Each name keeps its own row, so 'fiscal:dev' starts at 1 however far 'receipt' has risen.
  EXPECT_EQ(query(*db, next, {"fiscal:dev"}), R"([{"value":1}])");
}

TEST_F(Schema, ProductNamesAreFullTextSearchable) {
  // The department goes in first because product's department_id is a foreign key, as the last
  // check of this test shows.
  query(*db, "INSERT INTO department (id, code, name, version) VALUES ('d', 'D', 'Dairy', 1)");
  query(*db, "INSERT INTO product (id, sku, name, receipt_name, department_id, tax_class_id, sell_unit, version) "
             "VALUES ('p1', 'SKU1', 'Fresh Cow Milk', 'MILK 1L', 'd', 'tc-std', 'each', 1)");
  // The search rows share their rowid with product rows, which is what the join relies on to turn
  // a match into a product id.
  const char* match = "SELECT p.id FROM product_fts JOIN product p ON p.rowid = product_fts.rowid "
                      "WHERE product_fts MATCH ?";
  // 'cow' is a word of the product's name.
  EXPECT_EQ(query(*db, match, {"cow"}), R"([{"id":"p1"}])");
  // '1L' appears only in receipt_name, so that column is searched too.
  EXPECT_EQ(query(*db, match, {"1L"}), R"([{"id":"p1"}])");
  query(*db, "UPDATE product SET name = 'Goat Milk' WHERE id = 'p1'");
  // The old word is gone from the search once the name changes, so the index follows updates and
  // not only inserts.
  EXPECT_EQ(query(*db, match, {"cow"}), "[]");
  EXPECT_EQ(query(*db, match, {"goat"}), R"([{"id":"p1"}])");
  // A department that does not exist is refused by the foreign key, and query_error gives the bare
  // message.
  EXPECT_EQ(query_error(*db, "INSERT INTO product (id, sku, name, receipt_name, department_id, tax_class_id, "
                             "sell_unit, version) VALUES ('p2', 'SKU2', 'x', 'x', 'none', 'tc-std', 'each', 1)"),
            "FOREIGN KEY constraint failed");
}

TEST_F(Schema, GhanaTaxSeed) {
  // Three classes are seeded: exempt, standard and zero rated, each with its receipt label and
  // treatment.
  EXPECT_EQ(query(*db, "SELECT id, code, name, label, treatment FROM tax_class ORDER BY id"),
            R"([{"code":"EXEMPT","id":"tc-exempt","label":"E","name":"Exempt","treatment":"exempt"},)"
            R"js({"code":"STD","id":"tc-std","label":"A","name":"Standard rated (VAT + NHIL + GETFund)","treatment":"standard"},)js"
            R"({"code":"ZERO","id":"tc-zero","label":"Z","name":"Zero rated","treatment":"zero_rated"}])");
  // Pins the seeded rates by their store_id, effective_from, open end and version. The standard
  // class applies VAT at 150000 ppm, then NHIL and GETFund Levy at 25000 ppm each, in apply_order
  // 1, 2 and 3, and none is compound. The zero class has a VAT row at 0. In this filtered set the
  // exempt class has no rates at all.
  EXPECT_EQ(query(*db, "SELECT id, tax_class_id AS c, name, component_code AS cc, rate_ppm AS r, is_compound AS k, "
                       "apply_order AS o FROM tax_rate WHERE store_id IS NULL AND effective_from = 1767225600000 "
                       "AND effective_to IS NULL AND version = 1 ORDER BY apply_order, id"),
            R"([{"c":"tc-std","cc":"VAT","id":"tr-gh26-vat","k":0,"name":"VAT","o":1,"r":150000},)"
            R"({"c":"tc-zero","cc":"VAT","id":"tr-gh26-zero","k":0,"name":"VAT","o":1,"r":0},)"
            R"({"c":"tc-std","cc":"NHIL","id":"tr-gh26-nhil","k":0,"name":"NHIL","o":2,"r":25000},)"
            R"({"c":"tc-std","cc":"GETFL","id":"tr-gh26-getfl","k":0,"name":"GETFund Levy","o":3,"r":25000}])");
}

TEST_F(Schema, EffectiveStockAddsUnsyncedMovements) {
  query(*db, "INSERT INTO department (id, code, name, version) VALUES ('d', 'D', 'Dairy', 1)");
  query(*db, "INSERT INTO product (id, sku, name, receipt_name, department_id, tax_class_id, sell_unit, version) "
             "VALUES ('p1', 'SKU1', 'Milk', 'MILK', 'd', 'tc-std', 'each', 1)");
  // 10000 on hand, with 2000 as the reorder point.
  query(*db, "INSERT INTO stock_level (product_id, on_hand_milli, reorder_milli, version) VALUES ('p1', 10000, 2000, 1)");
  // m1 is not yet synced and m2 is. Both are sales of p1 and differ only in amount and flag.
  query(*db, "INSERT INTO stock_movement (id, product_id, qty_delta_milli, reason, at, hlc, synced) VALUES "
             "('m1', 'p1', -1000, 'sale', 1, 'h', 0), ('m2', 'p1', -5000, 'sale', 1, 'h', 1)");
  // The view adds only the unsynced m1 to the level: 10000 - 1000 gives 9000. The synced m2 of
  // -5000 is left out, and reorder_milli passes through unchanged.
  EXPECT_EQ(query(*db, "SELECT * FROM v_stock_effective"),
            R"([{"on_hand_milli":9000,"product_id":"p1","reorder_milli":2000}])");
}

}  // namespace
