export const DEPARTMENTS_SQL = "SELECT id, parent_id, age_min, name FROM department WHERE deleted = 0";

export const PRODUCTS_SQL =
  "SELECT p.id, p.name, p.receipt_name, p.department_id, t.code AS tax_code, p.sell_unit, p.is_weighed, p.age_min, p.discountable, p.returnable, p.deposit_product_id\n" +
  "     FROM product p JOIN tax_class t ON t.id = p.tax_class_id WHERE p.deleted = 0 AND p.active = 1";

export const PRICES_SQL =
  "SELECT product_id, store_id, price_list, unit_price, effective_from, effective_to, priority FROM price WHERE deleted = 0 AND (store_id IS NULL OR store_id = ?)";

export const CODES_SQL = "SELECT code, product_id, pack_qty_milli FROM product_code WHERE deleted = 0";

export const VARIABLE_RULES_SQL = "SELECT * FROM variable_measure_rule WHERE deleted = 0";

export const PROMOTIONS_SQL = "SELECT * FROM promotion WHERE deleted = 0";
