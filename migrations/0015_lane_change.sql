-- Counters of change, one for each kind of record the lane's pages hold in memory: the catalogue
-- (products, codes, prices, categories, tax classes and rates, promotions, weighed-label rules),
-- the store's details and logo, the staff (employees, roles, their rights, lockouts) and the till
-- settings. Each moves in the same transaction as every write to what it counts, whichever page,
-- browser or program made it, so a page that reads the counters knows whether what it holds is
-- still current, and reads again only what moved. The till settings live in lane.config.json, not
-- here: the host moves their counter as it writes the file.
CREATE TABLE lane_change (
  topic TEXT PRIMARY KEY CHECK (topic IN ('catalogue', 'store', 'staff', 'till')),
  n     INTEGER NOT NULL
) WITHOUT ROWID;
INSERT INTO lane_change (topic, n) VALUES ('catalogue', 0), ('store', 0), ('staff', 0), ('till', 0);

-- catalogue
CREATE TRIGGER trg_lane_change_product_insert AFTER INSERT ON product
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_product_update AFTER UPDATE ON product
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_product_delete AFTER DELETE ON product
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_product_code_insert AFTER INSERT ON product_code
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_product_code_update AFTER UPDATE ON product_code
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_product_code_delete AFTER DELETE ON product_code
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_price_insert AFTER INSERT ON price
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_price_update AFTER UPDATE ON price
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_price_delete AFTER DELETE ON price
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_department_insert AFTER INSERT ON department
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_department_update AFTER UPDATE ON department
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_department_delete AFTER DELETE ON department
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_tax_class_insert AFTER INSERT ON tax_class
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_tax_class_update AFTER UPDATE ON tax_class
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_tax_class_delete AFTER DELETE ON tax_class
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_tax_rate_insert AFTER INSERT ON tax_rate
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_tax_rate_update AFTER UPDATE ON tax_rate
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_tax_rate_delete AFTER DELETE ON tax_rate
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_promotion_insert AFTER INSERT ON promotion
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_promotion_update AFTER UPDATE ON promotion
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_promotion_delete AFTER DELETE ON promotion
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_promotion_target_insert AFTER INSERT ON promotion_target
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_promotion_target_update AFTER UPDATE ON promotion_target
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_promotion_target_delete AFTER DELETE ON promotion_target
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_variable_measure_rule_insert AFTER INSERT ON variable_measure_rule
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_variable_measure_rule_update AFTER UPDATE ON variable_measure_rule
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;
CREATE TRIGGER trg_lane_change_variable_measure_rule_delete AFTER DELETE ON variable_measure_rule
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'catalogue';
END;

-- store
CREATE TRIGGER trg_lane_change_store_insert AFTER INSERT ON store
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'store';
END;
CREATE TRIGGER trg_lane_change_store_update AFTER UPDATE ON store
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'store';
END;
CREATE TRIGGER trg_lane_change_store_delete AFTER DELETE ON store
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'store';
END;

-- staff
CREATE TRIGGER trg_lane_change_employee_insert AFTER INSERT ON employee
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'staff';
END;
CREATE TRIGGER trg_lane_change_employee_update AFTER UPDATE ON employee
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'staff';
END;
CREATE TRIGGER trg_lane_change_employee_delete AFTER DELETE ON employee
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'staff';
END;
CREATE TRIGGER trg_lane_change_role_insert AFTER INSERT ON role
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'staff';
END;
CREATE TRIGGER trg_lane_change_role_update AFTER UPDATE ON role
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'staff';
END;
CREATE TRIGGER trg_lane_change_role_delete AFTER DELETE ON role
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'staff';
END;
CREATE TRIGGER trg_lane_change_role_permission_insert AFTER INSERT ON role_permission
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'staff';
END;
CREATE TRIGGER trg_lane_change_role_permission_update AFTER UPDATE ON role_permission
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'staff';
END;
CREATE TRIGGER trg_lane_change_role_permission_delete AFTER DELETE ON role_permission
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'staff';
END;
CREATE TRIGGER trg_lane_change_auth_failure_insert AFTER INSERT ON auth_failure
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'staff';
END;
CREATE TRIGGER trg_lane_change_auth_failure_update AFTER UPDATE ON auth_failure
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'staff';
END;
CREATE TRIGGER trg_lane_change_auth_failure_delete AFTER DELETE ON auth_failure
BEGIN
  UPDATE lane_change SET n = n + 1 WHERE topic = 'staff';
END;
