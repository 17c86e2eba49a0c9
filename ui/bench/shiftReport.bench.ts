// How long a cashier waits for an X report after a busy shift: 2,000 sales read from the real
// host and aggregated. Baseline, measured in the same run: the report's single read of the
// session's sale rows, one db_query over the same 2,000 rows.
import { afterAll, beforeAll, test } from "vitest";
import { startHost, type RunningHost } from "../e2e/host";
import { saleStatements, type FixtureSale } from "../e2e/tillFixture";
import { AuditLog } from "../src/core/db/auditLog";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { HybridLogicalClock } from "../src/core/db/hlc";
import { makeActor } from "../src/core/staff/permissions";
import { readSession, readShiftRows } from "../src/core/till/shiftReads";
import { aggregateShiftReport } from "../src/core/till/shiftReport";
import { ShiftService } from "../src/core/till/shiftService";
import { median } from "./stats";

const RUNS = Number(process.env.RUNS ?? 9);
const SALES = Number(process.env.SALES ?? 2000);

async function timeMs(f: () => unknown): Promise<number> {
  const start = performance.now();
  await f();
  return performance.now() - start;
}

// Five lines a sale (one weighed, one voided every tenth sale), a promotion on one line, VAT,
// NHIL and GETFund, cash or card or both; every twentieth receipt a refund.
function fixtureSale(i: number): FixtureSale {
  const no = String(i + 1).padStart(6, "0");
  if (i % 20 === 19) {
    return { id: `r-${no}`, receipt_no: `L01-20260101-R${no}`, kind: "return", subtotal: -1500, total: -1500, payments: [{ tender: "cash", approved_amount: -1500 }] };
  }
  const lines = [
    { qty_milli: 2000, unit_price: 1250, discounts: [{ kind: "promotion" as const, amount: 250 }] },
    { qty_milli: 1000, unit_price: 3400 },
    { qty_milli: 1375, weight_g: 1375, unit_price: 2200 },
    { qty_milli: 3000, unit_price: 450 },
    { qty_milli: 1000, unit_price: 900, voided: i % 10 === 0 },
  ];
  return {
    id: `s-${no}`,
    receipt_no: `L01-20260101-${no}`,
    subtotal: 13625,
    discount_total: 250,
    total: 13375,
    lines,
    payments: i % 3 === 0 ? [{ tender: "cash", approved_amount: 5000 }, { tender: "card", approved_amount: 8375 }] : [{ tender: i % 3 === 1 ? "cash" : "mobile_money", approved_amount: 13375 }],
    taxes: [
      { tax_rate_id: "tr-gh26-vat", rate_ppm: 150000, taxable_amount: 11630, tax_amount: 1745 },
      { tax_rate_id: "tr-gh26-nhil", rate_ppm: 25000, taxable_amount: 11630, tax_amount: 291 },
      { tax_rate_id: "tr-gh26-getfl", rate_ppm: 25000, taxable_amount: 11630, tax_amount: 291 },
    ],
  };
}

let host: RunningHost;
beforeAll(async () => {
  host = await startHost();
});
afterAll(async () => {
  await host.stop();
});

test(`X report over ${SALES} sales`, async () => {
  const db = new DevHttpDatabaseClient(host.token, host.base);
  const hlc = new HybridLogicalClock("L01");
  const shifts = new ShiftService({ db }, new AuditLog(db, "term-01", hlc), { storeId: "store-osu", terminalId: "term-01", timezone: "Africa/Accra", hlc });
  const cashier = makeActor("emp-bench", {});
  const session = await shifts.open(cashier, { "5000": 4 });
  const at = Date.now();
  for (let start = 0; start < SALES; start += 100) {
    const chunk = Array.from({ length: Math.min(100, SALES - start) }, (_, k) => fixtureSale(start + k));
    await db.batch(chunk.flatMap((s) => saleStatements(session.id, s, at)));
  }

  const rows = await readShiftRows(db, (await readSession(db, session.id))!, Date.now());
  const report: number[] = [];
  const read: number[] = [];
  const pure: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    report.push(await timeMs(() => shifts.xReport(cashier)));
    read.push(await timeMs(() => db.all("SELECT id, receipt_no, status, training_mode, subtotal, discount_total, total, rounding_adj, kind, adjustment_total FROM sale WHERE till_session_id = ?", [session.id])));
    pure.push(await timeMs(() => aggregateShiftReport({ ...rows, kind: "X", number: 1, printedAt: Date.now() })));
  }
  const x = median(report);
  const base = median(read);
  console.log(`X report over ${SALES} sales (${rows.lines.length} lines): median ${x.toFixed(1)} ms over ${RUNS} runs`);
  console.log(`  of which aggregateShiftReport alone: median ${median(pure).toFixed(2)} ms`);
  console.log(`baseline one db_query of the ${rows.sales.length} sale rows: median ${base.toFixed(1)} ms; ratio ${(x / base).toFixed(2)}`);
});
