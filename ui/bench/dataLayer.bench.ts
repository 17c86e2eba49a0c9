// What a cashier waits for at PIN sign-in, and how many audit entries the real host takes per
// second. Baselines, measured in the same run: node's native PBKDF2 for the PIN check, and a
// bare one-statement db_batch per entry for the audit log.
import { pbkdf2Sync, randomBytes } from "node:crypto";
import { afterAll, beforeAll, test } from "vitest";
import { startHost, type RunningHost } from "../e2e/host";
import { AuditLog } from "../src/core/db/auditLog";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { HybridLogicalClock } from "../src/core/db/hlc";
import { hashPin, verifyPin } from "../src/core/staff/hashing";
import { median } from "./stats";

const RUNS = Number(process.env.RUNS ?? 7);
const ENTRIES = Number(process.env.ENTRIES ?? 300);

async function timeMs(f: () => unknown): Promise<number> {
  const start = performance.now();
  await f();
  return performance.now() - start;
}

test("verifyPin at 600,000 iterations", async () => {
  const stored = await hashPin("4821");
  const salt = randomBytes(16);
  const ours: number[] = [];
  const native: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    ours.push(await timeMs(() => verifyPin("4821", stored)));
    native.push(await timeMs(() => pbkdf2Sync("4821", salt, 600000, 32, "sha256")));
  }
  const a = median(ours);
  const b = median(native);
  console.log(`verifyPin (600,000 iterations): median ${a.toFixed(0)} ms over ${RUNS} runs`);
  console.log(`baseline node pbkdf2Sync (600,000 iterations): median ${b.toFixed(0)} ms; ratio ${(a / b).toFixed(2)}`);
});

let host: RunningHost;
beforeAll(async () => {
  host = await startHost();
});
afterAll(async () => {
  await host.stop();
});

test("audit entries per second through the real host", async () => {
  const db = new DevHttpDatabaseClient(host.token, host.base);
  try {
    await db.all("SELECT 1");
  } catch (e) {
    console.log(`audit throughput: skipped (${String(e)})`);
    return;
  }
  const audit = new AuditLog(db, "term-01", new HybridLogicalClock("L01"));
  const entry = (i: number) => ({ action: "bench.entry", employeeId: "emp-1", entityId: `e-${i}`, detail: { i } });
  const one = await timeMs(async () => {
    for (let i = 0; i < ENTRIES; i++) await audit.append(entry(i));
  });
  const tens = await timeMs(async () => {
    for (let i = 0; i < ENTRIES; i += 10) await audit.append(...Array.from({ length: 10 }, (_, k) => entry(i + k)));
  });
  const bare = await timeMs(async () => {
    for (let i = 0; i < ENTRIES; i++)
      await db.batch([{ sql: "INSERT INTO local_sequence (name, value) VALUES (?, 1)", params: [`bench-${i}`] }]);
  });
  const rate = (ms: number) => (ENTRIES / ms) * 1000;
  console.log(`audit append, one entry per batch: ${rate(one).toFixed(0)} entries/s over ${ENTRIES} entries`);
  console.log(`audit append, ten entries per batch: ${rate(tens).toFixed(0)} entries/s`);
  console.log(`baseline bare one-row db_batch: ${rate(bare).toFixed(0)} batches/s; ratio (audit one per batch / bare) ${(rate(one) / rate(bare)).toFixed(2)}`);
});
