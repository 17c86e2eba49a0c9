// Building the A4 documents: a 200-line receipt and the Z report of a 2,000-sale shift. Baseline,
// measured in the same run: a bare template literal of the same rows, without escaping,
// money formatting or the page frame.
import { test } from "vitest";
import type { ShiftReport } from "../src/core/till/shiftReport";
import { sampleReceipt } from "../src/devices/testing/sampleReceipt";
import { receiptDocument } from "../src/documents/receiptDocument";
import { reportDocument } from "../src/documents/reportDocument";
import { median } from "./stats";

const RUNS = Number(process.env.RUNS ?? 201);

function medianMs(f: () => string): number {
  const times: number[] = [];
  let length = 0;
  for (let i = 0; i < RUNS; i++) {
    const start = performance.now();
    length += f().length;
    times.push(performance.now() - start);
  }
  if (length === 0) throw new Error("nothing built");
  return median(times);
}

const store = { name: "Kwame Fresh Market", addressLines: ["12 Oxford St", "Accra"], phone: "030 000 0000", email: "osu@kwame.example", taxId: "C0001234567", logo: null };

// Every fourth line weighed, every fifth with a promotion.
const receipt = sampleReceipt({
  lines: Array.from({ length: 200 }, (_, i) => ({
    description: `Item ${i} <Osu> Kofi's`,
    qtyMilli: i % 4 === 3 ? 1234 : 2000,
    sellUnit: i % 4 === 3 ? "kg" : "each",
    unitPrice: 450 + i,
    amount: 900 + 2 * i,
    discounts: i % 5 === 0 ? [{ label: "2 for 8", amount: 100 }] : [],
    taxCode: "A",
  })),
  taxes: [
    { code: "A", name: "VAT", ratePpm: 150000, taxable: 180000, amount: 27000 },
    { code: "A", name: "NHIL", ratePpm: 25000, taxable: 180000, amount: 4500 },
  ],
});

// The figures of a 2,000-sale shift as aggregated by the till service.
const report: ShiftReport = {
  kind: "Z", number: 12, sessionId: "s", terminalId: "term-01", storeId: "store-osu", cashierId: "emp-ama",
  businessDate: "2026-01-01", openedAt: 1767225600000, printedAt: 1767268800000, closedAt: 1767268800000,
  sales: { count: 1900, items: 13300, gross: 25887500, discounts: 475000, net: 25382500, rounding: 0, averageBasket: 13375, firstReceipt: "L01-20260101-000001", lastReceipt: "L01-20260101-002000" },
  refunds: { count: 100, amount: 150000, retained: 0 },
  tenders: [{ tender: "cash", count: 1267, amount: 12500000 }, { tender: "card", count: 633, amount: 5300000 }, { tender: "mobile_money", count: 633, amount: 7432500 }],
  taxes: [
    { taxRateId: "vat", name: "VAT", ratePpm: 150000, taxable: 22097000, amount: 3315500 },
    { taxRateId: "nhil", name: "NHIL", ratePpm: 25000, taxable: 22097000, amount: 552900 },
    { taxRateId: "getf", name: "GETFund", ratePpm: 25000, taxable: 22097000, amount: 552900 },
  ],
  exceptions: { voidedLines: 190, voidedAmount: 171000, priceOverrides: 4, manualDiscounts: 2, manualDiscountAmount: 1500, noSaleOpens: 3, ageRefusals: 1, trainingSales: 0 },
  cash: { openingFloat: 32000, cashSales: 12650000, cashRefunds: 150000, paidIn: 2000, paidOut: 1500, drops: 10000000, pickups: 0, expected: 2532500, counted: 2532250, variance: -250 },
  fiscal: { stamped: 1990, pending: 10, rejected: 0 },
};

test("documents", () => {
  const receiptMs = medianMs(() => receiptDocument(receipt, store));
  const receiptBase = medianMs(
    () =>
      `<table>${receipt.lines.map((l) => `<tr><td>${l.description}</td><td>${l.qtyMilli}</td><td>${l.unitPrice}</td><td>${l.taxCode}</td><td>${l.amount}</td></tr>`).join("")}</table>`,
  );
  console.log(`receipt document of ${receipt.lines.length} lines: median ${receiptMs.toFixed(3)} ms over ${RUNS} runs`);
  console.log(`baseline bare template literal of the same rows: median ${receiptBase.toFixed(3)} ms; ratio ${(receiptMs / receiptBase).toFixed(1)}`);

  const reportMs = medianMs(() => reportDocument(report, store));
  const c = report.cash;
  const reportBase = medianMs(
    () =>
      `<table><tr><td>${report.sales.count}</td><td>${report.sales.gross}</td><td>${report.sales.net}</td></tr>` +
      report.tenders.map((t) => `<tr><td>${t.tender}</td><td>${t.amount}</td></tr>`).join("") +
      report.taxes.map((t) => `<tr><td>${t.name}</td><td>${t.amount}</td></tr>`).join("") +
      `<tr><td>${c.openingFloat}</td><td>${c.cashSales}</td><td>${c.expected}</td><td>${c.counted}</td><td>${c.variance}</td></tr></table>`,
  );
  console.log(`Z report document of ${report.sales.count + report.refunds.count} sales: median ${reportMs.toFixed(3)} ms over ${RUNS} runs`);
  console.log(`baseline bare template literal of the same rows: median ${reportBase.toFixed(3)} ms; ratio ${(reportMs / reportBase).toFixed(1)}`);
});
