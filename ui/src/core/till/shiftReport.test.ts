import { describe, expect, test } from "vitest";
import { aggregateShiftReport, type ShiftReportInput } from "./shiftReport";
import type { ReportLineRow, ReportSaleRow, TillSession } from "./shiftRows";

const session: TillSession = {
  id: "ts-1",
  store_id: "store-osu",
  terminal_id: "term-01",
  employee_id: "emp-c",
  business_date: "2026-01-01",
  status: "open",
  opening_float: 32000,
  expected_cash: null,
  counted_cash: null,
  count_json: '{"float":{"5000":4,"1000":10,"100":20}}',
  z_report_no: null,
  opened_at: 1767225600000,
  closed_at: null,
  closed_by: null,
  cash_variance: null,
  variance_approved_by: null,
  hlc: "1767225600000-0000-L01",
};

const sale = (id: string, over: Partial<ReportSaleRow> = {}): ReportSaleRow => ({
  id,
  receipt_no: `L01-20260101-${id}`,
  status: "completed",
  training_mode: 0,
  subtotal: 1000,
  discount_total: 0,
  total: 1000,
  rounding_adj: 0,
  kind: "sale",
  adjustment_total: 0,
  ...over,
});

const line = (sale_id: string, over: Partial<ReportLineRow> = {}): ReportLineRow => ({
  sale_id,
  qty_milli: 1000,
  weight_g: null,
  voided: 0,
  parent_line_id: null,
  extended_amount: 1000,
  price_source: "list",
  unit_price: 1000,
  ...over,
});

const input = (over: Partial<ShiftReportInput>): ShiftReportInput => ({
  kind: "X",
  number: 1,
  session,
  printedAt: 1767229200000,
  sales: [],
  lines: [],
  discounts: [],
  payments: [],
  taxes: [],
  movements: [],
  fiscal: [],
  ageRefusals: 0,
  ...over,
});

