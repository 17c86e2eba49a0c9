-- How the lane was made, written with its first data. `mode` is its first start's: a lane made as a
-- demo or training lane holds the demo catalogue and the demo staff, whose PINs and badges the
-- README prints, and is never started as a live lane. `demo_pins` is 1 while its first employees
-- may still hold those PINs: a live start gives them the store's own from "seedPins", or is refused.
CREATE TABLE lane_origin (
  id        INTEGER PRIMARY KEY CHECK (id = 1),
  mode      TEXT NOT NULL,
  demo_pins INTEGER NOT NULL CHECK (demo_pins IN (0, 1))
);

-- A lane made before this record: only a first start that was not live wrote the demo catalogue,
-- whose products are never deleted, so it tells a demo or training lane (not which) from a live one.
INSERT INTO lane_origin (id, mode, demo_pins)
SELECT 1, CASE WHEN EXISTS (SELECT 1 FROM product WHERE id = 'rice5') THEN 'demo' ELSE 'live' END, 1
WHERE EXISTS (SELECT 1 FROM employee);
