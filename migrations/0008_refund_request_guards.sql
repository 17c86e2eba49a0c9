-- A refund over several tenders is settled request by request: what was asked stays as it was
-- asked, each request is asked of its terminal once, and its return records of the sale's
-- payments only what a terminal paid back.

CREATE INDEX ix_refund_request_refund ON refund_request (refund_id);

-- Settling records what became of a request, and who said so and when; the settlement matches on
-- everything else, so nothing else changes. A settled request stays settled.
DROP TRIGGER trg_refund_request_settle;
CREATE TRIGGER trg_refund_request_settle BEFORE UPDATE ON refund_request
BEGIN
  SELECT RAISE(ABORT, 'a refund request changes only its outcome, once')
  WHERE OLD.outcome <> 'asked' OR NEW.outcome = 'asked'
     OR NEW.id IS NOT OLD.id OR NEW.refund_id IS NOT OLD.refund_id OR NEW.original_sale_id IS NOT OLD.original_sale_id
     OR NEW.original_payment_id IS NOT OLD.original_payment_id OR NEW.tender IS NOT OLD.tender
     OR NEW.provider IS NOT OLD.provider OR NEW.amount IS NOT OLD.amount OR NEW.idempotency_key IS NOT OLD.idempotency_key
     OR NEW.employee_id IS NOT OLD.employee_id OR NEW.approver_id IS NOT OLD.approver_id
     OR NEW.requested_at IS NOT OLD.requested_at OR NEW.request_json IS NOT OLD.request_json;
END;

-- The claim, as before, except that what is left of the payment also counts the requests on it
-- that may have paid back with no return written, and that a refund asks for one payment once
-- until that request is known not to have paid: two pages finishing one refund never both ask.
DROP TRIGGER trg_refund_request_claim;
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
    AND (NEW.amount >
           COALESCE((SELECT p.approved_amount FROM payment p
                     WHERE p.id = NEW.original_payment_id AND p.sale_id = NEW.original_sale_id AND p.status IN ('captured', 'partial')), 0)
           - COALESCE((SELECT -SUM(rp.approved_amount) FROM sale r JOIN payment rp ON rp.sale_id = r.id
                       WHERE r.original_sale_id = NEW.original_sale_id AND r.kind = 'return' AND r.status = 'completed'
                         AND rp.processor_ref = 'refund-of:' || NEW.original_payment_id), 0)
           - COALESCE((SELECT SUM(q.amount) FROM refund_request q
                       WHERE q.original_sale_id = NEW.original_sale_id AND q.original_payment_id = NEW.original_payment_id
                         AND q.outcome IN ('asked', 'refunded') AND NOT EXISTS (SELECT 1 FROM sale r WHERE r.id = q.refund_id)), 0)
         OR EXISTS (SELECT 1 FROM refund_request q WHERE q.refund_id = NEW.refund_id
                      AND q.original_payment_id = NEW.original_payment_id AND q.outcome IN ('asked', 'refunded')));
END;

-- A return waits while another refund of its sale is unsettled (as before), and while a tender of
-- its own refund is asked of its terminal with no answer recorded: that tender may yet pay back.
DROP TRIGGER trg_return_waits_for_refund_request;
CREATE TRIGGER trg_return_waits_for_refund_request BEFORE INSERT ON sale
  WHEN NEW.kind = 'return' AND NEW.original_sale_id IS NOT NULL
BEGIN
  SELECT RAISE(ABORT, 'another electronic refund of this sale is not settled')
  WHERE EXISTS (SELECT 1 FROM refund_request q WHERE q.original_sale_id = NEW.original_sale_id
                  AND ((q.outcome IN ('asked', 'refunded') AND q.refund_id <> NEW.id
                        AND NOT EXISTS (SELECT 1 FROM sale r WHERE r.id = q.refund_id))
                       OR (q.refund_id = NEW.id AND q.outcome = 'asked')));
END;

-- A return pays a payment of the sale back only as a terminal paid it: a request of the same
-- refund recorded as paid back, for that payment, tender and amount. A tender never asked of its
-- terminal is never written as paid back to the customer's card or wallet.
CREATE TRIGGER trg_return_payment_paid_back BEFORE INSERT ON payment
  WHEN substr(NEW.processor_ref, 1, 10) = 'refund-of:' AND (SELECT s.kind FROM sale s WHERE s.id = NEW.sale_id) = 'return'
BEGIN
  SELECT RAISE(ABORT, 'a payment is paid back only as its terminal paid it back')
  WHERE NEW.entry_mode IS NOT 'integrated'
     OR NOT EXISTS (SELECT 1 FROM refund_request q WHERE q.refund_id = NEW.sale_id AND q.outcome = 'refunded'
                      AND 'refund-of:' || q.original_payment_id = NEW.processor_ref
                      AND q.tender = NEW.tender AND q.amount = -NEW.approved_amount);
END;
