// The catalogue at supermarket size, through the real host: a generated catalogue of 100,000
// products, 122,425 codes, 100,000 prices and 200 promotions.
// - db_query of every product row against stepping the same statement natively in C++ and touching
//   each value (bench_catalog_step, same database, same CPU as the host): the host's answer
//   received whole by a plain HTTP client, and the same answer read and parsed by a page's client;
// - the page's snapshot load against the raw fetch of the same six reads;
// - the host's resident memory after 1 and after LOADS snapshot loads, through the development
//   server and in the window under Xvfb, with the host's allocator settings and with the C
//   library's defaults (POS_ALLOCATOR_DEFAULTS=1).
// Pages are timed in three clients: Node (the development server), Chromium (the development
// server) and the lane's own window (the host's bridge).
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { Agent, request } from "node:http";
import { availableParallelism, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, test } from "vitest";
import { startHost, startWindowHost, type RunningHost } from "../e2e/host";
import { launchChromium } from "../e2e/support/browser";
import { pageBundle } from "../e2e/support/pageBundle";
import { PRODUCTS_SQL } from "../src/core/catalog/catalogQueries";
import { loadCatalogSnapshot } from "../src/core/catalog/loadCatalogSnapshot";
import { loadLaneConfig } from "../src/core/config/configStore";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { devHttpBridge } from "../src/host/devHttp";
import { fetchRows, type PageTimings } from "./catalogueInPage";
import { STORE_ID, generateCatalogue } from "./catalogueGenerator";
import { median } from "./stats";

const RUNS = Number(process.env.RUNS ?? 7);
const LOADS = Number(process.env.LOADS ?? 100);
const SIZE = { products: 100000, caseCodes: 22425, promotions: 200 };
const KEY = "bench-catalogue-key-0123456789abcdef";
const stepper = resolve(__dirname, "../../build/bench/bench_catalog_step");
// This machine's CPUs differ in speed by up to half; host and native step share one.
const CPU = String(availableParallelism() - 1);
const MEMORY_TIMEOUT = 3_600_000;


async function timeMs(f: () => unknown): Promise<number> {
  const start = performance.now();
  await f();
  return performance.now() - start;
}

function residentMiB(pid: number): number {
  const m = readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/);
  return m ? Number(m[1]) / 1024 : 0;
}

async function startWithCatalogue(env: Record<string, string> = {}, home?: string): Promise<RunningHost> {
  const host = await startHost({ home, env: { POS_DB_KEY: KEY, ...env } });
  await generateCatalogue(new DevHttpDatabaseClient(host.token, host.base), SIZE);
  return host;
}

/** Milliseconds until the whole answer has arrived, taken in as raw bytes and not parsed. */
function receiveMs(target: RunningHost, agent: Agent, body: string): Promise<number> {
  const url = new URL(target.base);
  const start = performance.now();
  return new Promise((ok, fail) => {
    const req = request(
      {
        host: url.hostname,
        port: url.port,
        path: "/api/db/query",
        method: "POST",
        agent,
        headers: { "content-type": "application/json", "content-length": Buffer.byteLength(body), "x-pos-token": target.token },
      },
      (res) => {
        res.on("data", () => undefined);
        res.on("end", () => ok(performance.now() - start));
      },
    );
    req.on("error", fail);
    req.end(body);
  });
}

/** The window's host process: the one named varnetica-pos whose home is this one. */
function windowHostPid(home: string): number {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/comm`, "utf8").trim() !== "varnetica-pos") continue;
      if (readFileSync(`/proc/${entry}/environ`, "utf8").split("\0").includes(`HOME=${home}`)) return Number(entry);
    } catch {
      // a process that ended while being looked at
    }
  }
  throw new Error(`no window host in ${home}`);
}

const pageTimes = (client: string, t: Partial<PageTimings> & Pick<PageTimings, "raw" | "load">, nativeMs = 0) => {
  const rows = t.products === undefined ? "" : `product rows read and parsed ${t.products.toFixed(0)} ms${nativeMs ? ` (ratio ${(t.products / nativeMs).toFixed(2)} to the native step)` : ""}; `;
  console.log(`  ${client}: ${rows}snapshot load ${t.load.toFixed(0)} ms against the raw fetch ${t.raw.toFixed(0)} ms, ratio ${(t.load / t.raw).toFixed(2)} (target <= 1.25)`);
};

let host: RunningHost;
let db: DevHttpDatabaseClient;
let nativeMs = 0;
beforeAll(async () => {
  host = await startWithCatalogue();
  db = new DevHttpDatabaseClient(host.token, host.base);
});
afterAll(async () => {
  await host.stop();
});

test("db_query of every product row against native stepping", async () => {
  const rows = (await db.all(PRODUCTS_SQL)).length;
  const agent = new Agent({ keepAlive: true });
  const body = JSON.stringify({ sql: PRODUCTS_SQL, params: [] });
  const received: number[] = [];
  const parsed: number[] = [];
  execFileSync("taskset", ["-a", "-p", "-c", CPU, String(host.process.pid)]);
  try {
    for (let i = 0; i < RUNS; i++) {
      received.push(await receiveMs(host, agent, body));
      parsed.push(await timeMs(() => db.all(PRODUCTS_SQL)));
    }
  } finally {
    agent.destroy();
    execFileSync("taskset", ["-a", "-p", "-c", `0-${CPU}`, String(host.process.pid)]);
  }
  const native = JSON.parse(
    execFileSync("taskset", ["-c", CPU, stepper, host.dataDir, PRODUCTS_SQL], {
      env: { ...process.env, POS_DB_KEY: KEY, HOME: host.home },
    }).toString(),
  ) as { rows: number; nativeMs: number; writerMs: number; answerBytes: number };
  nativeMs = native.nativeMs;
  const ratio = (ms: number) => (ms / native.nativeMs).toFixed(2);
  console.log(`db_query, ${rows} product rows (${(native.answerBytes / 1e6).toFixed(1)} MB of answer), medians over ${RUNS} runs:`);
  console.log(`  received whole through the development server: ${median(received).toFixed(0)} ms; ratio ${ratio(median(received))} (target <= 4)`);
  console.log(`  read and parsed by Node's fetch: ${median(parsed).toFixed(0)} ms; ratio ${ratio(median(parsed))}`);
  console.log(`  answer text written in-process: ${native.writerMs.toFixed(0)} ms; ratio ${ratio(native.writerMs)}`);
  console.log(`baseline native step of the same ${native.rows} rows: ${native.nativeMs.toFixed(0)} ms`);
});

