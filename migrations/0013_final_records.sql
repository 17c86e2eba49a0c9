-- A final sale's records, and the lane's ledgers, stay as made whatever the statement.
--
-- The guards before this one watch UPDATE and DELETE. Two other ways went round them. A REPLACE
-- (INSERT OR REPLACE, REPLACE INTO, UPDATE OR REPLACE) deletes the rows in its way without firing
-- their DELETE triggers, as recursive triggers are off, and writes its own in their place. And a
-- plain INSERT added a payment or a line to a sale already completed.
--
-- A row is final when: a sale is completed or voided, and with it its lines, their discounts, its
-- taxes, payments and external payment references; a fiscal record is stamped; a till session is
-- closed; and always, for the append-only ledgers: payment events, stock movements, cash movements,
-- shift reports and the audit log.

-- Replacing. An INSERT trigger cannot tell a REPLACE from a plain INSERT, and a plain INSERT that
-- meets a stored key must still fail with the engine's own text (the lane reads it: a receipt or Z
-- number already used), as an INSERT OR IGNORE must still skip its row. So the BEFORE INSERT
-- trigger only notes here that the row meets a final row on one of its keys, and the AFTER INSERT
-- trigger, which runs only when the row went in all the same, that is when a REPLACE deleted the
-- final row to make room, refuses the statement. The note is cleared before each row, so one left
-- by a skipped row judges no other. NEW.rowid is -1 while the engine has still to choose it.
CREATE TABLE final_row_conflict (
  table_name TEXT PRIMARY KEY
) WITHOUT ROWID;

-- Adding. The lane writes a sale whole in one batch: the sale row, already completed, then its
-- lines, discounts, taxes, payments and references, and last its outbox row ("sale", or "refund" for
-- a return). That outbox row seals the sale: nothing is added to it afterwards. The sales stored
-- before this version were written whole, and are sealed here.
CREATE TABLE sale_sealed (
  sale_id TEXT PRIMARY KEY
) WITHOUT ROWID;
INSERT INTO sale_sealed (sale_id) SELECT id FROM sale;

CREATE TRIGGER trg_sale_sealed_by_outbox AFTER INSERT ON outbox
  WHEN NEW.stream IN ('sale', 'refund')
BEGIN
  INSERT INTO sale_sealed (sale_id) SELECT id FROM sale
   WHERE id = NEW.entity_id AND NOT EXISTS (SELECT 1 FROM sale_sealed WHERE sale_id = NEW.entity_id);
END;

CREATE TRIGGER trg_sale_sealed_no_update BEFORE UPDATE ON sale_sealed
BEGIN
  SELECT RAISE(ABORT, 'a sealed sale stays sealed');
END;

CREATE TRIGGER trg_sale_sealed_no_delete BEFORE DELETE ON sale_sealed
BEGIN
  SELECT RAISE(ABORT, 'a sealed sale stays sealed');
END;

-- sale

CREATE TRIGGER trg_sale_replace_noted BEFORE INSERT ON sale
BEGIN
  DELETE FROM final_row_conflict WHERE table_name = 'sale';
  INSERT INTO final_row_conflict (table_name) SELECT 'sale' WHERE EXISTS (
    SELECT 1 FROM sale
     WHERE (id = NEW.id OR receipt_no = NEW.receipt_no OR (rowid = NEW.rowid AND NEW.rowid <> -1))
       AND status IN ('completed', 'voided'));
END;

CREATE TRIGGER trg_sale_no_replace AFTER INSERT ON sale
  WHEN EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'sale')
BEGIN
  SELECT RAISE(ABORT, 'sale is finalised and immutable');
END;

CREATE TRIGGER trg_sale_no_replace_by_update BEFORE UPDATE ON sale
  WHEN EXISTS (SELECT 1 FROM sale
                WHERE rowid <> OLD.rowid AND (id = NEW.id OR receipt_no = NEW.receipt_no OR rowid = NEW.rowid)
                  AND status IN ('completed', 'voided'))
BEGIN
  SELECT RAISE(ABORT, 'sale is finalised and immutable');
END;

-- sale_line

