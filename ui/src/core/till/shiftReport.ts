import { divRound, extendQty } from "../pricing/money";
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

export interface ShiftCash {
  openingFloat: number;
  cashSales: number;
  cashRefunds: number;
  paidIn: number;
  paidOut: number;
  drops: number;
  pickups: number;
  expected: number;
  /** The three closing keys exist only on a Z report; readers tell it by `counted`. */
  counted?: number;
  variance?: number;
  varianceApprovedBy?: string | null;
}

export interface ShiftReport {
  kind: "X" | "Z";
  number: number;
  sessionId: string;
  terminalId: string;
  storeId: string;
  cashierId: string;
  businessDate: string;
  openedAt: number;
  printedAt: number;
  closedAt?: number;
  sales: {
    count: number;
    items: number;
    gross: number;
    discounts: number;
    net: number;
    rounding: number;
    averageBasket: number;
    firstReceipt: string | null;
    lastReceipt: string | null;
  };
  refunds: { count: number; amount: number; retained: number };
  tenders: { tender: string; count: number; amount: number }[];
  taxes: { taxRateId: string; name: string; ratePpm: number; taxable: number; amount: number }[];
  exceptions: {
    voidedLines: number;
    voidedAmount: number;
    priceOverrides: number;
    manualDiscounts: number;
    manualDiscountAmount: number;
    noSaleOpens: number;
    ageRefusals: number;
    trainingSales: number;
  };
  cash: ShiftCash;
  fiscal: { stamped: number; pending: number; rejected: number };
}

export interface ShiftReportInput {
  kind: "X" | "Z";
  number: number;
  session: TillSession;
  printedAt: number;
  sales: ReportSaleRow[];
  lines: ReportLineRow[];
  discounts: ReportDiscountRow[];
  payments: ReportPaymentRow[];
  taxes: ReportTaxRow[];
  movements: ReportMovementRow[];
  fiscal: ReportFiscalRow[];
  ageRefusals: number;
  extraCash?: Partial<ShiftCash>;
}

const sum = <T>(rows: readonly T[], value: (row: T) => number) => rows.reduce((s, r) => s + value(r), 0);
const isTaken = (p: ReportPaymentRow) => p.status === "captured" || p.status === "partial";

/** A weighed line or a part unit is one item; whole units count each. */
function itemsOf(line: ReportLineRow): number {
  if (line.weight_g !== null || line.qty_milli % 1000 !== 0) return 1;
  return line.qty_milli / 1000;
}

function tendersOf(payments: ReportPaymentRow[]): ShiftReport["tenders"] {
  const byTender = new Map<string, { tender: string; count: number; amount: number }>();
  for (const p of payments) {
    if (!isTaken(p)) continue;
    const entry = byTender.get(p.tender) ?? { tender: p.tender, count: 0, amount: 0 };
    if (p.approved_amount > 0) entry.count += 1;
    entry.amount += p.approved_amount;
    byTender.set(p.tender, entry);
  }
  // Array sort is stable, so equal amounts keep the order of first appearance.
  return [...byTender.values()].sort((a, b) => b.amount - a.amount);
}

function taxesOf(taxes: ReportTaxRow[]): ShiftReport["taxes"] {
  const byRate = new Map<string, ShiftReport["taxes"][number]>();
  for (const t of taxes) {
    const entry = byRate.get(t.tax_rate_id) ?? {
      taxRateId: t.tax_rate_id,
      name: t.name ?? t.tax_rate_id,
      ratePpm: t.rate_ppm,
      taxable: 0,
      amount: 0,
    };
    entry.taxable += t.taxable_amount;
    entry.amount += t.tax_amount;
    byRate.set(t.tax_rate_id, entry);
  }
  return [...byRate.values()].sort((a, b) => b.ratePpm - a.ratePpm || a.name.localeCompare(b.name));
}

function receiptRange(sales: ReportSaleRow[]): { first: string | null; last: string | null } {
  let first: string | null = null;
  let last: string | null = null;
  for (const { receipt_no: no } of sales) {
    if (no === null) continue;
    if (first === null || no < first) first = no;
    if (last === null || no > last) last = no;
  }
  return { first, last };
}

