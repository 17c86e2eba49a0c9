-- Reads that must not slow down as the sale history grows.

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

-- Indexes no read needs, dropped for their bytes: a sale's lines and payments are found through
-- their unique (sale_id, line_no) and (sale_id, seq) keys, a product's movements through
-- ix_stock_mv_product, and nothing looks for sale lines by product.
DROP INDEX ix_sale_line_sale;
DROP INDEX ix_payment_sale;
DROP INDEX ix_stock_mv_unsynced;
DROP INDEX ix_sale_line_product;
