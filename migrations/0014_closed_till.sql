-- A closed till takes nothing more, a sale is sealed only once final, and what seals a sale and
-- settles its payments stays as it was written.
--
-- The guards before this one keep a closed till session's own row; the rows that point at it were
-- not kept. A paid-out, a completed sale or a second Z report went into a till already closed, where
-- no Z counts it, and a second Z took a number that every later close then met. A till session
-- takes its Z as it closes (the close stores the closed row first, then its Z), and nothing after.
--
-- The rows stored before this version stay as they are: these guards judge what is written from now
-- on. Where an INSERT meets a final row on one of its keys, the refusal of the guards before this one
-- is left to speak (the note in final_row_conflict): these AFTER INSERT guards hold back while it is
-- there, as a REPLACE in its way is already refused.

-- sale: none goes into a closed till, nor is one there moved, completed or changed (a sale already
-- final has its own refusal).

CREATE TRIGGER trg_sale_into_closed_till AFTER INSERT ON sale
  WHEN EXISTS (SELECT 1 FROM till_session WHERE id = NEW.till_session_id AND status = 'closed')
   AND NOT EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'sale')
BEGIN
  SELECT RAISE(ABORT, 'closed till session takes no more sales');
END;

CREATE TRIGGER trg_sale_of_closed_till BEFORE UPDATE ON sale
  WHEN OLD.status NOT IN ('completed', 'voided')
   AND EXISTS (SELECT 1 FROM till_session WHERE id = NEW.till_session_id AND status = 'closed')
BEGIN
  SELECT RAISE(ABORT, 'closed till session takes no more sales');
END;

-- cash_movement (its updates and deletes are refused already)

CREATE TRIGGER trg_cash_mv_into_closed_till AFTER INSERT ON cash_movement
  WHEN EXISTS (SELECT 1 FROM till_session WHERE id = NEW.till_session_id AND status = 'closed')
   AND NOT EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'cash_movement')
BEGIN
  SELECT RAISE(ABORT, 'closed till session takes no more cash movements');
END;

-- shift_report: a Z only into the till its close has just closed, and one; no X once closed. A Z
-- into a till still open would make the Z of its own close the second, and keep it open for good.

CREATE TRIGGER trg_report_into_closed_till AFTER INSERT ON shift_report
  WHEN EXISTS (SELECT 1 FROM till_session WHERE id = NEW.till_session_id AND status = 'closed')
   AND (NEW.kind <> 'Z'
        OR EXISTS (SELECT 1 FROM shift_report
                    WHERE till_session_id = NEW.till_session_id AND kind = 'Z' AND id <> NEW.id))
   AND NOT EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'shift_report')
BEGIN
  SELECT RAISE(ABORT, 'closed till session takes no report beyond its Z');
END;

CREATE TRIGGER trg_z_report_with_close AFTER INSERT ON shift_report
  WHEN NEW.kind = 'Z'
   AND NOT EXISTS (SELECT 1 FROM till_session WHERE id = NEW.till_session_id AND status = 'closed')
   AND NOT EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'shift_report')
BEGIN
  SELECT RAISE(ABORT, 'Z report comes only with its till session''s close');
END;

-- sale_sealed: the seal says a sale was written whole, which only a sale already final can be.

CREATE TRIGGER trg_sale_sealed_once_final BEFORE INSERT ON sale_sealed
  WHEN NOT EXISTS (SELECT 1 FROM sale WHERE id = NEW.sale_id AND status IN ('completed', 'voided'))
BEGIN
  SELECT RAISE(ABORT, 'only a finalised sale is sealed');
END;

-- outbox: the row that sealed a sale ("sale", or "refund" for a return) is what the head office is
-- sent of it. Its sending is recorded on it (attempts, next_try_at, last_error, acked_at); nothing
-- else of it changes, it is not deleted or replaced, and no second one is written for the sale.

CREATE TRIGGER trg_sale_outbox_once BEFORE INSERT ON outbox
  WHEN NEW.stream IN ('sale', 'refund') AND EXISTS (SELECT 1 FROM sale_sealed WHERE sale_id = NEW.entity_id)
