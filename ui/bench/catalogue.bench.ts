// The catalogue at supermarket size, through the real host's development server: a generated
// catalogue of 100,000 products, 122,425 codes, 100,000 prices and 200 promotions.
// - db_query of every product row (answer read and parsed) against stepping the same statement
//   natively in C++ and touching each value (bench_catalog_step, same database);
// - the page's snapshot load against the raw fetch of the same six reads;
// - the host's resident memory after 1 and after LOADS snapshot loads, with the host's allocator
//   settings and with the C library's defaults (POS_ALLOCATOR_DEFAULTS=1).
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterAll, beforeAll, test } from "vitest";
import { startHost, type RunningHost } from "../e2e/host";
import {
  CODES_SQL,
  DEPARTMENTS_SQL,
  PRICES_SQL,
  PRODUCTS_SQL,
  PROMOTIONS_SQL,
  VARIABLE_RULES_SQL,
} from "../src/core/catalog/catalogQueries";
import { loadCatalogSnapshot } from "../src/core/catalog/loadCatalogSnapshot";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { STORE_ID, generateCatalogue } from "./catalogueGenerator";
import { median } from "./stats";

const RUNS = Number(process.env.RUNS ?? 7);
const LOADS = Number(process.env.LOADS ?? 100);
const SIZE = { products: 100000, caseCodes: 22425, promotions: 200 };
const KEY = "bench-catalogue-key-0123456789abcdef";
const stepper = resolve(__dirname, "../../build/bench/bench_catalog_step");

async function timeMs(f: () => unknown): Promise<number> {
  const start = performance.now();
  await f();
  return performance.now() - start;
}

function residentMiB(host: RunningHost): number {
  const m = readFileSync(`/proc/${host.process.pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/);
  return m ? Number(m[1]) / 1024 : 0;
}

async function startWithCatalogue(env: Record<string, string> = {}): Promise<RunningHost> {
  const host = await startHost({ env: { POS_DB_KEY: KEY, ...env } });
  await generateCatalogue(new DevHttpDatabaseClient(host.token, host.base), SIZE);
  return host;
}

let host: RunningHost;
let db: DevHttpDatabaseClient;
beforeAll(async () => {
  host = await startWithCatalogue();
  db = new DevHttpDatabaseClient(host.token, host.base);
});
afterAll(async () => {
  await host.stop();
});

const rawFetch = async () => {
  await db.all(DEPARTMENTS_SQL);
  await db.all(PRODUCTS_SQL);
  await db.all(PRICES_SQL, [STORE_ID]);
  await db.all(CODES_SQL);
  await db.all(VARIABLE_RULES_SQL);
  await db.all(PROMOTIONS_SQL);
};

test("db_query of every product row against native stepping", async () => {
  const rows = (await db.all(PRODUCTS_SQL)).length;
  const times: number[] = [];
  for (let i = 0; i < RUNS; i++) times.push(await timeMs(() => db.all(PRODUCTS_SQL)));
  const served = median(times);
  const native = JSON.parse(
    execFileSync(stepper, [host.dataDir, PRODUCTS_SQL], { env: { ...process.env, POS_DB_KEY: KEY, HOME: host.home } }).toString(),
  ) as { rows: number; nativeMs: number; writerMs: number; answerBytes: number };
  console.log(`db_query, ${rows} product rows through the development server (read and parsed): median ${served.toFixed(0)} ms over ${RUNS} runs`);
  console.log(`  in-process answer text: ${native.writerMs.toFixed(0)} ms for ${(native.answerBytes / 1e6).toFixed(1)} MB`);
  console.log(`baseline native step of the same ${native.rows} rows: ${native.nativeMs.toFixed(0)} ms; ratio ${(served / native.nativeMs).toFixed(2)} (target <= 4), in-process ratio ${(native.writerMs / native.nativeMs).toFixed(2)}`);
});

test("catalogue snapshot load against the raw fetch of its rows", async () => {
  const load: number[] = [];
  const raw: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    raw.push(await timeMs(rawFetch));
    load.push(await timeMs(() => loadCatalogSnapshot(db, STORE_ID)));
  }
  const snapshot = await loadCatalogSnapshot(db, STORE_ID);
  const firstSearch = await timeMs(() => snapshot.search("milo"));
  const a = median(load);
  const b = median(raw);
  console.log(`catalogue snapshot load, ${snapshot.productCount} products: median ${a.toFixed(0)} ms over ${RUNS} runs; first search ${firstSearch.toFixed(0)} ms`);
  console.log(`baseline raw fetch of the six reads: median ${b.toFixed(0)} ms; ratio ${(a / b).toFixed(2)} (target <= 1.25)`);
});

test(`host resident memory after 1 and ${LOADS} catalogue loads`, async () => {
  const measure = async (target: RunningHost) => {
    const client = new DevHttpDatabaseClient(target.token, target.base);
    const start = residentMiB(target);
    await loadCatalogSnapshot(client, STORE_ID);
    const first = residentMiB(target);
    for (let i = 1; i < LOADS; i++) await loadCatalogSnapshot(client, STORE_ID);
    return { start, first, last: residentMiB(target) };
  };
  const report = (title: string, r: { start: number; first: number; last: number }) =>
    console.log(`${title}: after the import ${r.start.toFixed(0)} MiB, after 1 load ${r.first.toFixed(0)} MiB, after ${LOADS} ${r.last.toFixed(0)} MiB; ratio ${(r.last / r.first).toFixed(2)} (target <= 1.5)`);
  // Each on a host of its own, started afresh, so that the first load is its first.
  for (const [title, env] of [
    ["resident memory, host allocator settings", {}],
    ["resident memory, C library defaults", { POS_ALLOCATOR_DEFAULTS: "1" }],
  ] as const) {
    const fresh = await startWithCatalogue(env);
    try {
      report(title, await measure(fresh));
    } finally {
      await fresh.stop();
    }
  }
});
