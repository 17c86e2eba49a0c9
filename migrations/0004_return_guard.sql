-- A return line takes back at most what is left of the line it returns: what was sold (nothing
-- when the line was voided or is not there), less what completed returns already took, this
-- return's earlier lines included. Checked in the write itself, so that two refunds running at
-- once, from two pages or two processes, cannot both take the same goods.
CREATE TRIGGER trg_return_within_sold BEFORE INSERT ON sale_line
  WHEN NEW.original_line_id IS NOT NULL
BEGIN
  SELECT RAISE(ABORT, 'return exceeds what is left of the sold line')
  WHERE NEW.qty_milli >= 0
     OR COALESCE((SELECT -SUM(l.qty_milli) FROM sale_line l JOIN sale r ON r.id = l.sale_id
                  WHERE l.original_line_id = NEW.original_line_id AND r.kind = 'return' AND r.status = 'completed'), 0)
        - NEW.qty_milli
        > COALESCE((SELECT o.qty_milli FROM sale_line o WHERE o.id = NEW.original_line_id AND o.voided = 0), 0);
END;