describe("aggregateShiftReport", () => {
  test("a session without sales expects the float and the movements", () => {
    const r = aggregateShiftReport(
      input({
        movements: [
          { kind: "paid_in", amount: 700 },
          { kind: "paid_out", amount: 200 },
          { kind: "drop", amount: 10000 },
          { kind: "pickup", amount: 1000 },
          { kind: "no_sale", amount: 0 },
        ],
      }),
    );
    expect(r.sales).toEqual({
      count: 0,
      items: 0,
      gross: 0,
      discounts: 0,
      net: 0,
      rounding: 0,
      averageBasket: 0,
      firstReceipt: null,
      lastReceipt: null,
    });
    expect(r.tenders).toEqual([]);
    expect(r.taxes).toEqual([]);
    expect(r.cash.expected).toBe(32000 + 700 - 200 - 10000 - 1000);
    expect(r.exceptions.noSaleOpens).toBe(1);
    expect(r).not.toHaveProperty("closedAt");
    expect(r.cash).not.toHaveProperty("counted");
  });

  test("a refund paid back in cash nets against the sale", () => {
    const r = aggregateShiftReport(
      input({
        sales: [sale("s1", { total: 10000, subtotal: 10000 }), sale("r1", { kind: "return", total: -2000, subtotal: -2000, adjustment_total: 150 })],
        payments: [
          { sale_id: "s1", tender: "cash", status: "captured", approved_amount: 10000 },
          { sale_id: "r1", tender: "cash", status: "captured", approved_amount: -2000 },
        ],
      }),
    );
    expect(r.cash).toMatchObject({ cashSales: 10000, cashRefunds: 2000, expected: 32000 + 8000 });
    expect(r.tenders).toEqual([{ tender: "cash", count: 1, amount: 8000 }]);
    expect(r.sales.net).toBe(8000);
    expect(r.sales.count).toBe(1);
    expect(r.refunds).toEqual({ count: 1, amount: 2000, retained: 150 });
  });

  test("a conflict's settling that pays the customer again in cash adds to the refunded amount, not to the number of refunds", () => {
    const r = aggregateShiftReport(
      input({
        sales: [
          sale("s1", { total: 9500, subtotal: 9500 }),
          sale("r1", { kind: "return", total: -9500, subtotal: -9500 }),
          sale("q1", { kind: "return", total: -9500, subtotal: 0 }),
        ],
        lines: [line("s1", { extended_amount: 9500, unit_price: 9500 }), line("r1", { extended_amount: -9500, unit_price: 9500 })],
        payments: [
          { sale_id: "s1", tender: "card", status: "captured", approved_amount: 9500 },
          { sale_id: "r1", tender: "card", status: "captured", approved_amount: -9500 },
          { sale_id: "q1", tender: "cash", status: "captured", approved_amount: -9500 },
        ],
      }),
    );
    expect(r.refunds).toEqual({ count: 1, amount: 19000, retained: 0 });
    expect(r.cash.cashRefunds).toBe(9500);
  });

  test("items: weighed and part units count one, whole units each; voided and child lines nothing", () => {
    const r = aggregateShiftReport(
      input({
        sales: [sale("s1")],
        lines: [
          line("s1", { qty_milli: 1234, weight_g: 1234 }),
          line("s1", { qty_milli: 1500 }),
          line("s1", { qty_milli: 3000 }),
          line("s1", { qty_milli: 2000, voided: 1, extended_amount: 0, unit_price: 450 }),
          line("s1", { parent_line_id: "l-deposit", price_source: "override" }),
          line("s1", { price_source: "override" }),
        ],
      }),
    );
    expect(r.sales.items).toBe(1 + 1 + 3 + 1);
    expect(r.exceptions).toMatchObject({ voidedLines: 1, voidedAmount: 900, priceOverrides: 1 });
  });

  test("refunds add their payments, taxes and fiscal records but not their lines or discounts", () => {
    const r = aggregateShiftReport(
      input({
        sales: [
          sale("s1", { subtotal: 3000, discount_total: 200, total: 2805, rounding_adj: 5 }),
          sale("s2", { subtotal: 1000, discount_total: 0, total: 995, rounding_adj: -5 }),
          sale("r1", { kind: "return", subtotal: -900, total: -900, rounding_adj: 3, adjustment_total: null }),
          sale("r2", { kind: "return", subtotal: -500, total: -400, adjustment_total: 100 }),
        ],
        lines: [
          line("s1", { qty_milli: 2000, voided: 1, extended_amount: 0, unit_price: 1250 }),
          line("s1", { parent_line_id: "l-1", voided: 1, extended_amount: 0, unit_price: 50 }),
          line("r1", { qty_milli: 5000, price_source: "override" }),
          line("r1", { voided: 1, unit_price: 700 }),
        ],
        discounts: [
          { sale_id: "s1", kind: "manual_amt", amount: 150 },
          { sale_id: "s1", kind: "promotion", amount: 50 },
          { sale_id: "s2", kind: "manual_pct", amount: 30 },
          { sale_id: "r1", kind: "manual_amt", amount: 999 },
        ],
        payments: [
          { sale_id: "s1", tender: "cash", status: "partial", approved_amount: 2805 },
          { sale_id: "s2", tender: "card", status: "captured", approved_amount: 995 },
          { sale_id: "r1", tender: "card", status: "captured", approved_amount: -900 },
          { sale_id: "r2", tender: "cash", status: "captured", approved_amount: -400 },
          { sale_id: "r2", tender: "cash", status: "failed", approved_amount: -400 },
        ],
        fiscal: [
          { sale_id: "s1", status: "stamped" },
          { sale_id: "r1", status: "rejected" },
          { sale_id: "r2", status: "pending" },
        ],
      }),
    );
    expect(r.sales).toMatchObject({ count: 2, items: 0, gross: 4000, discounts: 200, net: 2500, rounding: 0, averageBasket: 1900 });
    expect(r.refunds).toEqual({ count: 2, amount: 1300, retained: 100 });
    expect(r.exceptions).toMatchObject({ voidedLines: 2, voidedAmount: 2550, priceOverrides: 0, manualDiscounts: 2, manualDiscountAmount: 180 });
    expect(r.tenders).toEqual([
      { tender: "cash", count: 1, amount: 2405 },
      { tender: "card", count: 1, amount: 95 },
    ]);
    expect(r.cash).toMatchObject({ cashSales: 2805, cashRefunds: 400, expected: 32000 + 2805 - 400 });
    expect(r.fiscal).toEqual({ stamped: 1, pending: 1, rejected: 1 });
  });

  test("training rows and unfinished sales count only as training", () => {
    const r = aggregateShiftReport(
      input({
        sales: [
          sale("s1", { total: 2000 }),
          sale("t1", { training_mode: 1, total: 5000 }),
          sale("t2", { training_mode: 1, status: "voided" }),
          sale("v1", { status: "voided", total: 7000 }),
        ],
        payments: [
          { sale_id: "t1", tender: "cash", status: "captured", approved_amount: 5000 },
          { sale_id: "v1", tender: "card", status: "captured", approved_amount: 7000 },
        ],
        fiscal: [
          { sale_id: "s1", status: "stamped" },
          { sale_id: "t1", status: "pending" },
        ],
      }),
    );
    expect(r.sales).toMatchObject({ count: 1, net: 2000, averageBasket: 2000 });
    expect(r.exceptions.trainingSales).toBe(2);
    expect(r.tenders).toEqual([]);
    expect(r.fiscal).toEqual({ stamped: 1, pending: 0, rejected: 0 });
  });

  test("tenders by amount, equal amounts in order of appearance; only taken payments", () => {
    const r = aggregateShiftReport(
      input({
        sales: [sale("s1", { receipt_no: "L01-20260101-000002" }), sale("s2", { receipt_no: "L01-20260101-000001" }), sale("s3", { total: 1001 })],
        payments: [
          { sale_id: "s1", tender: "mobile_money", status: "captured", approved_amount: 500 },
          { sale_id: "s1", tender: "card", status: "partial", approved_amount: 500 },
          { sale_id: "s2", tender: "cash", status: "captured", approved_amount: 900 },
          { sale_id: "s2", tender: "card", status: "declined", approved_amount: 0 },
          { sale_id: "s3", tender: "voucher", status: "pending", approved_amount: 1001 },
        ],
      }),
    );
    expect(r.tenders).toEqual([
      { tender: "cash", count: 1, amount: 900 },
      { tender: "mobile_money", count: 1, amount: 500 },
      { tender: "card", count: 1, amount: 500 },
    ]);
    expect(r.sales.firstReceipt).toBe("L01-20260101-000001");
    expect(r.sales.lastReceipt).toBe("L01-20260101-s3");
    expect(r.sales.averageBasket).toBe(1000); // 3001 / 3 rounds to 1000
  });

  test("taxes by rate, then name; a missing rate row is named by its id; refunds reduce", () => {
    const r = aggregateShiftReport(
      input({
        sales: [sale("s1"), sale("r1", { kind: "return", total: -100 })],
        taxes: [
          { sale_id: "s1", tax_rate_id: "gh-nhil", name: "NHIL", rate_ppm: 25000, taxable_amount: 1000, tax_amount: 25 },
          { sale_id: "s1", tax_rate_id: "gh-vat", name: "VAT", rate_ppm: 150000, taxable_amount: 1000, tax_amount: 150 },
          { sale_id: "s1", tax_rate_id: "gh-getf", name: "GETFund", rate_ppm: 25000, taxable_amount: 1000, tax_amount: 25 },
          { sale_id: "s1", tax_rate_id: "old-rate", name: null, rate_ppm: 0, taxable_amount: 50, tax_amount: 0 },
          { sale_id: "r1", tax_rate_id: "gh-vat", name: "VAT", rate_ppm: 150000, taxable_amount: -100, tax_amount: -15 },
        ],
      }),
    );
    expect(r.taxes).toEqual([
      { taxRateId: "gh-vat", name: "VAT", ratePpm: 150000, taxable: 900, amount: 135 },
      { taxRateId: "gh-getf", name: "GETFund", ratePpm: 25000, taxable: 1000, amount: 25 },
      { taxRateId: "gh-nhil", name: "NHIL", ratePpm: 25000, taxable: 1000, amount: 25 },
      { taxRateId: "old-rate", name: "old-rate", ratePpm: 0, taxable: 50, amount: 0 },
    ]);
  });

  test("a closed session carries its closing time; extra cash is merged in", () => {
    const r = aggregateShiftReport(
      input({ kind: "Z", session: { ...session, status: "closed", closed_at: 1767229000000 }, extraCash: { counted: 31000, variance: -1000, varianceApprovedBy: null } }),
    );
    expect(r.closedAt).toBe(1767229000000);
    expect(r.cash).toMatchObject({ expected: 32000, counted: 31000, variance: -1000, varianceApprovedBy: null });
  });
});