CREATE TRIGGER trg_line_replace_noted BEFORE INSERT ON sale_line
BEGIN
  DELETE FROM final_row_conflict WHERE table_name = 'sale_line';
  INSERT INTO final_row_conflict (table_name) SELECT 'sale_line' WHERE EXISTS (
    SELECT 1 FROM sale_line l JOIN sale s ON s.id = l.sale_id
     WHERE (l.id = NEW.id OR (l.sale_id = NEW.sale_id AND l.line_no = NEW.line_no)
            OR (l.rowid = NEW.rowid AND NEW.rowid <> -1))
       AND s.status IN ('completed', 'voided'));
END;

CREATE TRIGGER trg_line_no_replace AFTER INSERT ON sale_line
  WHEN EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'sale_line')
    OR (EXISTS (SELECT 1 FROM sale_sealed WHERE sale_id = NEW.sale_id)
        AND (SELECT status FROM sale WHERE id = NEW.sale_id) IN ('completed', 'voided'))
BEGIN
  SELECT RAISE(ABORT, 'line of finalised sale is immutable');
END;

CREATE TRIGGER trg_line_into_final BEFORE UPDATE ON sale_line
  WHEN (SELECT status FROM sale WHERE id = NEW.sale_id) IN ('completed', 'voided')
    OR EXISTS (SELECT 1 FROM sale_line l JOIN sale s ON s.id = l.sale_id
                WHERE l.rowid <> OLD.rowid AND (l.id = NEW.id OR l.rowid = NEW.rowid)
                  AND s.status IN ('completed', 'voided'))
BEGIN
  SELECT RAISE(ABORT, 'line of finalised sale is immutable');
END;

-- sale_line_discount

CREATE TRIGGER trg_discount_replace_noted BEFORE INSERT ON sale_line_discount
BEGIN
  DELETE FROM final_row_conflict WHERE table_name = 'sale_line_discount';
  INSERT INTO final_row_conflict (table_name) SELECT 'sale_line_discount' WHERE EXISTS (
    SELECT 1 FROM sale_line_discount d JOIN sale_line l ON l.id = d.sale_line_id JOIN sale s ON s.id = l.sale_id
     WHERE (d.id = NEW.id OR (d.rowid = NEW.rowid AND NEW.rowid <> -1))
       AND s.status IN ('completed', 'voided'));
END;

CREATE TRIGGER trg_discount_no_replace AFTER INSERT ON sale_line_discount
  WHEN EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'sale_line_discount')
    OR EXISTS (SELECT 1 FROM sale_line l JOIN sale s ON s.id = l.sale_id JOIN sale_sealed z ON z.sale_id = s.id
                WHERE l.id = NEW.sale_line_id AND s.status IN ('completed', 'voided'))
BEGIN
  SELECT RAISE(ABORT, 'discount of finalised sale is immutable');
END;

CREATE TRIGGER trg_discount_immutable BEFORE UPDATE ON sale_line_discount
  WHEN EXISTS (SELECT 1 FROM sale_line l JOIN sale s ON s.id = l.sale_id
                WHERE l.id IN (OLD.sale_line_id, NEW.sale_line_id) AND s.status IN ('completed', 'voided'))
    OR EXISTS (SELECT 1 FROM sale_line_discount d JOIN sale_line l ON l.id = d.sale_line_id JOIN sale s ON s.id = l.sale_id
                WHERE d.rowid <> OLD.rowid AND (d.id = NEW.id OR d.rowid = NEW.rowid)
                  AND s.status IN ('completed', 'voided'))
BEGIN
  SELECT RAISE(ABORT, 'discount of finalised sale is immutable');
END;

CREATE TRIGGER trg_discount_no_delete BEFORE DELETE ON sale_line_discount
  WHEN EXISTS (SELECT 1 FROM sale_line l JOIN sale s ON s.id = l.sale_id
                WHERE l.id = OLD.sale_line_id AND s.status IN ('completed', 'voided'))
BEGIN
  SELECT RAISE(ABORT, 'discount of finalised sale is never deleted');
END;

-- sale_tax (no row id: its key holds its sale)

CREATE TRIGGER trg_sale_tax_replace_noted BEFORE INSERT ON sale_tax
BEGIN
  DELETE FROM final_row_conflict WHERE table_name = 'sale_tax';
  INSERT INTO final_row_conflict (table_name) SELECT 'sale_tax' WHERE EXISTS (
    SELECT 1 FROM sale_tax t JOIN sale s ON s.id = t.sale_id
     WHERE t.sale_id = NEW.sale_id AND t.tax_rate_id = NEW.tax_rate_id AND s.status IN ('completed', 'voided'));
