#include <gtest/gtest.h>

#include "db_fixture.h"

namespace {

using dbtest::batch_error;
using dbtest::query;
using dbtest::query_error;
using pos::json;

// A lane with one completed sale (line, payment, event, stamped fiscal record) of which a return
// took back 400 of 1000, a voided line and a pending card payment on an open sale, an X and a Z
// report, an audit row and a cash movement.
constexpr const char* kFixture[] = {
    "INSERT INTO store (id, code, name, timezone, currency, version) VALUES ('st', 'S1', 'Shop', 'Africa/Accra', 'GHS', 1)",
    "INSERT INTO terminal (id, store_id, code, lane_number, kind, receipt_prefix, version) "
    "VALUES ('t1', 'st', 'L1', 1, 'staffed', 'L1', 1)",
    "INSERT INTO till_session (id, store_id, terminal_id, employee_id, business_date, status, opening_float, "
    "opened_at, hlc) VALUES ('ts1', 'st', 't1', 'e1', '2026-01-01', 'open', 0, 1, 'h')",
    "INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, receipt_no, business_date, status, "
    "started_at, hlc) VALUES ('s1', 'st', 't1', 'ts1', 'e1', 'L1-1', '2026-01-01', 'completed', 1, 'h')",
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
    "updated_at) VALUES ('pay1', 's1', 1, 'cash', 'captured', 500, 'k1', 1, 1)",
    "INSERT INTO payment (id, sale_id, seq, tender, status, requested_amount, idempotency_key, created_at, "
    "updated_at) VALUES ('pay3', 's2', 9, 'card', 'pending', 500, 'k3', 1, 1)",
    "INSERT INTO payment_event (id, payment_id, to_status, at) VALUES ('pe1', 'pay1', 'captured', 1)",
    "INSERT INTO external_payment_ref (tender, reference, payment_id, sale_id, amount, recorded_at, recorded_by) "
    "VALUES ('card', 'R1', 'pay1', 's1', 500, 1, 'e1')",
    "INSERT INTO fiscal_record (device_id, counter, sale_id, kind, status, receipt_json, issued_at) "
    "VALUES ('dev', 1, 's1', 'sale', 'stamped', '{}', 1)",
    "INSERT INTO shift_report (id, till_session_id, kind, seq, report_json, created_at, created_by) "
    "VALUES ('x1', 'ts1', 'X', 1, '{}', 1, 'e1'), ('z1', 'ts1', 'Z', 1, '{}', 1, 'e1')",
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
};

class Schema : public dbtest::LaneFolder {
 public:
  void SetUp() override {
    LaneFolder::SetUp();
    setenv("POS_DB_KEY", "0123456789abcdef0123456789abcdef", 1);
    db = open_state();
    ASSERT_TRUE(db->conn);
    auto statements = json::array();
    for (const char* sql : kFixture) statements.push_back(json::array({sql, json::array()}));
    ASSERT_EQ(batch_error(*db, statements), "(no error)");
  }
  std::unique_ptr<pos::db::DbState> db;
};

struct RefusalCase {
  const char* name;
  const char* sql;
  const char* error;
};

class Refusal : public Schema, public testing::WithParamInterface<RefusalCase> {};

// A second line of the return r1, taking `qty` of the sold line `original`.
#define RETURN_LINE(qty, original)                                                                           \
  "INSERT INTO sale_line (id, sale_id, line_no, product_id, entry_method, description, qty_milli, unit_price, " \
  "price_source, tax_class_id, extended_amount, net_amount, created_at, original_line_id) "                    \
  "VALUES ('rl2', 'r1', 2, 'p', 'manual', 'Milk', " qty ", 500, 'list', 'tc-std', 0, 0, 1, " original ")"

// Run as a batch: the refusal must also undo the row written before it.
TEST_P(Refusal, RefusesWithTheExactText) {
  const json statements = json::array({json::array({"INSERT INTO local_sequence (name, value) VALUES ('probe', 1)", json::array()}),
                                       json::array({GetParam().sql, json::array()})});
  EXPECT_EQ(batch_error(*db, statements), std::string(GetParam().error) + ": " + GetParam().sql);
  EXPECT_EQ(query(*db, "SELECT COUNT(*) AS n FROM local_sequence"), R"([{"n":0}])");
}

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

TEST_F(Schema, AllowedRowsBesideTheRefusedOnes) {
  const json statements = json::parse(R"js([
    ["UPDATE till_session SET status = 'closed' WHERE id = 'ts1'", []],
    ["INSERT INTO till_session (id, store_id, terminal_id, employee_id, business_date, status, opening_float, opened_at, hlc) VALUES ('ts2', 'st', 't1', 'e1', '2026-01-02', 'open', 0, 1, 'h')", []],
    ["INSERT INTO shift_report (id, till_session_id, kind, seq, report_json, created_at, created_by) VALUES ('x2', 'ts2', 'X', 1, '{}', 1, 'e1')", []],
    ["INSERT INTO fiscal_record (device_id, counter, sale_id, kind, status, receipt_json, issued_at) VALUES ('dev', 2, 's1', 'refund', 'pending', '{}', 1)", []],
    ["INSERT INTO external_payment_ref (tender, reference, payment_id, sale_id, amount, recorded_at, recorded_by) VALUES ('mobile_money', 'R1', 'pay1', 's1', 500, 1, 'e1')", []],
    ["INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, business_date, status, started_at, hlc) VALUES ('s4', 'st', 't1', 'ts1', 'e1', '2026-01-01', 'completed', 1, 'h')", []],
    ["INSERT INTO sale (id, store_id, terminal_id, till_session_id, employee_id, business_date, status, started_at, hlc) VALUES ('s5', 'st', 't1', 'ts1', 'e1', '2026-01-01', 'completed', 1, 'h')", []],
    ["UPDATE sale_line SET voided = 1 WHERE id = 'l2'", []],
    ["UPDATE payment SET status = 'captured', approved_amount = 500, updated_at = 2 WHERE id = 'pay3'", []],
    ["UPDATE payment SET status = 'reversed', approved_amount = 0, updated_at = 3 WHERE id = 'pay3'", []],
    ["INSERT INTO payment (id, sale_id, seq, tender, status, requested_amount, idempotency_key, created_at, updated_at) VALUES ('pay4', 's2', 10, 'cash', 'captured', 500, 'k4', 1, 1)", []],
    ["DELETE FROM payment WHERE id = 'pay4'", []],
    ["INSERT INTO payment (id, sale_id, seq, tender, status, requested_amount, idempotency_key, created_at, updated_at) VALUES ('pay5', 's1', 2, 'cash', 'captured', 1, 'k5', 1, 1)", []],
    ["DELETE FROM cash_movement", []],
    ["INSERT INTO employee (id, code, display_name, role_id, version) VALUES ('e5', '5', 'Abena', 'r-cashier', 1)", []],
    ["INSERT OR IGNORE INTO role_permission (role_id, permission, limit_amount, version) VALUES ('r-cashier', 'line.void', 5, 1)", []],
    ["INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('refund', 'r1', '{}', 'h', 1)", []],
    ["INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at) VALUES ('master', 'product:p1', '{}', 'h', 1)", []],
    [")js" RETURN_LINE("-600", "'l1'") R"js(", []]
  ])js");
  EXPECT_EQ(batch_error(*db, statements), "(no error)");
}

