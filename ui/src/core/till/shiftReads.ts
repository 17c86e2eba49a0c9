import type { DatabaseClient } from "../db/databaseClient";
import type {
  ReportDiscountRow,
  ReportFiscalRow,
  ReportLineRow,
  ReportMovementRow,
  ReportPaymentRow,
  ReportSaleRow,
  ReportTaxRow,
  TillSession,
} from "./shiftRows";
import type { ShiftReportInput } from "./shiftReport";

type Rows<T> = T & Record<string, unknown>;

const OF_SESSION = "sale_id IN (SELECT id FROM sale WHERE till_session_id = ?)";

export async function readSession(db: DatabaseClient, sessionId: string): Promise<TillSession | undefined> {
  return db.get<Rows<TillSession>>("SELECT * FROM till_session WHERE id = ?", [sessionId]);
}

/** Everything a report of this session counts, read at once; `now` bounds an open session. */
export async function readShiftRows(
  db: DatabaseClient,
  session: TillSession,
  now: number,
): Promise<Omit<ShiftReportInput, "kind" | "number" | "printedAt" | "extraCash">> {
  const id = [session.id];
  const [sales, lines, discounts, payments, taxes, movements, fiscal] = await Promise.all([
    db.all<Rows<ReportSaleRow>>(
      "SELECT id, receipt_no, status, training_mode, subtotal, discount_total, total, rounding_adj, kind, adjustment_total FROM sale WHERE till_session_id = ?",
      id,
    ),
    // Quantity and price too: a voided line keeps them while its amounts are stored as 0.
    db.all<Rows<ReportLineRow>>(
      `SELECT sale_id, qty_milli, weight_g, voided, parent_line_id, extended_amount, price_source, unit_price FROM sale_line WHERE ${OF_SESSION}`,
      id,
    ),
    db.all<Rows<ReportDiscountRow>>(
      `SELECT l.sale_id, d.kind, d.amount FROM sale_line_discount d JOIN sale_line l ON l.id = d.sale_line_id WHERE l.${OF_SESSION}`,
      id,
    ),
    db.all<Rows<ReportPaymentRow>>(`SELECT sale_id, tender, status, approved_amount FROM payment WHERE ${OF_SESSION}`, id),
    db.all<Rows<ReportTaxRow>>(
      `SELECT t.sale_id, t.tax_rate_id, r.name, t.rate_ppm, t.taxable_amount, t.tax_amount FROM sale_tax t LEFT JOIN tax_rate r ON r.id = t.tax_rate_id WHERE t.${OF_SESSION}`,
      id,
    ),
    db.all<Rows<ReportMovementRow>>("SELECT kind, amount FROM cash_movement WHERE till_session_id = ?", id),
    db.all<Rows<ReportFiscalRow>>(`SELECT sale_id, status FROM fiscal_record WHERE ${OF_SESSION}`, id),
  ]);
  const refused = await db.get<{ n: number }>(
    "SELECT COUNT(*) n FROM audit_log WHERE action = 'age.refused' AND at >= ? AND at <= ?",
    [session.opened_at, session.closed_at ?? now],
  );
  return {
    session,
    sales,
    lines,
    discounts,
    payments,
    taxes,
    movements,
    fiscal,
    ageRefusals: refused?.n ?? 0,
  };
}
