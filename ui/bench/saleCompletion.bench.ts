// How long a cashier waits between the last cash tender and the committed sale: a 30-line cash
// sale through completeSale into the real host (WAL, synchronous FULL), with E-VAT numbering.
// Baseline, measured in the same run: the very same batch sent alone to a second lane database.
import { afterAll, beforeAll, expect, test } from "vitest";
import { startHost, type RunningHost } from "../e2e/host";
import { installEventSource } from "../e2e/support/eventSource";
import { composeLane, scanOf, type Lane } from "../e2e/support/lane";
import type { DatabaseClient, Statement } from "../src/core/db/databaseClient";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { HybridLogicalClock } from "../src/core/db/hlc";
import { LaneRepository } from "../src/core/db/laneRepository";
import { completeSale } from "../src/core/sale/completion/completeSale";
import { makeActor } from "../src/core/staff/permissions";
import { median } from "./stats";

const RUNS = Number(process.env.RUNS ?? 15);
const WARMUP = 3;
const LINES = 30;
const cashier = makeActor("emp-bench", {});

let lanesHost: RunningHost;
let rawHost: RunningHost;
beforeAll(async () => {
  installEventSource();
  lanesHost = await startHost();
  rawHost = await startHost();
});
afterAll(async () => {
  await lanesHost.stop();
  await rawHost.stop();
});

function thirtyLineSale(lane: Lane) {
  const cart = lane.newCart();
  const eachItems = ["rice5", "rice1", "oil", "tomp", "sugar", "milo", "milk", "yog", "butter", "malt", "water", "juice", "cola", "bread", "pie", "chips", "biscuit", "soap", "tissue", "deterg", "eggs"];
  for (let i = 0; i < LINES; i++) {
    const added = cart.addFromIntent(scanOf(eachItems[i % eachItems.length]!), cashier);
    if (!added.ok) throw new Error(added.reason);
  }
  const tender = lane.newTender(cart);
  const paid = tender.addCash(tender.due);
  if (!paid.ok) throw new Error(paid.reason);
  return { cart, tender };
}

test(`completion of a ${LINES}-line cash sale`, async () => {
  const lane = await composeLane(lanesHost);
  const raw: DatabaseClient = new DevHttpDatabaseClient(rawHost.token, rawHost.base);
  const rawLane = await composeLane(rawHost);
  const till = await lane.openTill("till-bench");
  await rawLane.openTill(till);

  let captured: Statement[] = [];
  const recording: DatabaseClient = {
    all: (sql, params) => lane.db.all(sql, params),
    get: (sql, params) => lane.db.get(sql, params),
    batch: (statements) => ((captured = statements), lane.db.batch(statements)),
  };
  const repo = new LaneRepository(recording, { terminalId: lane.cfg.terminalId, hlc: new HybridLogicalClock("L01", () => lane.clock.t), now: () => lane.clock.t });

  const completion: number[] = [];
  const batchAlone: number[] = [];
  for (let run = 0; run < WARMUP + RUNS; run++) {
    const { cart, tender } = thirtyLineSale(lane);
    expect(cart.activeLines).toHaveLength(LINES);
    let committedAt = 0;
    const deps = {
      ...lane.deps,
      saveSale: async (...args: Parameters<typeof lane.deps.saveSale>) => {
        await repo.saveCompletedSale(...args);
        committedAt = performance.now();
      },
    };
    const start = performance.now();
    await completeSale(cart, tender, deps, lane.context(cart), { openDrawer: true });
    const rawStart = performance.now();
    await raw.batch(captured);
    const rawEnd = performance.now();
    if (run >= WARMUP) {
      completion.push(committedAt - start);
      batchAlone.push(rawEnd - rawStart);
    }
  }
  const c = median(completion);
  const b = median(batchAlone);
  console.log(`sale completion, ${LINES} lines (${captured.length} statements): median ${c.toFixed(2)} ms from completeSale to the committed batch over ${RUNS} runs`);
  console.log(`baseline the same batch alone: median ${b.toFixed(2)} ms; ratio ${(c / b).toFixed(2)}`);
});
