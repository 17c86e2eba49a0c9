import { padGtin14 } from "../core/barcode/gtin";
import type { DatabaseClient } from "../core/db/databaseClient";
import type { BackOfficeProduct, ProductCode, ProductQuery, SellUnit } from "./backOfficeTypes";

interface ProductRow extends Record<string, unknown> {
  id: string;
  sku: string;
  name: string;
  receipt_name: string;
  department_id: string;
  department_name: string;
  tax_class_id: string;
  tax_class_code: string;
  sell_unit: SellUnit;
  is_weighed: number;
  age_min: number | null;
  discountable: number;
  returnable: number;
  track_stock: number;
  active: number;
  price: number | null;
  cost_price: number | null;
  stock_milli: number;
  version: number;
  codes: string | null;
}

// Price, stock and codes are per-row subqueries, so a whole list is one request to the host.
const SELECT = `SELECT p.id, p.sku, p.name, p.receipt_name, p.department_id, COALESCE(d.name, '') AS department_name,
  p.tax_class_id, COALESCE(t.code, '') AS tax_class_code, p.sell_unit, p.is_weighed, p.age_min,
  p.discountable, p.returnable, p.track_stock, p.active, p.cost_price, p.version,
  (SELECT pr.unit_price FROM price pr
    WHERE pr.product_id = p.id AND pr.deleted = 0 AND pr.price_list = 'regular'
      AND (pr.store_id IS NULL OR pr.store_id = ?) AND pr.effective_from <= ?
      AND (pr.effective_to IS NULL OR pr.effective_to > ?)
    ORDER BY (pr.store_id IS NOT NULL) DESC, pr.priority DESC, pr.effective_from DESC LIMIT 1) AS price,
  (SELECT COALESCE(SUM(sm.qty_delta_milli), 0) FROM stock_movement sm WHERE sm.product_id = p.id) AS stock_milli,
  (SELECT group_concat(pc.code || ':' || pc.kind, ',') FROM product_code pc
    WHERE pc.product_id = p.id AND pc.deleted = 0) AS codes`;

// The rows are picked and cut to the limit first, so the subqueries run for the listed rows
// only, not for every row that matches a search.
const listed = (where: string[]) => `${SELECT}
FROM (SELECT p.rowid AS picked FROM product p WHERE ${where.join(" AND ")} ORDER BY p.name LIMIT ?) AS top
JOIN product p ON p.rowid = top.picked
LEFT JOIN department d ON d.id = p.department_id
LEFT JOIN tax_class t ON t.id = p.tax_class_id
ORDER BY p.name`;

const codesOf = (text: string | null): ProductCode[] =>
  text
    ? text.split(",").map((pair) => {
        const at = pair.lastIndexOf(":");
        return { code: pair.slice(0, at), kind: pair.slice(at + 1) as ProductCode["kind"] };
      })
    : [];

/** Products as the back office lists them, with the current regular price read at `now`. */
export async function queryProducts(
  db: DatabaseClient,
  storeId: string,
  now: number,
  query: ProductQuery = {},
): Promise<BackOfficeProduct[]> {
  const where = ["p.deleted = 0"];
  const params: unknown[] = [storeId, now, now];
  if (query.id !== undefined) {
    where.push("p.id = ?");
    params.push(query.id);
  }
  if (query.ids !== undefined) {
    where.push(`p.id IN (${query.ids.map(() => "?").join(", ")})`);
    params.push(...query.ids);
  }
  if (query.skus !== undefined) {
    where.push(`p.sku IN (${query.skus.map(() => "?").join(", ")})`);
    params.push(...query.skus);
  }
  if (!query.includeInactive) where.push("p.active = 1");
  if (query.departmentId !== undefined) {
    where.push("p.department_id = ?");
    params.push(query.departmentId);
  }
  const s = (query.search ?? "").trim();
  if (s !== "") {
    where.push(`(p.name LIKE ? OR p.sku LIKE ? OR p.id IN (SELECT pc.product_id FROM product_code pc
      WHERE pc.deleted = 0 AND (pc.code = ? OR pc.code LIKE ?)))`);
    params.push(`%${s}%`, `%${s.toUpperCase()}%`, /^\d{8,14}$/.test(s) ? padGtin14(s) : s, `%${s}`);
  }
  params.push(query.limit ?? 500);
  const rows = await db.all<ProductRow>(listed(where), params);
  return rows.map((r) => ({
    id: r.id,
    sku: r.sku,
    name: r.name,
    receiptName: r.receipt_name,
    departmentId: r.department_id,
    departmentName: r.department_name,
    taxClassId: r.tax_class_id,
    taxClassCode: r.tax_class_code,
    sellUnit: r.sell_unit,
    isWeighed: r.is_weighed === 1,
    ageMin: r.age_min,
    discountable: r.discountable === 1,
    returnable: r.returnable === 1,
    trackStock: r.track_stock === 1,
    active: r.active === 1,
    price: r.price,
    costPrice: r.cost_price,
    stockMilli: r.stock_milli,
    version: r.version,
    barcodes: codesOf(r.codes),
  }));
}