/** The whole report from the session's rows; training rows and unfinished sales count nowhere but `trainingSales`. */
export function aggregateShiftReport(input: ShiftReportInput): ShiftReport {
  const { session } = input;
  const counted = input.sales.filter((s) => s.status === "completed" && !s.training_mode);
  const sales = counted.filter((s) => s.kind !== "return");
  const refunds = counted.filter((s) => s.kind === "return");
  // A return of money alone (a conflict's settling paid the customer again) belongs to a refund
  // the report counts already: it adds to the amount only.
  const withLines = new Set(input.lines.map((l) => l.sale_id));
  const refundsCounted = refunds.filter((r) => r.subtotal !== 0 || withLines.has(r.id));
  const saleIds = new Set(sales.map((s) => s.id));
  const countedIds = new Set(counted.map((s) => s.id));

  const lines = input.lines.filter((l) => saleIds.has(l.sale_id));
  const discounts = input.discounts.filter((d) => saleIds.has(d.sale_id));
  const payments = input.payments.filter((p) => countedIds.has(p.sale_id));
  const taxes = input.taxes.filter((t) => countedIds.has(t.sale_id));
  const fiscal = input.fiscal.filter((f) => countedIds.has(f.sale_id));

  const liveLines = lines.filter((l) => !l.voided && l.parent_line_id === null);
  // Voided lines are stored with zero amounts, so their value comes from quantity and price.
  const voided = lines.filter((l) => l.voided);
  const manual = discounts.filter((d) => d.kind !== "promotion");
  const salesTotal = sum(sales, (s) => s.total);
  const { first, last } = receiptRange(sales);

  const cashPayments = payments.filter((p) => p.tender === "cash" && isTaken(p));
  const moved = (kind: string) => sum(input.movements.filter((m) => m.kind === kind), (m) => m.amount);
  const cashSales = sum(cashPayments.filter((p) => p.approved_amount > 0), (p) => p.approved_amount);
  const cashRefunds = -sum(cashPayments.filter((p) => p.approved_amount < 0), (p) => p.approved_amount);
  const paidIn = moved("paid_in");
  const paidOut = moved("paid_out");
  const drops = moved("drop");
  const pickups = moved("pickup");
  const fiscalCount = (status: string) => fiscal.filter((f) => f.status === status).length;

  return {
    kind: input.kind,
    number: input.number,
    sessionId: session.id,
    terminalId: session.terminal_id,
    storeId: session.store_id,
    cashierId: session.employee_id,
    businessDate: session.business_date,
    openedAt: session.opened_at,
    printedAt: input.printedAt,
    ...(session.closed_at !== null && { closedAt: session.closed_at }),
    sales: {
      count: sales.length,
      items: sum(liveLines, itemsOf),
      gross: sum(sales, (s) => s.subtotal),
      discounts: sum(sales, (s) => s.discount_total),
      net: salesTotal + sum(refunds, (s) => s.total),
      rounding: sum(sales, (s) => s.rounding_adj),
      averageBasket: sales.length === 0 ? 0 : divRound(salesTotal, sales.length),
      firstReceipt: first,
      lastReceipt: last,
    },
    refunds: {
      count: refundsCounted.length,
      amount: -sum(refunds, (s) => s.total),
      retained: sum(refunds, (s) => s.adjustment_total ?? 0),
    },
    tenders: tendersOf(payments),
    taxes: taxesOf(taxes),
    exceptions: {
      voidedLines: voided.length,
      voidedAmount: sum(voided, (l) => extendQty(l.qty_milli, l.unit_price)),
      priceOverrides: liveLines.filter((l) => l.price_source === "override").length,
      manualDiscounts: manual.length,
      manualDiscountAmount: sum(manual, (d) => d.amount),
      noSaleOpens: input.movements.filter((m) => m.kind === "no_sale").length,
      ageRefusals: input.ageRefusals,
      trainingSales: input.sales.filter((s) => s.training_mode).length,
    },
    cash: {
      openingFloat: session.opening_float,
      cashSales,
      cashRefunds,
      paidIn,
      paidOut,
      drops,
      pickups,
      expected: session.opening_float + cashSales - cashRefunds + paidIn - paidOut - drops - pickups,
      ...input.extraCash,
    },
    fiscal: { stamped: fiscalCount("stamped"), pending: fiscalCount("pending"), rejected: fiscalCount("rejected") },
  };
}