END;

CREATE TRIGGER trg_sale_tax_no_replace AFTER INSERT ON sale_tax
  WHEN EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'sale_tax')
    OR (EXISTS (SELECT 1 FROM sale_sealed WHERE sale_id = NEW.sale_id)
        AND (SELECT status FROM sale WHERE id = NEW.sale_id) IN ('completed', 'voided'))
BEGIN
  SELECT RAISE(ABORT, 'tax of finalised sale is immutable');
END;

CREATE TRIGGER trg_sale_tax_immutable BEFORE UPDATE ON sale_tax
  WHEN (SELECT status FROM sale WHERE id = OLD.sale_id) IN ('completed', 'voided')
    OR (SELECT status FROM sale WHERE id = NEW.sale_id) IN ('completed', 'voided')
BEGIN
  SELECT RAISE(ABORT, 'tax of finalised sale is immutable');
END;

CREATE TRIGGER trg_sale_tax_no_delete BEFORE DELETE ON sale_tax
  WHEN (SELECT status FROM sale WHERE id = OLD.sale_id) IN ('completed', 'voided')
BEGIN
  SELECT RAISE(ABORT, 'tax of finalised sale is never deleted');
END;

-- payment (its update and delete guards are migration 12's)

CREATE TRIGGER trg_payment_replace_noted BEFORE INSERT ON payment
BEGIN
  DELETE FROM final_row_conflict WHERE table_name = 'payment';
  INSERT INTO final_row_conflict (table_name) SELECT 'payment' WHERE EXISTS (
    SELECT 1 FROM payment p JOIN sale s ON s.id = p.sale_id
     WHERE (p.id = NEW.id OR p.idempotency_key = NEW.idempotency_key OR (p.sale_id = NEW.sale_id AND p.seq = NEW.seq)
            OR (p.rowid = NEW.rowid AND NEW.rowid <> -1))
       AND s.status IN ('completed', 'voided'));
END;

CREATE TRIGGER trg_payment_no_replace AFTER INSERT ON payment
  WHEN EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'payment')
    OR (EXISTS (SELECT 1 FROM sale_sealed WHERE sale_id = NEW.sale_id)
        AND (SELECT status FROM sale WHERE id = NEW.sale_id) IN ('completed', 'voided'))
BEGIN
  SELECT RAISE(ABORT, 'payment of finalised sale is immutable');
END;

CREATE TRIGGER trg_payment_no_replace_by_update BEFORE UPDATE ON payment
  WHEN EXISTS (SELECT 1 FROM payment p JOIN sale s ON s.id = p.sale_id
                WHERE p.rowid <> OLD.rowid AND (p.id = NEW.id OR p.idempotency_key = NEW.idempotency_key OR p.rowid = NEW.rowid)
                  AND s.status IN ('completed', 'voided'))
BEGIN
  SELECT RAISE(ABORT, 'payment of finalised sale is immutable');
END;

-- external_payment_ref (no row id; final with the sale it names)

CREATE TRIGGER trg_payment_ref_replace_noted BEFORE INSERT ON external_payment_ref
BEGIN
  DELETE FROM final_row_conflict WHERE table_name = 'external_payment_ref';
  INSERT INTO final_row_conflict (table_name) SELECT 'external_payment_ref' WHERE EXISTS (
    SELECT 1 FROM external_payment_ref r JOIN sale s ON s.id = r.sale_id
     WHERE r.tender = NEW.tender AND r.reference = NEW.reference AND s.status IN ('completed', 'voided'));
END;

CREATE TRIGGER trg_payment_ref_no_replace AFTER INSERT ON external_payment_ref
  WHEN EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'external_payment_ref')
    OR (EXISTS (SELECT 1 FROM sale_sealed WHERE sale_id = NEW.sale_id)
        AND (SELECT status FROM sale WHERE id = NEW.sale_id) IN ('completed', 'voided'))
BEGIN
  SELECT RAISE(ABORT, 'payment reference of finalised sale is immutable');
END;