test("catalogue snapshot load against the raw fetch of its rows", async () => {
  const load: number[] = [];
  const raw: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    raw.push(await timeMs(() => fetchRows(db)));
    load.push(await timeMs(() => loadCatalogSnapshot(db, STORE_ID)));
  }
  const snapshot = await loadCatalogSnapshot(db, STORE_ID);
  const firstSearch = await timeMs(() => snapshot.search("milo"));
  console.log(`catalogue snapshot load, ${snapshot.productCount} products, medians over ${RUNS} runs; first search ${firstSearch.toFixed(0)} ms`);
  pageTimes("Node", { raw: median(raw), load: median(load) });

  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    // Any of the host's own files gives the page the host's origin.
    await page.goto(`${host.base}/app.css`);
    await page.evaluate(await pageBundle("bench/catalogueInPage.ts"));
    const t = await page.evaluate(
      ([runs, token]) => (globalThis as unknown as { posTestBundle: typeof import("./catalogueInPage") }).posTestBundle.timings(runs, token),
      [RUNS, host.token] as const,
    );
    pageTimes("Chromium", t, nativeMs);
  } finally {
    await browser.close();
  }
});

interface Resident {
  start?: number;
  first: number;
  last: number;
}

const report = (title: string, r: Resident) =>
  console.log(
    `${title}: ${r.start === undefined ? "" : `at start ${r.start.toFixed(0)} MiB, `}after 1 load ${r.first.toFixed(0)} MiB, ` +
      `after ${LOADS} ${r.last.toFixed(0)} MiB; ratio ${(r.last / r.first).toFixed(2)} (target <= 1.5)`,
  );

const SETTINGS = [
  ["host allocator settings", {}],
  ["C library defaults", { POS_ALLOCATOR_DEFAULTS: "1" }],
] as const;

test(`host resident memory after 1 and ${LOADS} catalogue loads through the development server`, async () => {
  const measure = async (target: RunningHost): Promise<Resident> => {
    const pid = target.process.pid!;
    const client = new DevHttpDatabaseClient(target.token, target.base);
    const start = residentMiB(pid);
    await loadCatalogSnapshot(client, STORE_ID);
    const first = residentMiB(pid);
    for (let i = 1; i < LOADS; i++) await loadCatalogSnapshot(client, STORE_ID);
    return { start, first, last: residentMiB(pid) };
  };
  // Each on a host of its own, started afresh, so that the first load is its first.
  for (const [title, env] of SETTINGS) {
    const fresh = await startWithCatalogue(env);
    try {
      report(`resident memory through the development server, ${title} (start: after the import)`, await measure(fresh));
    } finally {
      await fresh.stop();
    }
  }
}, MEMORY_TIMEOUT);

// The window's page loads the catalogue at boot as well, so "after 1 load" here is after two.
test(`host resident memory after 1 and ${LOADS} catalogue loads in the window`, async () => {
  const home = mkdtempSync(join(tmpdir(), "pos-bench-window-"));
  const logFile = join(home, ".local/share/com.varnetica.pos/logs/varnetica-pos.log");
  try {
    const seeded = await startWithCatalogue({}, home);
    // The lane's first start writes its configuration: a later start refuses a lane without one.
    await loadLaneConfig(devHttpBridge(seeded.token, seeded.base));
    await seeded.stop();
    const script = join(home, "bench-page.js");
    writeFileSync(script, `${await pageBundle("bench/catalogueInPage.ts")}\nposTestBundle.inWindow(${LOADS}, ${RUNS});\n`);
    for (const [title, env] of SETTINGS) {
      // The runs share the log file: only this run's lines count.
      const offset = existsSync(logFile) ? statSync(logFile).size : 0;
      const lane = startWindowHost(["--devtools"], { POS_DB_KEY: KEY, POS_DEV_PAGE_SCRIPT: script, ...env }, home);
      const until = async (line: RegExp): Promise<string> => {
        for (;;) {
          const lines = lane.log().slice(offset);
          const found = lines.match(line);
          if (found) return found[1] ?? "";
          const failed = lines.match(/\[ERROR\] ui: bench: .*/);
          if (failed) throw new Error(failed[0]);
          await new Promise((r) => setTimeout(r, 200));
        }
      };
      try {
        await until(/ui: bench: catalogue load 1 done/);
        const pid = windowHostPid(home);
        const first = residentMiB(pid);
        await until(new RegExp(`ui: bench: catalogue load ${LOADS} done`));
        report(`resident memory in the window, ${title}`, { first, last: residentMiB(pid) });
        pageTimes(`the window (${title})`, JSON.parse(await until(/ui: bench: timings (\{.*\})/)) as PageTimings, nativeMs);
      } finally {
        await lane.stop();
      }
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}, MEMORY_TIMEOUT);
