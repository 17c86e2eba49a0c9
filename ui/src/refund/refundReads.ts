// The reads of the refund service: completed sales, what their returns took back, their tax rows.
import type { DatabaseClient } from "../core/db/databaseClient";
import type { RefundableSale, RefundQuery } from "./refundTypes";

/** A tax row of a sale with what the rate table says of its rate (null when the rate is gone). */
export interface SaleTaxRate {
  tax_rate_id: string;
  rate_ppm: number;
  component_code: string | null;
  class_code: string | null;
}

export interface SaleHead {
  id: string;
  receipt_no: string;
  completed_at: number;
  total: number;
  training_mode: number;
}

export interface SaleLineRead {
  id: string;
  line_no: number;
  product_id: string;
  parent_line_id: string | null;
  description: string;
  tax_class_id: string;
  qty_milli: number;
  unit_price: number;
  net_amount: number;
  tax_amount: number;
  voided: number;
  returnable: number | null;
  sell_unit: string | null;
}

export interface PaymentRead {
  id: string;
  tender: string;
  approved_amount: number;
  processor_ref: string | null;
}

export interface ReturnedSoFar {
  qty: number;
  amount: number;
  tax: number;
}

export const REFUND_OF = "refund-of:";

/** The completed returns of the sale named by `sale` (a parameter marker or a column). */
const returnsOf = (sale: string) => `r.kind = 'return' AND r.status = 'completed' AND r.original_sale_id = ${sale}`;

/** The text typed in the receipt box matches as it stands: LIKE wildcards in it are escaped. */
const likeText = (text: string) => "%" + text.replace(/[\\%_]/g, (c) => "\\" + c) + "%";

/** The text as one full-text phrase: its runs of three characters in a row, as in the number. */
const phraseOf = (text: string) => '"' + text.replace(/"/g, '""') + '"';

// The trigram index finds the candidates; LIKE keeps its own answer (the index folds more case).
const SHORTEST_INDEXED = 3;

export async function findSales(db: DatabaseClient, query: RefundQuery): Promise<RefundableSale[]> {
  const where = ["s.kind = 'sale'", "s.status = 'completed'"];
  const params: unknown[] = [];
  const receiptNo = (query.receiptNo ?? "").trim().toUpperCase();
  if ([...receiptNo].length >= SHORTEST_INDEXED) {
    where.push("s.rowid IN (SELECT rowid FROM sale_receipt_fts WHERE sale_receipt_fts MATCH ?)");
    params.push(phraseOf(receiptNo));
  }
  if (receiptNo !== "") {
    where.push("s.receipt_no LIKE ? ESCAPE '\\'");
    params.push(likeText(receiptNo));
  }
  if (query.date !== undefined) {
    where.push("s.business_date = ?");
    params.push(query.date);
  }
  params.push(query.limit ?? 50);
  const rows = await db.all<{ id: string; receipt_no: string; completed_at: number; total: number; employee_id: string; item_count: number; refunded_total: number }>(
    "SELECT s.id, s.receipt_no, s.completed_at, s.total, s.employee_id, " +
      "(SELECT COUNT(*) FROM sale_line l WHERE l.sale_id = s.id AND l.voided = 0 AND l.parent_line_id IS NULL) AS item_count, " +
      `(SELECT COALESCE(SUM(r.adjustment_total - r.total), 0) FROM sale r WHERE ${returnsOf("s.id")}) AS refunded_total ` +
      `FROM sale s WHERE ${where.join(" AND ")} ORDER BY s.completed_at DESC LIMIT ?`,
    params,
  );
  return rows.map((r) => ({
    saleId: r.id,
    receiptNo: r.receipt_no,
    completedAt: r.completed_at,
    total: r.total,
    itemCount: r.item_count,
    cashierId: r.employee_id,
    refundedTotal: r.refunded_total,
    fullyRefunded: r.refunded_total >= r.total,
  }));
}

/** A completed sale of kind "sale"; returns and open sales are never refundable. */
export function readSaleHead(db: DatabaseClient, saleId: string): Promise<SaleHead | undefined> {
  return db.get<SaleHead & Record<string, unknown>>(
    "SELECT id, receipt_no, completed_at, total, training_mode FROM sale WHERE id = ? AND kind = 'sale' AND status = 'completed'",
    [saleId],
  );
}

export function readSaleLines(db: DatabaseClient, saleId: string): Promise<SaleLineRead[]> {
  return db.all<SaleLineRead & Record<string, unknown>>(
    "SELECT l.id, l.line_no, l.product_id, l.parent_line_id, l.description, l.tax_class_id, l.qty_milli, l.unit_price, " +
      "l.net_amount, l.tax_amount, l.voided, p.returnable, p.sell_unit " +
      "FROM sale_line l LEFT JOIN product p ON p.id = l.product_id WHERE l.sale_id = ? ORDER BY l.line_no",
    [saleId],
  );
}

/** Ordered by the rate's apply order, then id; rows whose rate is gone first. */
export function readSaleTaxRates(db: DatabaseClient, saleId: string): Promise<SaleTaxRate[]> {
  return db.all<SaleTaxRate & Record<string, unknown>>(
    "SELECT t.tax_rate_id, t.rate_ppm, r.component_code, c.code AS class_code " +
      "FROM sale_tax t LEFT JOIN tax_rate r ON r.id = t.tax_rate_id LEFT JOIN tax_class c ON c.id = r.tax_class_id " +
      "WHERE t.sale_id = ? ORDER BY r.apply_order, t.tax_rate_id",
    [saleId],
  );
}

/** Per returned line: quantity, amount and tax that completed returns took back. */
export async function readReturnedLines(db: DatabaseClient, saleId: string): Promise<Map<string, ReturnedSoFar>> {
  const rows = await db.all<{ line_id: string; qty: number; amount: number; tax: number }>(
    "SELECT l.original_line_id AS line_id, -SUM(l.qty_milli) AS qty, -SUM(l.net_amount) AS amount, -SUM(l.tax_amount) AS tax " +
      `FROM sale_line l JOIN sale r ON r.id = l.sale_id WHERE ${returnsOf("?")} GROUP BY l.original_line_id`,
    [saleId],
  );
  return new Map(rows.map((r) => [r.line_id, { qty: r.qty, amount: r.amount, tax: r.tax }]));
}

export function readCreditedPayments(db: DatabaseClient, saleId: string): Promise<PaymentRead[]> {
  return db.all<PaymentRead & Record<string, unknown>>(
    "SELECT id, tender, approved_amount, processor_ref FROM payment WHERE sale_id = ? AND status IN ('captured', 'partial') ORDER BY seq",
    [saleId],
  );
}

/** Per paid-back payment id: what the sale's returns paid back against it. */
export async function readRefundedPayments(db: DatabaseClient, saleId: string): Promise<Map<string, number>> {
  const rows = await db.all<{ ref: string; amount: number }>(
    "SELECT p.processor_ref AS ref, -SUM(p.approved_amount) AS amount " +
      `FROM payment p JOIN sale r ON r.id = p.sale_id WHERE ${returnsOf("?")} AND p.processor_ref LIKE '${REFUND_OF}%' GROUP BY p.processor_ref`,
    [saleId],
  );
  return new Map(rows.map((r) => [r.ref.slice(REFUND_OF.length), r.amount]));
}

export async function readSaleSdcId(db: DatabaseClient, saleId: string): Promise<string | null> {
  const row = await db.get<{ sdc_id: string | null }>("SELECT sdc_id FROM fiscal_record WHERE sale_id = ? AND kind = 'sale'", [saleId]);
  return row?.sdc_id ?? null;
}
