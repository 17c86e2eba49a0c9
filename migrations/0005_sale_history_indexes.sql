-- A lane with years of sales: reads that do not slow down as the history grows, and no bytes
-- that no reader needs.

-- The back office's stock figure sums a product's movements: read from the index alone.
CREATE INDEX ix_stock_mv_product ON stock_movement (product_id, qty_delta_milli);

-- Saving a sale settles its journalled payments by sale id.
CREATE INDEX ix_payment_journal_sale ON payment_journal (sale_id);

-- The audit log is read by action (age refusals of a shift, electronic refunds of a sale).
CREATE INDEX ix_audit_action ON audit_log (action, at);

-- Receipt numbers by any part of them (the whole number, its last digits): every run of three
-- characters is indexed; the text itself stays in the sale table.
CREATE VIRTUAL TABLE sale_receipt_fts USING fts5(receipt_no, content='sale', content_rowid='rowid', tokenize='trigram');

CREATE TRIGGER trg_sale_receipt_fts_ai AFTER INSERT ON sale
BEGIN
  INSERT INTO sale_receipt_fts(rowid, receipt_no) VALUES (NEW.rowid, NEW.receipt_no);
END;

CREATE TRIGGER trg_sale_receipt_fts_au AFTER UPDATE OF receipt_no ON sale
BEGIN
  INSERT INTO sale_receipt_fts(sale_receipt_fts, rowid, receipt_no) VALUES ('delete', OLD.rowid, OLD.receipt_no);
  INSERT INTO sale_receipt_fts(rowid, receipt_no) VALUES (NEW.rowid, NEW.receipt_no);
END;

INSERT INTO sale_receipt_fts(sale_receipt_fts) VALUES ('rebuild');

-- The refund screen's newest completed sales: read in order, the first fifty only.
CREATE INDEX ix_sale_completed ON sale (completed_at) WHERE kind = 'sale' AND status = 'completed';

-- Fiscal records are kept with a row id. Without one, a record's receipt JSON (about 2 KB) is
-- too long to stay in its page, and the part that spills takes a page of its own: more than
-- half of every record's bytes were empty pages. Columns, keys, indexes and triggers stay.
CREATE TABLE fiscal_record_v2 (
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
);
INSERT INTO fiscal_record_v2 SELECT * FROM fiscal_record;
DROP TABLE fiscal_record;
ALTER TABLE fiscal_record_v2 RENAME TO fiscal_record;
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

-- Indexes no read needs, dropped for their bytes: a sale's lines and payments are found through
-- their unique (sale_id, line_no) and (sale_id, seq) keys, a product's movements through
-- ix_stock_mv_product, and nothing looks for sale lines by product.
DROP INDEX ix_sale_line_sale;
DROP INDEX ix_payment_sale;
DROP INDEX ix_stock_mv_unsynced;
DROP INDEX ix_sale_line_product;
