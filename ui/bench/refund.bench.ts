// How long refunds take. The quote, asked again on every change on the refund screen, of a
// 200-line receipt that 10 earlier returns took from; baseline the same quote before those
// returns. And the execute of a 50-line cash refund through the real host (reads, audit, receipt
// number, the batch, the credit note); baseline, measured in the same run: the refund's own batch,
// timed as the lane sends it. (Sent again to a second lane, the batch was refused there: its
// audit rows continue this lane's chain and its return rows this lane's sales.)
import { afterAll, beforeAll, expect, test } from "vitest";
import { startHost, type RunningHost } from "../e2e/host";
import { installEventSource } from "../e2e/support/eventSource";
import { composeLane, scanOf, type Lane } from "../e2e/support/lane";
import { AuditLog } from "../src/core/db/auditLog";
import type { DatabaseClient, Statement } from "../src/core/db/databaseClient";
import { completeSale } from "../src/core/sale/completion/completeSale";
import { makeActor } from "../src/core/staff/permissions";
import { RefundService } from "../src/refund/refundService";
import type { RefundApproval, RefundRequest } from "../src/refund/refundTypes";
import { median } from "./stats";

const RUNS = Number(process.env.RUNS ?? 15);
const WARMUP = 3;
const QUOTES = 200;
const cashier = makeActor("emp-bench", {});
const ITEMS = ["rice5", "rice1", "oil", "tomp", "sugar", "milo", "milk", "yog", "butter", "malt", "water", "juice", "cola", "bread", "pie", "chips", "biscuit", "soap", "tissue", "deterg", "eggs"];

let lanesHost: RunningHost;
beforeAll(async () => {
  installEventSource();
  lanesHost = await startHost();
});
afterAll(async () => {
  await lanesHost.stop();
});

/** A cash sale of `lines` lines of 3 units each, completed by the sale engine. */
async function cashSale(lane: Lane, lines: number) {
  const cart = lane.newCart();
  for (let i = 0; i < lines; i++) {
    const added = cart.addFromIntent(scanOf(ITEMS[i % ITEMS.length]!, 3000), cashier);
    if (!added.ok) throw new Error(added.reason);
  }
  const tender = lane.newTender(cart);
  const paid = tender.addCash(tender.due);
  if (!paid.ok) throw new Error(paid.reason);
  return (await completeSale(cart, tender, lane.deps, lane.context(cart), { openDrawer: false })).records.sale.id;
}

const request = (saleId: string, lines: RefundRequest["lines"]): RefundRequest => ({
  saleId, lines, restockingPct: 5, adjustment: 0, adjustmentReason: "", payout: "cash", reason: "Wrong item", restock: true,
});

function timeQuotes(service: RefundService, receipt: Parameters<RefundService["quote"]>[0], req: RefundRequest): number {
  const times: number[] = [];
  for (let i = 0; i < QUOTES; i++) {
    const start = performance.now();
    const quoted = service.quote(receipt, req);
    times.push(performance.now() - start);
    if (!quoted.ok) throw new Error(quoted.reason);
  }
  return median(times.slice(WARMUP));
}

test("refund quote and execute", async () => {
  const lane = await composeLane(lanesHost);
  const till = await lane.openTill("till-bench");
  const approval: RefundApproval = { cashier, cashierName: "Bench", approver: makeActor("emp-sup", { refund: null }), tillSessionId: till };

  const big = await cashSale(lane, 200);
  const fresh = (await lane.refunds.load(big))!;
  const everything = request(big, fresh.lines.map((l) => ({ lineId: l.lineId, qtyMilli: 1000 })));
  timeQuotes(lane.refunds, fresh, everything); // warms the quote up
  const before = timeQuotes(lane.refunds, fresh, everything);
  for (let r = 0; r < 10; r++) {
    const lines = fresh.lines.slice(r * 20, r * 20 + 20).map((l) => ({ lineId: l.lineId, qtyMilli: 1000 }));
    const done = await lane.refunds.execute(request(big, lines), approval);
    if (!done.ok) throw new Error(done.reason);
  }
  const returned = (await lane.refunds.load(big))!;
  expect(returned.lines.every((l) => l.refundedQtyMilli === 1000)).toBe(true);
  const after = timeQuotes(lane.refunds, returned, everything);
  console.log(`refund quote, 200 lines after 10 returns: median ${(after * 1000).toFixed(1)} µs over ${QUOTES} quotes`);
  console.log(`baseline the same quote before the returns: median ${(before * 1000).toFixed(1)} µs; ratio ${(after / before).toFixed(2)}`);

  // From here on only this audit log writes, so its chain head stays the stored one.
  let captured: Statement[] = [];
  let batchMs = 0;
  const recording: DatabaseClient = {
    all: (sql, params) => lane.db.all(sql, params),
    get: (sql, params) => lane.db.get(sql, params),
    batch: async (statements) => {
      captured = statements;
      const start = performance.now();
      await lane.db.batch(statements);
      batchMs = performance.now() - start;
    },
  };
  const audit = new AuditLog(recording, lane.cfg.terminalId, lane.hlc, () => lane.clock.t);
  const service = new RefundService({ ...lane.refundDeps, db: recording, audit });

  const executes: number[] = [];
  const batchAlone: number[] = [];
  for (let run = 0; run < WARMUP + RUNS; run++) {
    const saleId = await cashSale(lane, 50);
    const receipt = (await service.load(saleId))!;
    const all = request(saleId, receipt.lines.map((l) => ({ lineId: l.lineId, qtyMilli: l.qtyMilli })));
    const start = performance.now();
    const done = await service.execute(all, approval);
    const end = performance.now();
    if (!done.ok) throw new Error(done.reason);
    if (run >= WARMUP) {
      executes.push(end - start);
      batchAlone.push(batchMs);
    }
  }
  const e = median(executes);
  const b = median(batchAlone);
  console.log(`refund execute, 50 cash lines (${captured.length} statements): median ${e.toFixed(2)} ms over ${RUNS} runs`);
  console.log(`baseline its own batch: median ${b.toFixed(2)} ms; ratio ${(e / b).toFixed(2)}`);
});