CREATE TRIGGER trg_payment_ref_immutable BEFORE UPDATE ON external_payment_ref
  WHEN (SELECT status FROM sale WHERE id = OLD.sale_id) IN ('completed', 'voided')
    OR (SELECT status FROM sale WHERE id = NEW.sale_id) IN ('completed', 'voided')
    OR EXISTS (SELECT 1 FROM external_payment_ref r JOIN sale s ON s.id = r.sale_id
                WHERE r.tender = NEW.tender AND r.reference = NEW.reference
                  AND (r.tender <> OLD.tender OR r.reference <> OLD.reference)
                  AND s.status IN ('completed', 'voided'))
BEGIN
  SELECT RAISE(ABORT, 'payment reference of finalised sale is immutable');
END;

CREATE TRIGGER trg_payment_ref_no_delete BEFORE DELETE ON external_payment_ref
  WHEN (SELECT status FROM sale WHERE id = OLD.sale_id) IN ('completed', 'voided')
BEGIN
  SELECT RAISE(ABORT, 'payment reference of finalised sale is never deleted');
END;

-- payment_event (append-only)

CREATE TRIGGER trg_payment_event_replace_noted BEFORE INSERT ON payment_event
BEGIN
  DELETE FROM final_row_conflict WHERE table_name = 'payment_event';
  INSERT INTO final_row_conflict (table_name) SELECT 'payment_event' WHERE EXISTS (
    SELECT 1 FROM payment_event WHERE id = NEW.id OR (rowid = NEW.rowid AND NEW.rowid <> -1));
END;

CREATE TRIGGER trg_payment_event_no_replace AFTER INSERT ON payment_event
  WHEN EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'payment_event')
BEGIN
  SELECT RAISE(ABORT, 'payment_event is append-only');
END;

CREATE TRIGGER trg_payment_event_no_delete BEFORE DELETE ON payment_event
BEGIN
  SELECT RAISE(ABORT, 'payment_event is append-only');
END;

-- stock_movement (append-only; the head office's acknowledgement, synced, is the one change)

CREATE TRIGGER trg_stock_mv_replace_noted BEFORE INSERT ON stock_movement
BEGIN
  DELETE FROM final_row_conflict WHERE table_name = 'stock_movement';
  INSERT INTO final_row_conflict (table_name) SELECT 'stock_movement' WHERE EXISTS (
    SELECT 1 FROM stock_movement WHERE id = NEW.id OR (rowid = NEW.rowid AND NEW.rowid <> -1));
END;

CREATE TRIGGER trg_stock_mv_no_replace AFTER INSERT ON stock_movement
  WHEN EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'stock_movement')
BEGIN
  SELECT RAISE(ABORT, 'stock_movement is append-only');
END;

CREATE TRIGGER trg_stock_mv_no_update BEFORE UPDATE ON stock_movement
  WHEN NEW.rowid IS NOT OLD.rowid OR NEW.id IS NOT OLD.id OR NEW.product_id IS NOT OLD.product_id
    OR NEW.qty_delta_milli IS NOT OLD.qty_delta_milli OR NEW.reason IS NOT OLD.reason OR NEW.ref_id IS NOT OLD.ref_id
    OR NEW.at IS NOT OLD.at OR NEW.hlc IS NOT OLD.hlc
BEGIN
  SELECT RAISE(ABORT, 'stock_movement is append-only');
END;

CREATE TRIGGER trg_stock_mv_no_delete BEFORE DELETE ON stock_movement
BEGIN
  SELECT RAISE(ABORT, 'stock_movement is append-only');
END;

-- cash_movement (append-only; its update guard is the base schema's)

CREATE TRIGGER trg_cash_mv_replace_noted BEFORE INSERT ON cash_movement
BEGIN
  DELETE FROM final_row_conflict WHERE table_name = 'cash_movement';
  INSERT INTO final_row_conflict (table_name) SELECT 'cash_movement' WHERE EXISTS (
    SELECT 1 FROM cash_movement WHERE id = NEW.id OR (rowid = NEW.rowid AND NEW.rowid <> -1));
END;

CREATE TRIGGER trg_cash_mv_no_replace AFTER INSERT ON cash_movement
  WHEN EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'cash_movement')
BEGIN
  SELECT RAISE(ABORT, 'cash_movement is append-only');
END;

CREATE TRIGGER trg_cash_mv_no_delete BEFORE DELETE ON cash_movement
BEGIN
  SELECT RAISE(ABORT, 'cash_movement is append-only');
