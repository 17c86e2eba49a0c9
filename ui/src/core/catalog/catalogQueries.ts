export const DEPARTMENTS_SQL = "SELECT id, parent_id, age_min, name FROM department WHERE deleted = 0";

/**
 * A read of a table too large for one answer, a page of rows at a time in the order of a key each
 * row carries as `key`: `first` takes the read's own values and the page size, `next` the read's
 * own values, the last key read and the page size.
 */
export interface PagedRead {
  first: string;
  next: string;
  key: string;
}

/** `sql` has a WHERE clause; its pages are in the order of `key`, which each row holds as `keyName`. */
function pagedRead(sql: string, key: string, keyName: string): PagedRead {
  return { first: `${sql} ORDER BY ${key} LIMIT ?`, next: `${sql} AND ${key} > ? ORDER BY ${key} LIMIT ?`, key: keyName };
}

export const PRODUCTS_SQL =
  "SELECT p.id, p.name, p.receipt_name, p.department_id, t.code AS tax_code, p.sell_unit, p.is_weighed, p.age_min, p.discountable, p.returnable, p.deposit_product_id\n" +
  "     FROM product p JOIN tax_class t ON t.id = p.tax_class_id WHERE p.deleted = 0 AND p.active = 1";

export const PRICES_SQL =
  "SELECT product_id, store_id, price_list, unit_price, effective_from, effective_to, priority FROM price WHERE deleted = 0 AND (store_id IS NULL OR store_id = ?)";

export const CODES_SQL = "SELECT code, product_id, pack_qty_milli FROM product_code WHERE deleted = 0";

// In the order a whole read gives them (the tables' own order), so a paged load builds the same
// catalogue as one read of each table.
export const PRODUCTS_READ = pagedRead(PRODUCTS_SQL.replace("SELECT ", "SELECT p.rowid AS row_key, "), "p.rowid", "row_key");
export const PRICES_READ = pagedRead(PRICES_SQL.replace("SELECT ", "SELECT rowid AS row_key, "), "rowid", "row_key");
export const CODES_READ = pagedRead(CODES_SQL, "code", "code");

export const VARIABLE_RULES_SQL = "SELECT * FROM variable_measure_rule WHERE deleted = 0";

export const PROMOTIONS_SQL = "SELECT * FROM promotion WHERE deleted = 0";
