-- An electronic refund asked of a card terminal or a mobile-money provider. The row is stored, in
-- the same transaction as its audit entry, before the provider is asked: storing it is the claim
-- on the sale. A request is settled once its return is written (sale.id = refund_id) or once it
-- is known that nothing went back ('failed', 'not_refunded'); until then the sale takes no other
-- refund, so two pages or two processes never pay the same sale back twice.
CREATE TABLE refund_request (
  id                  TEXT PRIMARY KEY,
  refund_id           TEXT NOT NULL,
  original_sale_id    TEXT NOT NULL REFERENCES sale(id),
  original_payment_id TEXT REFERENCES payment(id),
  tender              TEXT NOT NULL,
  provider            TEXT,
  amount              INTEGER NOT NULL CHECK (amount > 0),
  idempotency_key     TEXT NOT NULL UNIQUE,
  employee_id         TEXT,
  approver_id         TEXT,
  requested_at        INTEGER NOT NULL,
  -- The refund as the cashier asked it ({saleId, lines, restockingPct, ...}), so that a refund
  -- settled later writes the return it would have written; null for requests older than this table.
  request_json        TEXT,
  outcome             TEXT NOT NULL DEFAULT 'asked' CHECK (outcome IN ('asked', 'refunded', 'failed', 'not_refunded')),
  provider_ref        TEXT,
  settled_by          TEXT,
  settled_at          INTEGER
);
CREATE INDEX ix_refund_request_sale ON refund_request (original_sale_id, outcome);

-- Requests that earlier releases recorded only in the audit log, with what the log says of their
-- answer, so that a sale they left blocked can now be settled. Made before the guard exists: those
-- releases could store two unsettled requests for one sale.
INSERT INTO refund_request (id, refund_id, original_sale_id, original_payment_id, tender, amount, idempotency_key,
                            employee_id, approver_id, requested_at, outcome, provider_ref)
SELECT json_extract(a.detail_json, '$.paymentId'), a.entity_id, json_extract(a.detail_json, '$.originalSaleId'),
       json_extract(a.detail_json, '$.originalPaymentId'), json_extract(a.detail_json, '$.tender'),
       json_extract(a.detail_json, '$.amount'), json_extract(a.detail_json, '$.idempotencyKey'),
       a.employee_id, a.approver_id, a.at,
       CASE WHEN s.detail_json IS NOT NULL THEN 'refunded'
            WHEN EXISTS (SELECT 1 FROM audit_log f WHERE f.action = 'refund.electronic_failed' AND f.entity_id = a.entity_id
                          AND f.seq > a.seq AND json_extract(f.detail_json, '$.tender') = json_extract(a.detail_json, '$.tender'))
              THEN 'failed'
            ELSE 'asked' END,
       json_extract(s.detail_json, '$.providerRef')
FROM audit_log a
LEFT JOIN audit_log s ON s.action = 'refund.electronic_sent' AND s.entity_id = a.entity_id AND s.seq > a.seq
  AND json_extract(s.detail_json, '$.tender') = json_extract(a.detail_json, '$.tender')
  AND json_extract(s.detail_json, '$.originalPaymentId') IS json_extract(a.detail_json, '$.originalPaymentId')
WHERE a.action = 'refund.electronic_requested'
  AND json_extract(a.detail_json, '$.originalSaleId') IN (SELECT id FROM sale)
GROUP BY a.seq;

-- The claim: refused while another refund of the sale has an unsettled request, and when the
-- goods or the payment it pays back are no longer there to refund.
CREATE TRIGGER trg_refund_request_claim BEFORE INSERT ON refund_request
BEGIN
  SELECT RAISE(ABORT, 'another electronic refund of this sale is not settled')
  WHERE EXISTS (SELECT 1 FROM refund_request q WHERE q.original_sale_id = NEW.original_sale_id
                  AND q.outcome IN ('asked', 'refunded') AND q.refund_id <> NEW.refund_id
                  AND NOT EXISTS (SELECT 1 FROM sale r WHERE r.id = q.refund_id));
  SELECT RAISE(ABORT, 'return exceeds what is left of the sold line')
  FROM json_each(NEW.request_json, '$.lines') j
  WHERE json_extract(j.value, '$.qtyMilli') >
        COALESCE((SELECT o.qty_milli FROM sale_line o
                  WHERE o.id = json_extract(j.value, '$.lineId') AND o.sale_id = NEW.original_sale_id AND o.voided = 0), 0)
        - COALESCE((SELECT -SUM(l.qty_milli) FROM sale_line l JOIN sale r ON r.id = l.sale_id
                    WHERE l.original_line_id = json_extract(j.value, '$.lineId') AND r.kind = 'return' AND r.status = 'completed'), 0);
  SELECT RAISE(ABORT, 'refund exceeds what is left of the payment')
  WHERE NEW.original_payment_id IS NOT NULL
    AND NEW.amount >
        COALESCE((SELECT p.approved_amount FROM payment p
                  WHERE p.id = NEW.original_payment_id AND p.sale_id = NEW.original_sale_id AND p.status IN ('captured', 'partial')), 0)
        - COALESCE((SELECT -SUM(rp.approved_amount) FROM sale r JOIN payment rp ON rp.sale_id = r.id
                    WHERE r.original_sale_id = NEW.original_sale_id AND r.kind = 'return' AND r.status = 'completed'
                      AND rp.processor_ref = 'refund-of:' || NEW.original_payment_id), 0);
END;

-- A return, cash or electronic, is refused while another refund of its sale has an unsettled
-- electronic request: that request may yet pay the same goods back.
CREATE TRIGGER trg_return_waits_for_refund_request BEFORE INSERT ON sale
  WHEN NEW.kind = 'return' AND NEW.original_sale_id IS NOT NULL
BEGIN
  SELECT RAISE(ABORT, 'another electronic refund of this sale is not settled')
  WHERE EXISTS (SELECT 1 FROM refund_request q WHERE q.original_sale_id = NEW.original_sale_id
                  AND q.outcome IN ('asked', 'refunded') AND q.refund_id <> NEW.id
                  AND NOT EXISTS (SELECT 1 FROM sale r WHERE r.id = q.refund_id));
END;

-- Settling changes only the outcome and who settled it; a settled request stays settled.
CREATE TRIGGER trg_refund_request_settle BEFORE UPDATE ON refund_request
BEGIN
  SELECT RAISE(ABORT, 'a refund request changes only its outcome, once')
  WHERE OLD.outcome <> 'asked' OR NEW.outcome = 'asked'
     OR NEW.id IS NOT OLD.id OR NEW.refund_id IS NOT OLD.refund_id OR NEW.original_sale_id IS NOT OLD.original_sale_id
     OR NEW.original_payment_id IS NOT OLD.original_payment_id OR NEW.amount IS NOT OLD.amount
     OR NEW.idempotency_key IS NOT OLD.idempotency_key OR NEW.request_json IS NOT OLD.request_json;
END;

CREATE TRIGGER trg_refund_request_no_delete BEFORE DELETE ON refund_request
BEGIN
  SELECT RAISE(ABORT, 'refund requests are never deleted');
END;