END;

-- shift_report (immutable; no row id)

CREATE TRIGGER trg_shift_report_replace_noted BEFORE INSERT ON shift_report
BEGIN
  DELETE FROM final_row_conflict WHERE table_name = 'shift_report';
  INSERT INTO final_row_conflict (table_name) SELECT 'shift_report' WHERE EXISTS (
    SELECT 1 FROM shift_report WHERE id = NEW.id OR (kind = 'Z' AND NEW.kind = 'Z' AND seq = NEW.seq));
END;

CREATE TRIGGER trg_shift_report_no_replace AFTER INSERT ON shift_report
  WHEN EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'shift_report')
BEGIN
  SELECT RAISE(ABORT, 'shift reports are immutable');
END;

-- audit_log (append-only; seq is its row id)

CREATE TRIGGER trg_audit_replace_noted BEFORE INSERT ON audit_log
BEGIN
  DELETE FROM final_row_conflict WHERE table_name = 'audit_log';
  INSERT INTO final_row_conflict (table_name) SELECT 'audit_log' WHERE EXISTS (
    SELECT 1 FROM audit_log WHERE id = NEW.id OR (seq = NEW.seq AND NEW.seq <> -1));
END;

CREATE TRIGGER trg_audit_no_replace AFTER INSERT ON audit_log
  WHEN EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'audit_log')
BEGIN
  SELECT RAISE(ABORT, 'audit_log is append-only');
END;

-- fiscal_record (final once stamped)

CREATE TRIGGER trg_fiscal_replace_noted BEFORE INSERT ON fiscal_record
BEGIN
  DELETE FROM final_row_conflict WHERE table_name = 'fiscal_record';
  INSERT INTO final_row_conflict (table_name) SELECT 'fiscal_record' WHERE EXISTS (
    SELECT 1 FROM fiscal_record
     WHERE ((device_id = NEW.device_id AND counter = NEW.counter) OR (sale_id = NEW.sale_id AND kind = NEW.kind)
            OR (rowid = NEW.rowid AND NEW.rowid <> -1))
       AND status = 'stamped');
END;

CREATE TRIGGER trg_fiscal_no_replace AFTER INSERT ON fiscal_record
  WHEN EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'fiscal_record')
BEGIN
  SELECT RAISE(ABORT, 'stamped fiscal record is immutable');
END;

CREATE TRIGGER trg_fiscal_no_replace_by_update BEFORE UPDATE ON fiscal_record
  WHEN EXISTS (SELECT 1 FROM fiscal_record
                WHERE rowid <> OLD.rowid
                  AND ((device_id = NEW.device_id AND counter = NEW.counter) OR (sale_id = NEW.sale_id AND kind = NEW.kind)
                       OR rowid = NEW.rowid)
                  AND status = 'stamped')
BEGIN
  SELECT RAISE(ABORT, 'stamped fiscal record is immutable');
END;

-- till_session (final once closed; the close is the one update the lane makes)

CREATE TRIGGER trg_till_replace_noted BEFORE INSERT ON till_session
BEGIN
  DELETE FROM final_row_conflict WHERE table_name = 'till_session';
  INSERT INTO final_row_conflict (table_name) SELECT 'till_session' WHERE EXISTS (
    SELECT 1 FROM till_session WHERE (id = NEW.id OR (rowid = NEW.rowid AND NEW.rowid <> -1)) AND status = 'closed');
END;

CREATE TRIGGER trg_till_no_replace AFTER INSERT ON till_session
  WHEN EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'till_session')
BEGIN
  SELECT RAISE(ABORT, 'closed till session is immutable');
END;

CREATE TRIGGER trg_till_closed_immutable BEFORE UPDATE ON till_session
  WHEN OLD.status = 'closed'
    OR EXISTS (SELECT 1 FROM till_session
                WHERE rowid <> OLD.rowid AND (id = NEW.id OR rowid = NEW.rowid) AND status = 'closed')
BEGIN
  SELECT RAISE(ABORT, 'closed till session is immutable');
END;

CREATE TRIGGER trg_till_closed_no_delete BEFORE DELETE ON till_session
  WHEN OLD.status = 'closed'
BEGIN
  SELECT RAISE(ABORT, 'closed till session is never deleted');
END;
