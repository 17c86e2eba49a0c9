-- A terminal's late answer conflicts with its request's record either way: it paid back a request
-- settled as not paid back, or it declined one recorded as paid back (by a supervisor from the
-- terminal's records, or by a provider's lookup), when the customer may be owed the money. Either
-- holds the sale until a supervisor settles it. What such a settling finds moved is written as a
-- return of the sale under the request's own id, which pays or takes back money and no goods: a
-- terminal that paid a refund a second time, or a refund recorded as paid back that the terminal
-- declined, paid to the customer another way. The shift reports and the sale's returns count it.

-- A conflict names the request as it stands, settled either way.
DROP TRIGGER trg_refund_conflict_recorded;
CREATE TRIGGER trg_refund_conflict_recorded BEFORE INSERT ON refund_conflict
BEGIN
  SELECT RAISE(ABORT, 'a conflict is recorded only against a settled request, as it stands')
  WHERE NEW.resolution IS NOT NULL
     OR NOT EXISTS (SELECT 1 FROM refund_request q WHERE q.id = NEW.request_id AND q.refund_id = NEW.refund_id
                      AND q.original_sale_id = NEW.original_sale_id AND q.outcome = NEW.recorded_as
                      AND q.outcome IN ('failed', 'not_refunded', 'refunded'));
END;

-- An open conflict holds every claim and return of its sale, whichever way the answer went.
DROP TRIGGER trg_refund_request_waits_for_conflict;
CREATE TRIGGER trg_refund_request_waits_for_conflict BEFORE INSERT ON refund_request
BEGIN
  SELECT RAISE(ABORT, 'a terminal''s late answer on a refund of this sale waits for a supervisor')
  WHERE EXISTS (SELECT 1 FROM refund_conflict c WHERE c.original_sale_id = NEW.original_sale_id AND c.resolution IS NULL);
END;

DROP TRIGGER trg_return_waits_for_conflict;
CREATE TRIGGER trg_return_waits_for_conflict BEFORE INSERT ON sale
  WHEN NEW.kind = 'return' AND NEW.original_sale_id IS NOT NULL
BEGIN
  SELECT RAISE(ABORT, 'a terminal''s late answer on a refund of this sale waits for a supervisor')
  WHERE EXISTS (SELECT 1 FROM refund_conflict c WHERE c.original_sale_id = NEW.original_sale_id AND c.resolution IS NULL);
END;

-- As before, and one change more: while a conflict on it is open, a request recorded as paid back
-- becomes not paid back when the supervisor finds from the terminal's records that it declined.
DROP TRIGGER trg_refund_request_settle;
CREATE TRIGGER trg_refund_request_settle BEFORE UPDATE ON refund_request
BEGIN
  SELECT RAISE(ABORT, 'a refund request changes only its outcome, once')
  WHERE (OLD.outcome <> 'asked'
         AND NOT (EXISTS (SELECT 1 FROM refund_conflict c WHERE c.request_id = OLD.id AND c.resolution IS NULL AND c.recorded_as = OLD.outcome)
                  AND ((OLD.outcome IN ('failed', 'not_refunded') AND NEW.outcome = 'refunded')
                       OR (OLD.outcome = 'refunded' AND NEW.outcome = 'not_refunded'))))
     OR NEW.outcome = 'asked'
     OR NEW.id IS NOT OLD.id OR NEW.refund_id IS NOT OLD.refund_id OR NEW.original_sale_id IS NOT OLD.original_sale_id
     OR NEW.original_payment_id IS NOT OLD.original_payment_id OR NEW.tender IS NOT OLD.tender
     OR NEW.provider IS NOT OLD.provider OR NEW.amount IS NOT OLD.amount OR NEW.idempotency_key IS NOT OLD.idempotency_key
     OR NEW.employee_id IS NOT OLD.employee_id OR NEW.approver_id IS NOT OLD.approver_id
     OR NEW.requested_at IS NOT OLD.requested_at OR NEW.request_json IS NOT OLD.request_json;
END;

-- A return pays a payment of the sale back only as a terminal paid it (as before), or as a settled
-- conflict found, in the return written under the conflict's request id: the terminal paid it a
-- second time (the request stays not paid back, its amount paid out), or it declined a refund whose
-- return recorded it as paid back (the request now not paid back, its amount taken back).
DROP TRIGGER trg_return_payment_paid_back;
CREATE TRIGGER trg_return_payment_paid_back BEFORE INSERT ON payment
  WHEN substr(NEW.processor_ref, 1, 10) = 'refund-of:' AND (SELECT s.kind FROM sale s WHERE s.id = NEW.sale_id) = 'return'
BEGIN
  SELECT RAISE(ABORT, 'a payment is paid back only as its terminal paid it back')
  WHERE NEW.entry_mode IS NOT 'integrated'
     OR NOT (EXISTS (SELECT 1 FROM refund_request q WHERE q.refund_id = NEW.sale_id AND q.outcome = 'refunded'
                       AND 'refund-of:' || q.original_payment_id = NEW.processor_ref
                       AND q.tender = NEW.tender AND q.amount = -NEW.approved_amount)
             OR EXISTS (SELECT 1 FROM refund_conflict c JOIN refund_request q ON q.id = c.request_id
                          WHERE c.request_id = NEW.sale_id AND 'refund-of:' || q.original_payment_id = NEW.processor_ref
                            AND q.tender = NEW.tender
                            AND ((c.resolution = 'paid_back' AND c.recorded_as IN ('failed', 'not_refunded')
                                  AND q.outcome IN ('failed', 'not_refunded') AND q.amount = -NEW.approved_amount)
                                 OR (c.resolution = 'not_paid_back' AND c.recorded_as = 'refunded' AND q.outcome = 'not_refunded'
                                     AND EXISTS (SELECT 1 FROM sale r WHERE r.id = q.refund_id) AND q.amount = NEW.approved_amount))));
END;
