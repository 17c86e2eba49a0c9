-- A final sale's payments are kept as its lines are: what was taken, by which tender and under
-- which reference stays as the sale was completed or voided, and no payment is moved into such a
-- sale. A payment of a sale that is not final yet still settles or is reversed in place.
CREATE TRIGGER trg_payment_immutable BEFORE UPDATE ON payment
  WHEN (SELECT status FROM sale WHERE id = OLD.sale_id) IN ('completed', 'voided')
    OR (SELECT status FROM sale WHERE id = NEW.sale_id) IN ('completed', 'voided')
BEGIN
  SELECT RAISE(ABORT, 'payment of finalised sale is immutable');
END;

CREATE TRIGGER trg_payment_no_delete BEFORE DELETE ON payment
  WHEN (SELECT status FROM sale WHERE id = OLD.sale_id) IN ('completed', 'voided')
BEGIN
  SELECT RAISE(ABORT, 'payment of finalised sale is never deleted');
END;
