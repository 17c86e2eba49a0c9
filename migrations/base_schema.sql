-- Lane database, schema version 1. Later shapes come from the numbered migrations only,
-- so this script must keep describing version 1 exactly.

-- Store, tax and catalogue

CREATE TABLE store (
  id            TEXT PRIMARY KEY,
  code          TEXT NOT NULL UNIQUE,
  name          TEXT NOT NULL,
  timezone      TEXT NOT NULL,
  currency      TEXT NOT NULL CHECK (length(currency) = 3),
  tax_inclusive INTEGER NOT NULL DEFAULT 0 CHECK (tax_inclusive IN (0, 1)),
  cash_rounding INTEGER NOT NULL DEFAULT 1,
  country       TEXT NOT NULL DEFAULT 'GH',
  seller_tax_id TEXT,
  address_json  TEXT,
  version       INTEGER NOT NULL,
  deleted       INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE terminal (
  id               TEXT PRIMARY KEY,
  store_id         TEXT NOT NULL REFERENCES store(id),
  code             TEXT NOT NULL,
  lane_number      INTEGER NOT NULL,
  kind             TEXT NOT NULL CHECK (kind IN ('staffed', 'self_checkout', 'service_desk')),
  receipt_prefix   TEXT NOT NULL,
  fiscal_device_id TEXT,
  hardware_json    TEXT,
  version          INTEGER NOT NULL,
  deleted          INTEGER NOT NULL DEFAULT 0,
  UNIQUE (store_id, code)
);

CREATE TABLE tax_class (
  id        TEXT PRIMARY KEY,
  code      TEXT NOT NULL UNIQUE,
  name      TEXT NOT NULL,
  label     TEXT NOT NULL DEFAULT 'A',
  treatment TEXT NOT NULL DEFAULT 'standard' CHECK (treatment IN ('standard', 'zero_rated', 'exempt')),
  version   INTEGER NOT NULL,
  deleted   INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE tax_rate (
  id             TEXT PRIMARY KEY,
  tax_class_id   TEXT NOT NULL REFERENCES tax_class(id),
  store_id       TEXT REFERENCES store(id),
  name           TEXT NOT NULL,
  component_code TEXT NOT NULL DEFAULT 'VAT',
  rate_ppm       INTEGER NOT NULL CHECK (rate_ppm >= 0),
  is_compound    INTEGER NOT NULL DEFAULT 0,
  apply_order    INTEGER NOT NULL DEFAULT 0,
  effective_from INTEGER NOT NULL,
  effective_to   INTEGER,
  version        INTEGER NOT NULL,
  deleted        INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX ix_tax_rate_class ON tax_rate (tax_class_id, effective_from);

CREATE TABLE department (
  id        TEXT PRIMARY KEY,
  parent_id TEXT REFERENCES department(id),
  code      TEXT NOT NULL UNIQUE,
  name      TEXT NOT NULL,
  age_min   INTEGER,
  version   INTEGER NOT NULL,
  deleted   INTEGER NOT NULL DEFAULT 0
);

-- Keeps its row id: product_fts is keyed by it.
CREATE TABLE product (
  id                 TEXT PRIMARY KEY,
  sku                TEXT NOT NULL UNIQUE,
  name               TEXT NOT NULL,
  receipt_name       TEXT NOT NULL,
  department_id      TEXT NOT NULL REFERENCES department(id),
  tax_class_id       TEXT NOT NULL REFERENCES tax_class(id),
  sell_unit          TEXT NOT NULL CHECK (sell_unit IN ('each', 'kg', 'lb', 'l')),
  is_weighed         INTEGER NOT NULL DEFAULT 0,
  default_tare_g     INTEGER NOT NULL DEFAULT 0,
  age_min            INTEGER,
  qty_prompt         INTEGER NOT NULL DEFAULT 0,
  discountable       INTEGER NOT NULL DEFAULT 1,
  returnable         INTEGER NOT NULL DEFAULT 1,
  track_stock        INTEGER NOT NULL DEFAULT 1,
  deposit_product_id TEXT REFERENCES product(id),
  tender_flags       INTEGER NOT NULL DEFAULT 0,
  active             INTEGER NOT NULL DEFAULT 1,
  version            INTEGER NOT NULL,
  deleted            INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX ix_product_dept ON product (department_id);

CREATE VIRTUAL TABLE product_fts USING fts5(name, receipt_name, content='product', content_rowid='rowid');

CREATE TABLE product_code (
  code           TEXT PRIMARY KEY,
  product_id     TEXT NOT NULL REFERENCES product(id),
  kind           TEXT NOT NULL CHECK (kind IN ('ean13', 'upc_a', 'upc_e', 'ean8', 'gtin14', 'plu', 'internal', 'qr')),
  pack_qty_milli INTEGER NOT NULL DEFAULT 1000,
  version        INTEGER NOT NULL,
  deleted        INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;
CREATE INDEX ix_product_code_product ON product_code (product_id);

CREATE TABLE variable_measure_rule (
  id                    TEXT PRIMARY KEY,
  prefix                TEXT NOT NULL,
  total_length          INTEGER NOT NULL,
  item_start            INTEGER NOT NULL,
  item_len              INTEGER NOT NULL,
  value_start           INTEGER NOT NULL,
  value_len             INTEGER NOT NULL,
  value_kind            TEXT NOT NULL CHECK (value_kind IN ('price', 'weight_g', 'count')),
  value_decimals        INTEGER NOT NULL DEFAULT 2,
  has_price_check_digit INTEGER NOT NULL DEFAULT 0,
  priority              INTEGER NOT NULL DEFAULT 0,
  version               INTEGER NOT NULL,
  deleted               INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE price (
  id             TEXT PRIMARY KEY,
  product_id     TEXT NOT NULL REFERENCES product(id),
  store_id       TEXT REFERENCES store(id),
  price_list     TEXT NOT NULL DEFAULT 'regular',
  unit_price     INTEGER NOT NULL CHECK (unit_price >= 0),
  effective_from INTEGER NOT NULL,
  effective_to   INTEGER,
  priority       INTEGER NOT NULL DEFAULT 0,
  version        INTEGER NOT NULL,
  deleted        INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX ix_price_lookup ON price (product_id, price_list, effective_from DESC);

CREATE TABLE promotion (
  id              TEXT PRIMARY KEY,
  code            TEXT NOT NULL UNIQUE,
  name            TEXT NOT NULL,
  kind            TEXT NOT NULL CHECK (kind IN ('bogo', 'tiered_qty', 'mix_match', 'basket_threshold', 'coupon',
                                                'time_markdown', 'loyalty_price', 'multi_buy_price')),
  rule_json       TEXT NOT NULL,
  priority        INTEGER NOT NULL DEFAULT 0,
  stackable       INTEGER NOT NULL DEFAULT 0,
  exclusive_group TEXT,
  requires_member INTEGER NOT NULL DEFAULT 0,
  coupon_code     TEXT,
  starts_at       INTEGER NOT NULL,
  ends_at         INTEGER,
  schedule_json   TEXT,
  max_per_txn     INTEGER,
  version         INTEGER NOT NULL,
  deleted         INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX ix_promotion_active ON promotion (starts_at, ends_at);

CREATE TABLE promotion_target (
  promotion_id TEXT NOT NULL REFERENCES promotion(id),
  target_kind  TEXT NOT NULL CHECK (target_kind IN ('product', 'department')),
  target_id    TEXT NOT NULL,
  role         TEXT NOT NULL CHECK (role IN ('qualifier', 'reward', 'both')),
  version      INTEGER NOT NULL,
  deleted      INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (promotion_id, target_kind, target_id, role)
) WITHOUT ROWID;
CREATE INDEX ix_promotion_target_rev ON promotion_target (target_kind, target_id);

-- Staff

CREATE TABLE role (
  id      TEXT PRIMARY KEY,
  code    TEXT NOT NULL UNIQUE,
  name    TEXT NOT NULL,
  version INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE role_permission (
  role_id      TEXT NOT NULL REFERENCES role(id),
  permission   TEXT NOT NULL,
  limit_amount INTEGER,
  version      INTEGER NOT NULL,
  deleted      INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (role_id, permission)
) WITHOUT ROWID;

CREATE TABLE employee (
  id             TEXT PRIMARY KEY,
  code           TEXT NOT NULL UNIQUE,
  display_name   TEXT NOT NULL,
  role_id        TEXT NOT NULL REFERENCES role(id),
  pin_hash       TEXT,
  badge_uid_hash TEXT,
  active         INTEGER NOT NULL DEFAULT 1,
  version        INTEGER NOT NULL,
  deleted        INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX ux_employee_badge ON employee (badge_uid_hash) WHERE badge_uid_hash IS NOT NULL;

CREATE TABLE loyalty_member (
  id             TEXT PRIMARY KEY,
  card_hash      TEXT NOT NULL UNIQUE,
  display_name   TEXT,
  tier           TEXT,
  points_balance INTEGER NOT NULL DEFAULT 0,
  version        INTEGER NOT NULL,
  deleted        INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE stock_level (
  product_id    TEXT PRIMARY KEY REFERENCES product(id),
  on_hand_milli INTEGER NOT NULL,
  reorder_milli INTEGER,
  version       INTEGER NOT NULL
) WITHOUT ROWID;

-- Counters and tills

CREATE TABLE local_sequence (
  name  TEXT PRIMARY KEY,
  value INTEGER NOT NULL
) WITHOUT ROWID;

CREATE TABLE till_session (
  id                   TEXT PRIMARY KEY,
  store_id             TEXT NOT NULL,
  terminal_id          TEXT NOT NULL,
  employee_id          TEXT NOT NULL,
  business_date        TEXT NOT NULL,
  status               TEXT NOT NULL CHECK (status IN ('open', 'counting', 'closed')),
  opening_float        INTEGER NOT NULL,
  expected_cash        INTEGER,
  counted_cash         INTEGER,
  count_json           TEXT,
  z_report_no          INTEGER,
  opened_at            INTEGER NOT NULL,
  closed_at            INTEGER,
  closed_by            TEXT,
  cash_variance        INTEGER,
  variance_approved_by TEXT,
  hlc                  TEXT NOT NULL
);
CREATE UNIQUE INDEX ux_one_open_session ON till_session (terminal_id) WHERE status <> 'closed';

-- Sales, payments and stock

CREATE TABLE sale (
  id                TEXT PRIMARY KEY,
  store_id          TEXT NOT NULL,
  terminal_id       TEXT NOT NULL,
  till_session_id   TEXT NOT NULL REFERENCES till_session(id),
  employee_id       TEXT NOT NULL,
  receipt_no        TEXT UNIQUE,
  business_date     TEXT NOT NULL,
  kind              TEXT NOT NULL DEFAULT 'sale' CHECK (kind IN ('sale', 'return', 'exchange', 'no_sale')),
  status            TEXT NOT NULL CHECK (status IN ('open', 'suspended', 'tendering', 'completed', 'voided')),
  training_mode     INTEGER NOT NULL DEFAULT 0,
  loyalty_member_id TEXT,
  original_sale_id  TEXT,
  buyer_tax_id      TEXT,
  buyer_name        TEXT,
  subtotal          INTEGER NOT NULL DEFAULT 0,
  discount_total    INTEGER NOT NULL DEFAULT 0,
  tax_total         INTEGER NOT NULL DEFAULT 0,
  rounding_adj      INTEGER NOT NULL DEFAULT 0,
  total             INTEGER NOT NULL DEFAULT 0,
  tendered_total    INTEGER NOT NULL DEFAULT 0,
  change_given      INTEGER NOT NULL DEFAULT 0,
  suspended_at      INTEGER,
  suspended_by      TEXT,
  recall_token      TEXT,
  void_reason       TEXT,
  void_approved_by  TEXT,
  started_at        INTEGER NOT NULL,
  completed_at      INTEGER,
  hlc               TEXT NOT NULL
);
CREATE INDEX ix_sale_session ON sale (till_session_id, status);
CREATE INDEX ix_sale_suspended ON sale (status, suspended_at) WHERE status = 'suspended';

CREATE TABLE sale_line (
  id                  TEXT PRIMARY KEY,
  sale_id             TEXT NOT NULL REFERENCES sale(id),
  line_no             INTEGER NOT NULL,
  product_id          TEXT NOT NULL,
  parent_line_id      TEXT REFERENCES sale_line(id),
  scanned_code        TEXT,
  entry_method        TEXT NOT NULL CHECK (entry_method IN ('scan', 'plu', 'search', 'manual', 'variable_barcode',
                                                            'scale')),
  description         TEXT NOT NULL,
  qty_milli           INTEGER NOT NULL,
  weight_g            INTEGER,
  tare_g              INTEGER,
  unit_price          INTEGER NOT NULL,
  price_source        TEXT NOT NULL CHECK (price_source IN ('list', 'override', 'variable_barcode')),
  original_unit_price INTEGER,
  override_by         TEXT,
  tax_class_id        TEXT NOT NULL,
  extended_amount     INTEGER NOT NULL,
  discount_amount     INTEGER NOT NULL DEFAULT 0,
  tax_amount          INTEGER NOT NULL DEFAULT 0,
  net_amount          INTEGER NOT NULL,
  age_verified_by     TEXT,
  age_check_method    TEXT CHECK (age_check_method IN ('visual', 'id_scan', 'dob_entry')),
  voided              INTEGER NOT NULL DEFAULT 0,
  voided_at           INTEGER,
  voided_by           TEXT,
  void_approved_by    TEXT,
  created_at          INTEGER NOT NULL,
  UNIQUE (sale_id, line_no)
);
CREATE INDEX ix_sale_line_product ON sale_line (product_id);
CREATE INDEX ix_sale_line_sale ON sale_line (sale_id);

CREATE TABLE sale_line_discount (
  id           TEXT PRIMARY KEY,
  sale_line_id TEXT NOT NULL REFERENCES sale_line(id),
  promotion_id TEXT,
  coupon_code  TEXT,
  kind         TEXT NOT NULL CHECK (kind IN ('promotion', 'coupon', 'manual_pct', 'manual_amt', 'staff', 'loyalty')),
  amount       INTEGER NOT NULL,
  label        TEXT NOT NULL,
  approved_by  TEXT
);
CREATE INDEX ix_sld_line ON sale_line_discount (sale_line_id);

CREATE TABLE sale_tax (
  sale_id        TEXT NOT NULL REFERENCES sale(id),
  tax_rate_id    TEXT NOT NULL,
  rate_ppm       INTEGER NOT NULL,
  taxable_amount INTEGER NOT NULL,
  tax_amount     INTEGER NOT NULL,
  PRIMARY KEY (sale_id, tax_rate_id)
) WITHOUT ROWID;

CREATE TABLE payment (
  id               TEXT PRIMARY KEY,
  sale_id          TEXT NOT NULL REFERENCES sale(id),
  seq              INTEGER NOT NULL,
  tender           TEXT NOT NULL CHECK (tender IN ('cash', 'card', 'contactless', 'mobile_money', 'mobile_wallet', 'ebt',
                                                   'gift_card', 'voucher', 'store_credit', 'loyalty_points')),
  status           TEXT NOT NULL CHECK (status IN ('pending', 'authorized', 'partial', 'captured', 'declined',
                                                   'cancelled', 'voided', 'reversed', 'unknown')),
  requested_amount INTEGER NOT NULL,
  approved_amount  INTEGER NOT NULL DEFAULT 0,
  idempotency_key  TEXT NOT NULL UNIQUE,
  processor_ref    TEXT,
  auth_code        TEXT,
  card_brand       TEXT,
  pan_last4        TEXT CHECK (pan_last4 IS NULL OR length(pan_last4) = 4),
  emv_aid          TEXT,
  wallet_masked    TEXT,
  stand_in         INTEGER NOT NULL DEFAULT 0,
  receipt_lines    TEXT,
  created_at       INTEGER NOT NULL,
  updated_at       INTEGER NOT NULL,
  UNIQUE (sale_id, seq)
);
CREATE INDEX ix_payment_sale ON payment (sale_id);

CREATE TABLE payment_event (
  id           TEXT PRIMARY KEY,
  payment_id   TEXT NOT NULL REFERENCES payment(id),
  from_status  TEXT,
  to_status    TEXT NOT NULL,
  payload_json TEXT,
  at           INTEGER NOT NULL
);
CREATE INDEX ix_payment_event ON payment_event (payment_id, at);

CREATE TABLE cash_movement (
  id              TEXT PRIMARY KEY,
  till_session_id TEXT NOT NULL REFERENCES till_session(id),
  kind            TEXT NOT NULL CHECK (kind IN ('float', 'drop', 'pickup', 'paid_in', 'paid_out', 'no_sale')),
  amount          INTEGER NOT NULL,
  reason          TEXT,
  employee_id     TEXT NOT NULL,
  approved_by     TEXT,
  at              INTEGER NOT NULL,
  hlc             TEXT NOT NULL
);
CREATE INDEX ix_cash_mv_session ON cash_movement (till_session_id);

CREATE TABLE stock_movement (
  id              TEXT PRIMARY KEY,
  product_id      TEXT NOT NULL,
  qty_delta_milli INTEGER NOT NULL,
  reason          TEXT NOT NULL CHECK (reason IN ('sale', 'return', 'line_void', 'waste', 'adjust')),
  ref_id          TEXT,
  at              INTEGER NOT NULL,
  hlc             TEXT NOT NULL,
  synced          INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX ix_stock_mv_unsynced ON stock_movement (product_id) WHERE synced = 0;

CREATE VIEW v_stock_effective AS
  SELECT sl.product_id AS product_id,
         sl.on_hand_milli + COALESCE(SUM(sm.qty_delta_milli), 0) AS on_hand_milli,
         sl.reorder_milli AS reorder_milli
    FROM stock_level sl
    LEFT JOIN stock_movement sm ON sm.product_id = sl.product_id AND sm.synced = 0
   GROUP BY sl.product_id;

-- Fiscal documents: kept apart from sale because a stamp may arrive after the sale is final.

CREATE TABLE fiscal_record (
  device_id    TEXT NOT NULL,
  counter      INTEGER NOT NULL,
  sale_id      TEXT NOT NULL REFERENCES sale(id),
  kind         TEXT NOT NULL CHECK (kind IN ('sale', 'refund')),
  status       TEXT NOT NULL CHECK (status IN ('pending', 'stamped', 'rejected')),
  receipt_json TEXT NOT NULL,
  sdc_id       TEXT,
  signature    TEXT,
  qr_payload   TEXT,
  stamped_at   INTEGER,
  attempts     INTEGER NOT NULL DEFAULT 0,
  last_error   TEXT,
  issued_at    INTEGER NOT NULL,
  PRIMARY KEY (device_id, counter)
) WITHOUT ROWID;
CREATE INDEX ix_fiscal_pending ON fiscal_record (status, issued_at) WHERE status <> 'stamped';
CREATE UNIQUE INDEX ux_fiscal_sale ON fiscal_record (sale_id, kind);

CREATE TRIGGER trg_fiscal_stamp_final BEFORE UPDATE ON fiscal_record
  WHEN OLD.status = 'stamped'
BEGIN
  SELECT RAISE(ABORT, 'stamped fiscal record is immutable');
END;

CREATE TRIGGER trg_fiscal_no_delete BEFORE DELETE ON fiscal_record
BEGIN
  SELECT RAISE(ABORT, 'fiscal records are never deleted');
END;

-- Audit, outbox and recovery

CREATE TABLE audit_log (
  seq         INTEGER PRIMARY KEY,
  id          TEXT NOT NULL UNIQUE,
  terminal_id TEXT NOT NULL,
  at          INTEGER NOT NULL,
  hlc         TEXT NOT NULL,
  employee_id TEXT,
  approver_id TEXT,
  action      TEXT NOT NULL,
  entity_type TEXT,
  entity_id   TEXT,
  detail_json TEXT,
  prev_hash   TEXT NOT NULL,
  hash        TEXT NOT NULL
);

CREATE TABLE outbox (
  seq          INTEGER PRIMARY KEY AUTOINCREMENT,
  stream       TEXT NOT NULL CHECK (stream IN ('sale', 'till_session', 'cash_movement', 'stock', 'audit', 'payment',
                                               'fiscal', 'shift_report')),
  entity_id    TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  hlc          TEXT NOT NULL,
  created_at   INTEGER NOT NULL,
  attempts     INTEGER NOT NULL DEFAULT 0,
  next_try_at  INTEGER NOT NULL DEFAULT 0,
  last_error   TEXT,
  acked_at     INTEGER
);
CREATE INDEX ix_outbox_pending ON outbox (next_try_at) WHERE acked_at IS NULL;

CREATE TABLE sync_cursor (
  stream    TEXT PRIMARY KEY,
  version   INTEGER NOT NULL,
  synced_at INTEGER NOT NULL
) WITHOUT ROWID;

CREATE TABLE cart_checkpoint (
  terminal_id  TEXT PRIMARY KEY,
  cart_id      TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  saved_at     INTEGER NOT NULL
) WITHOUT ROWID;

CREATE TABLE payment_journal (
  payment_id   TEXT PRIMARY KEY,
  sale_id      TEXT NOT NULL,
  request_json TEXT NOT NULL,
  status       TEXT NOT NULL,
  detail_json  TEXT,
  updated_at   INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX ix_payment_journal_open ON payment_journal (status);

CREATE TABLE suspended_cart (
  id           TEXT PRIMARY KEY,
  terminal_id  TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  suspended_at INTEGER NOT NULL,
  suspended_by TEXT NOT NULL
) WITHOUT ROWID;

CREATE TABLE auth_failure (
  employee_id  TEXT PRIMARY KEY,
  failures     INTEGER NOT NULL,
  locked_until INTEGER,
  updated_at   INTEGER NOT NULL
) WITHOUT ROWID;

CREATE TABLE shift_report (
  id              TEXT PRIMARY KEY,
  till_session_id TEXT NOT NULL REFERENCES till_session(id),
  kind            TEXT NOT NULL CHECK (kind IN ('X', 'Z')),
  seq             INTEGER NOT NULL,
  report_json     TEXT NOT NULL,
  created_at      INTEGER NOT NULL,
  created_by      TEXT NOT NULL
) WITHOUT ROWID;
CREATE UNIQUE INDEX ux_z_report ON shift_report (kind, seq) WHERE kind = 'Z';

CREATE TRIGGER trg_shift_report_no_update BEFORE UPDATE ON shift_report
BEGIN
  SELECT RAISE(ABORT, 'shift reports are immutable');
END;

CREATE TRIGGER trg_shift_report_no_delete BEFORE DELETE ON shift_report
BEGIN
  SELECT RAISE(ABORT, 'shift reports are immutable');
END;

-- Records that are final once written

CREATE TRIGGER trg_sale_immutable BEFORE UPDATE ON sale
  WHEN OLD.status IN ('completed', 'voided')
BEGIN
  SELECT RAISE(ABORT, 'sale is finalised and immutable');
END;

CREATE TRIGGER trg_sale_no_delete BEFORE DELETE ON sale
BEGIN
  SELECT RAISE(ABORT, 'sales are never deleted; void instead');
END;

CREATE TRIGGER trg_line_immutable BEFORE UPDATE ON sale_line
  WHEN (SELECT status FROM sale WHERE id = OLD.sale_id) IN ('completed', 'voided')
BEGIN
  SELECT RAISE(ABORT, 'line of finalised sale is immutable');
END;

CREATE TRIGGER trg_line_no_delete BEFORE DELETE ON sale_line
BEGIN
  SELECT RAISE(ABORT, 'lines are voided, never deleted');
END;

CREATE TRIGGER trg_line_unvoid BEFORE UPDATE OF voided ON sale_line
  WHEN OLD.voided = 1 AND NEW.voided = 0
BEGIN
  SELECT RAISE(ABORT, 'a voided line cannot be un-voided');
END;

CREATE TRIGGER trg_payment_event_no_update BEFORE UPDATE ON payment_event
BEGIN
  SELECT RAISE(ABORT, 'payment_event is append-only');
END;

CREATE TRIGGER trg_audit_no_update BEFORE UPDATE ON audit_log
BEGIN
  SELECT RAISE(ABORT, 'audit_log is append-only');
END;

CREATE TRIGGER trg_audit_no_delete BEFORE DELETE ON audit_log
BEGIN
  SELECT RAISE(ABORT, 'audit_log is append-only');
END;

CREATE TRIGGER trg_cash_mv_no_update BEFORE UPDATE ON cash_movement
BEGIN
  SELECT RAISE(ABORT, 'cash_movement is append-only');
END;

-- Full-text index upkeep (product rows are never deleted, so there is no delete trigger)

CREATE TRIGGER trg_product_fts_ai AFTER INSERT ON product
BEGIN
  INSERT INTO product_fts(rowid, name, receipt_name) VALUES (NEW.rowid, NEW.name, NEW.receipt_name);
END;

CREATE TRIGGER trg_product_fts_au AFTER UPDATE ON product
BEGIN
  INSERT INTO product_fts(product_fts, rowid, name, receipt_name) VALUES ('delete', OLD.rowid, OLD.name, OLD.receipt_name);
  INSERT INTO product_fts(rowid, name, receipt_name) VALUES (NEW.rowid, NEW.name, NEW.receipt_name);
END;
