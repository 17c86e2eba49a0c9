-- Payment entry modes, refunds, cost prices, PIN change times, payments awaiting confirmation,
-- external payment references, more outbox streams, the admin role and its permissions.

ALTER TABLE payment ADD COLUMN entry_mode TEXT NOT NULL DEFAULT 'integrated'
  CHECK (entry_mode IN ('integrated', 'external_manual', 'local'));
ALTER TABLE payment ADD COLUMN verified_by TEXT;

ALTER TABLE sale_line ADD COLUMN original_line_id TEXT;
ALTER TABLE sale ADD COLUMN adjustment_total INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sale ADD COLUMN refund_reason TEXT;

CREATE INDEX ix_sale_line_original ON sale_line (original_line_id) WHERE original_line_id IS NOT NULL;
CREATE INDEX ix_sale_original ON sale (original_sale_id) WHERE original_sale_id IS NOT NULL;
CREATE INDEX ix_sale_date ON sale (business_date, completed_at);

ALTER TABLE product ADD COLUMN cost_price INTEGER;
ALTER TABLE employee ADD COLUMN pin_changed_at INTEGER;

CREATE TABLE pending_confirmation (
  sale_id       TEXT PRIMARY KEY,
  payment_id    TEXT NOT NULL UNIQUE,
  tender        TEXT NOT NULL,
  amount        INTEGER NOT NULL,
  request_json  TEXT NOT NULL,
  state_json    TEXT NOT NULL,
  status        TEXT NOT NULL CHECK (status IN ('pending', 'attention', 'confirmed', 'failed', 'cancelled')),
  attempts      INTEGER NOT NULL DEFAULT 0,
  next_check_at INTEGER NOT NULL,
  expires_at    INTEGER NOT NULL,
  created_at    INTEGER NOT NULL,
  created_by    TEXT NOT NULL,
  resolved_at   INTEGER,
  resolved_by   TEXT,
  receipt_no    TEXT,
  detail        TEXT
) WITHOUT ROWID;
CREATE INDEX ix_pending_due ON pending_confirmation (status, next_check_at);

CREATE TABLE external_payment_ref (
  tender      TEXT NOT NULL,
  reference   TEXT NOT NULL,
  payment_id  TEXT NOT NULL,
  sale_id     TEXT NOT NULL,
  amount      INTEGER NOT NULL,
  recorded_at INTEGER NOT NULL,
  recorded_by TEXT NOT NULL,
  approved_by TEXT,
  PRIMARY KEY (tender, reference)
) WITHOUT ROWID;

-- A CHECK cannot be altered in place: the outbox is rebuilt with its rows and seq values.
CREATE TABLE outbox_v2 (
  seq          INTEGER PRIMARY KEY AUTOINCREMENT,
  stream       TEXT NOT NULL CHECK (stream IN ('sale', 'till_session', 'cash_movement', 'stock', 'audit', 'payment',
                                               'fiscal', 'shift_report', 'refund', 'master')),
  entity_id    TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  hlc          TEXT NOT NULL,
  created_at   INTEGER NOT NULL,
  attempts     INTEGER NOT NULL DEFAULT 0,
  next_try_at  INTEGER NOT NULL DEFAULT 0,
  last_error   TEXT,
  acked_at     INTEGER
);
INSERT INTO outbox_v2 SELECT * FROM outbox;
DROP TABLE outbox;
ALTER TABLE outbox_v2 RENAME TO outbox;
CREATE INDEX ix_outbox_pending ON outbox (next_try_at) WHERE acked_at IS NULL;

-- A new lane gets its roles from first-run seeding; only a lane that already has roles gains these.
INSERT INTO role (id, code, name, version)
  SELECT 'r-admin', 'admin', 'Admin', 1
   WHERE EXISTS (SELECT 1 FROM role) AND NOT EXISTS (SELECT 1 FROM role WHERE id = 'r-admin');

WITH grant_row (role_id, permission, limit_amount) AS (
  VALUES
    ('r-supervisor', 'refund', NULL),
    ('r-supervisor', 'payment.external', NULL),
    ('r-supervisor', 'payment.resolve', NULL),
    ('r-supervisor', 'backoffice.products', NULL),
    ('r-cashier', 'payment.external', 50000),
    ('r-admin', 'backoffice.products', NULL),
    ('r-admin', 'backoffice.staff', NULL),
    ('r-admin', 'refund', NULL),
    ('r-admin', 'payment.external', NULL),
    ('r-admin', 'payment.resolve', NULL),
    ('r-admin', 'line.void', NULL),
    ('r-admin', 'price.override', NULL),
    ('r-admin', 'discount.manual', NULL),
    ('r-admin', 'sale.void', NULL),
    ('r-admin', 'cash.drop', NULL),
    ('r-admin', 'drawer.no_sale', NULL),
    ('r-admin', 'expired.override', NULL),
    ('r-admin', 'age.override', NULL),
    ('r-admin', 'sale.suspend', NULL)
)
INSERT OR IGNORE INTO role_permission (role_id, permission, limit_amount, version)
  SELECT g.role_id, g.permission, g.limit_amount, 1
    FROM grant_row g JOIN role r ON r.id = g.role_id;
