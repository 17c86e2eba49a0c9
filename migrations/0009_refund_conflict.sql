-- A terminal's answer that it paid a refund back, reaching the lane after the request was settled
-- as not paid back (a supervisor's record, once the terminal's time-out had run, or a provider's
-- lookup). The money may then go back twice: until a supervisor settles the conflict from the
-- terminal's own records, the sale takes no other refund, electronic or not, from any page.
CREATE TABLE refund_conflict (
  request_id       TEXT PRIMARY KEY REFERENCES refund_request(id),
  refund_id        TEXT NOT NULL,
  original_sale_id TEXT NOT NULL REFERENCES sale(id),
  -- The terminal's reference for the money it says it paid back.
  provider_ref     TEXT,
  -- The request's outcome when the answer came.
  recorded_as      TEXT NOT NULL,
  answered_at      INTEGER NOT NULL,
  resolution       TEXT CHECK (resolution IN ('paid_back', 'not_paid_back')),
  resolved_by      TEXT,
  resolved_at      INTEGER
);
CREATE INDEX ix_refund_conflict_sale ON refund_conflict (original_sale_id, resolution);

-- A conflict names the request as it stands: settled, and not as paid back.
CREATE TRIGGER trg_refund_conflict_recorded BEFORE INSERT ON refund_conflict
BEGIN
  SELECT RAISE(ABORT, 'a conflict is recorded only against a request settled as not paid back')
  WHERE NEW.resolution IS NOT NULL
     OR NOT EXISTS (SELECT 1 FROM refund_request q WHERE q.id = NEW.request_id AND q.refund_id = NEW.refund_id
                      AND q.original_sale_id = NEW.original_sale_id AND q.outcome = NEW.recorded_as
                      AND q.outcome IN ('failed', 'not_refunded'));
END;

-- Settling records the supervisor's finding and who said so and when, once.
CREATE TRIGGER trg_refund_conflict_settle BEFORE UPDATE ON refund_conflict
BEGIN
  SELECT RAISE(ABORT, 'a refund conflict is settled once')
  WHERE OLD.resolution IS NOT NULL OR NEW.resolution IS NULL OR NEW.resolved_by IS NULL OR NEW.resolved_at IS NULL
     OR NEW.request_id IS NOT OLD.request_id OR NEW.refund_id IS NOT OLD.refund_id
     OR NEW.original_sale_id IS NOT OLD.original_sale_id OR NEW.provider_ref IS NOT OLD.provider_ref
     OR NEW.recorded_as IS NOT OLD.recorded_as OR NEW.answered_at IS NOT OLD.answered_at;
END;

CREATE TRIGGER trg_refund_conflict_no_delete BEFORE DELETE ON refund_conflict
BEGIN
  SELECT RAISE(ABORT, 'refund conflicts are never deleted');
END;

CREATE TRIGGER trg_refund_request_waits_for_conflict BEFORE INSERT ON refund_request
BEGIN
  SELECT RAISE(ABORT, 'a terminal paid back a refund of this sale after it was recorded as not paid back')
  WHERE EXISTS (SELECT 1 FROM refund_conflict c WHERE c.original_sale_id = NEW.original_sale_id AND c.resolution IS NULL);
END;

CREATE TRIGGER trg_return_waits_for_conflict BEFORE INSERT ON sale
  WHEN NEW.kind = 'return' AND NEW.original_sale_id IS NOT NULL
BEGIN
  SELECT RAISE(ABORT, 'a terminal paid back a refund of this sale after it was recorded as not paid back')
  WHERE EXISTS (SELECT 1 FROM refund_conflict c WHERE c.original_sale_id = NEW.original_sale_id AND c.resolution IS NULL);
END;

-- As before, and one change more: a request settled as not paid back becomes paid back while a
-- conflict on it is open, when the supervisor finds from the terminal's records that it paid.
DROP TRIGGER trg_refund_request_settle;
CREATE TRIGGER trg_refund_request_settle BEFORE UPDATE ON refund_request
BEGIN
  SELECT RAISE(ABORT, 'a refund request changes only its outcome, once')
  WHERE (OLD.outcome <> 'asked'
         AND NOT (OLD.outcome IN ('failed', 'not_refunded') AND NEW.outcome = 'refunded'
                  AND EXISTS (SELECT 1 FROM refund_conflict c WHERE c.request_id = OLD.id AND c.resolution IS NULL)))
     OR NEW.outcome = 'asked'
     OR NEW.id IS NOT OLD.id OR NEW.refund_id IS NOT OLD.refund_id OR NEW.original_sale_id IS NOT OLD.original_sale_id
     OR NEW.original_payment_id IS NOT OLD.original_payment_id OR NEW.tender IS NOT OLD.tender
     OR NEW.provider IS NOT OLD.provider OR NEW.amount IS NOT OLD.amount OR NEW.idempotency_key IS NOT OLD.idempotency_key
     OR NEW.employee_id IS NOT OLD.employee_id OR NEW.approver_id IS NOT OLD.approver_id
     OR NEW.requested_at IS NOT OLD.requested_at OR NEW.request_json IS NOT OLD.request_json;
END;