TEST_F(Schema, CountersStartAtOneAndRise) {
  const char* next = "INSERT INTO local_sequence (name, value) VALUES (?, 1) "
                     "ON CONFLICT(name) DO UPDATE SET value = value + 1 RETURNING value";
  EXPECT_EQ(query(*db, next, {"receipt"}), R"([{"value":1}])");
  EXPECT_EQ(query(*db, next, {"receipt"}), R"([{"value":2}])");
  EXPECT_EQ(query(*db, next, {"fiscal:dev"}), R"([{"value":1}])");
}

TEST_F(Schema, ProductNamesAreFullTextSearchable) {
  query(*db, "INSERT INTO department (id, code, name, version) VALUES ('d', 'D', 'Dairy', 1)");
  query(*db, "INSERT INTO product (id, sku, name, receipt_name, department_id, tax_class_id, sell_unit, version) "
             "VALUES ('p1', 'SKU1', 'Fresh Cow Milk', 'MILK 1L', 'd', 'tc-std', 'each', 1)");
  const char* match = "SELECT p.id FROM product_fts JOIN product p ON p.rowid = product_fts.rowid "
                      "WHERE product_fts MATCH ?";
  EXPECT_EQ(query(*db, match, {"cow"}), R"([{"id":"p1"}])");
  EXPECT_EQ(query(*db, match, {"1L"}), R"([{"id":"p1"}])");
  query(*db, "UPDATE product SET name = 'Goat Milk' WHERE id = 'p1'");
  EXPECT_EQ(query(*db, match, {"cow"}), "[]");
  EXPECT_EQ(query(*db, match, {"goat"}), R"([{"id":"p1"}])");
  EXPECT_EQ(query_error(*db, "INSERT INTO product (id, sku, name, receipt_name, department_id, tax_class_id, "
                             "sell_unit, version) VALUES ('p2', 'SKU2', 'x', 'x', 'none', 'tc-std', 'each', 1)"),
            "FOREIGN KEY constraint failed");
}

TEST_F(Schema, GhanaTaxSeed) {
  EXPECT_EQ(query(*db, "SELECT id, code, name, label, treatment FROM tax_class ORDER BY id"),
            R"([{"code":"EXEMPT","id":"tc-exempt","label":"E","name":"Exempt","treatment":"exempt"},)"
            R"js({"code":"STD","id":"tc-std","label":"A","name":"Standard rated (VAT + NHIL + GETFund)","treatment":"standard"},)js"
            R"({"code":"ZERO","id":"tc-zero","label":"Z","name":"Zero rated","treatment":"zero_rated"}])");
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
  query(*db, "INSERT INTO stock_level (product_id, on_hand_milli, reorder_milli, version) VALUES ('p1', 10000, 2000, 1)");
  query(*db, "INSERT INTO stock_movement (id, product_id, qty_delta_milli, reason, at, hlc, synced) VALUES "
             "('m1', 'p1', -1000, 'sale', 1, 'h', 0), ('m2', 'p1', -5000, 'sale', 1, 'h', 1)");
  EXPECT_EQ(query(*db, "SELECT * FROM v_stock_effective"),
            R"([{"on_hand_milli":9000,"product_id":"p1","reorder_milli":2000}])");
}

}  // namespace