BEGIN
  SELECT RAISE(ABORT, 'a sealed sale stays sealed');
END;

CREATE TRIGGER trg_sale_outbox_replace_noted BEFORE INSERT ON outbox
BEGIN
  DELETE FROM final_row_conflict WHERE table_name = 'outbox';
  INSERT INTO final_row_conflict (table_name) SELECT 'outbox' WHERE NEW.seq <> -1 AND EXISTS (
    SELECT 1 FROM outbox o JOIN sale_sealed z ON z.sale_id = o.entity_id
     WHERE o.seq = NEW.seq AND o.stream IN ('sale', 'refund'));
END;

CREATE TRIGGER trg_sale_outbox_no_replace AFTER INSERT ON outbox
  WHEN EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'outbox')
BEGIN
  SELECT RAISE(ABORT, 'outbox row of sealed sale is immutable');
END;

CREATE TRIGGER trg_sale_outbox_immutable BEFORE UPDATE ON outbox
  WHEN ((NEW.seq IS NOT OLD.seq OR NEW.stream IS NOT OLD.stream OR NEW.entity_id IS NOT OLD.entity_id
         OR NEW.payload_json IS NOT OLD.payload_json OR NEW.hlc IS NOT OLD.hlc OR NEW.created_at IS NOT OLD.created_at)
        AND ((OLD.stream IN ('sale', 'refund') AND EXISTS (SELECT 1 FROM sale_sealed WHERE sale_id = OLD.entity_id))
             OR (NEW.stream IN ('sale', 'refund') AND EXISTS (SELECT 1 FROM sale_sealed WHERE sale_id = NEW.entity_id))))
    OR EXISTS (SELECT 1 FROM outbox o JOIN sale_sealed z ON z.sale_id = o.entity_id
                WHERE o.seq = NEW.seq AND o.seq <> OLD.seq AND o.stream IN ('sale', 'refund'))
BEGIN
  SELECT RAISE(ABORT, 'outbox row of sealed sale is immutable');
END;

CREATE TRIGGER trg_sale_outbox_no_delete BEFORE DELETE ON outbox
  WHEN OLD.stream IN ('sale', 'refund') AND EXISTS (SELECT 1 FROM sale_sealed WHERE sale_id = OLD.entity_id)
BEGIN
  SELECT RAISE(ABORT, 'outbox row of sealed sale is never deleted');
END;

-- payment_journal: a payment settled with its sale stays settled as it was; the journal of a payment
-- still open changes as before. (No row id: its key is the payment.)

CREATE TRIGGER trg_journal_replace_noted BEFORE INSERT ON payment_journal
BEGIN
  DELETE FROM final_row_conflict WHERE table_name = 'payment_journal';
  INSERT INTO final_row_conflict (table_name) SELECT 'payment_journal' WHERE EXISTS (
    SELECT 1 FROM payment_journal WHERE payment_id = NEW.payment_id AND status = 'settled');
END;

CREATE TRIGGER trg_journal_no_replace AFTER INSERT ON payment_journal
  WHEN EXISTS (SELECT 1 FROM final_row_conflict WHERE table_name = 'payment_journal')
BEGIN
  SELECT RAISE(ABORT, 'settled payment journal row is immutable');
END;

CREATE TRIGGER trg_journal_settled_immutable BEFORE UPDATE ON payment_journal
  WHEN OLD.status = 'settled'
    OR EXISTS (SELECT 1 FROM payment_journal
                WHERE payment_id = NEW.payment_id AND payment_id <> OLD.payment_id AND status = 'settled')
BEGIN
  SELECT RAISE(ABORT, 'settled payment journal row is immutable');
END;

CREATE TRIGGER trg_journal_settled_no_delete BEFORE DELETE ON payment_journal
  WHEN OLD.status = 'settled'
BEGIN
  SELECT RAISE(ABORT, 'settled payment journal row is never deleted');
END;
