// A lane that runs for weeks: the real window under Xvfb rings up 3,000 sales through its page
// (as a cashier does: scanner bursts, F9, exact cash, next customer) with 100 sign-ins, and the
// memory of the host and of its web view is sampled every 250 sales. After the first 1,000 sales
// each should grow by at most 2 KiB per sale.
// - The host's figure counts SQLite's page cache of decrypted pages, which fills up to 64 MiB as
//   sales read and write pages the open's check did not reach: at each mark the host is sent
//   SIGUSR2 and logs the cache's own size, printed beside the resident size. Besides the growth
//   after the first 1,000 sales, the host's growth less its cache, and its growth once the cache
//   has stopped growing, tell a leak from the cache filling.
// - The lane has run for a while before: its folder is a copy of a kept history (saleHistory.ts:
//   SOAK_HISTORY sales, 9,000, over SOAK_PRODUCTS generated products, 2,000; 107 MB) larger than
//   the host's 64 MiB page cache, as on a lane after weeks. SOAK_PRODUCTS=100000 soaks a store's
//   whole catalogue.
// - The web view's figure is its size after a full collection: at each mark the page waits while
//   the benchmark has its engine collect twice through WebKit's remote inspector, and the least
//   resident size in the seconds after is the mark's figure. Left to itself the engine ran no full
//   collection in thousands of sales, so its size then counts garbage as growth.
// - The cost to the cashier: the times of the sales after the first 1,000 (pay: exact cash to the
//   painted "Sale complete"; sale: first scan to it), median, 95th percentile and maximum.
// SOAK_SALES, SOAK_MARK and SOAK_SIGN_INS run a shorter soak with closer marks; SOAK_HOST runs
// another build of the host (e.g. one without a change) in the same conditions, side by side.
import { execFileSync, spawn } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "vitest";
import { hostExecutable, windowEnv } from "../e2e/host";
import { pageBundle } from "../e2e/support/pageBundle";
import { webProcesses } from "../e2e/support/webProcesses";
import { startXvfb } from "../e2e/support/xvfb";
import { PageInspector } from "./pageInspector";
import type { PayTimes } from "./payInPage";
import { saleHistory } from "./saleHistory";
import { median, quantile } from "./stats";

const SALES = Number(process.env.SOAK_SALES ?? 3000);
const SIGN_INS = Number(process.env.SOAK_SIGN_INS ?? 100);
const MARK = Number(process.env.SOAK_MARK ?? 250);
const WARM = Math.min(1000, Math.round(SALES / 3));
const HISTORY = Number(process.env.SOAK_HISTORY ?? 9000);
const PRODUCTS = Number(process.env.SOAK_PRODUCTS ?? 2000);
const HOST = process.env.SOAK_HOST ?? hostExecutable;
/** How long after a forced collection the web view's size is watched for its least. */
const SETTLE_MS = 3000;
const ITEMS = ["rice5", "oil", "milo", "bread", "soap"];
/** The host's page cache once full (PRAGMA cache_size = -65536), in KiB. */
const CACHE_LIMIT_KIB = 65536;
/** Marks whose page cache lies within this of the last mark's count as the cache no longer growing. */
const CACHE_SETTLED_KIB = 1024;
const CACHE_LINE = /database page cache: (\d+) KiB/g;

/** Resident size in KiB, or null once the process has gone. */
function rssKiB(pid: number): number | null {
  try {
    const line = readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB/m);
    return line ? Number(line[1]) : null;
  } catch {
    return null;
  }
}

/** Least-squares slope of y over x. */
function slope(points: Array<[number, number]>): number {
  const n = points.length;
  const mx = points.reduce((a, [x]) => a + x, 0) / n;
  const my = points.reduce((a, [, y]) => a + y, 0) / n;
  const num = points.reduce((a, [x, y]) => a + (x - mx) * (y - my), 0);
  const den = points.reduce((a, [x]) => a + (x - mx) ** 2, 0);
  return den === 0 ? 0 : num / den;
}

const mib = (kib: number) => (kib / 1024).toFixed(1);

/** A port nothing listens on now. */
function freePort(): Promise<number> {
  return new Promise((found) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => found(port));
    });
  });
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

const ms = (xs: number[]) => `median ${median(xs).toFixed(0)} ms, 95th percentile ${quantile(xs, 0.95).toFixed(0)} ms, max ${Math.max(...xs).toFixed(0)} ms`;

test(`memory of the window over ${SALES} sales and ${SIGN_INS} sign-ins`, async () => {
  const history = await saleHistory(HISTORY, PRODUCTS);
  const screen = await startXvfb(1366, 768);
  const home = mkdtempSync(join(tmpdir(), "pos-bench-soak-"));
  cpSync(history.home, home, { recursive: true });
  rmSync(join(home, ".local/share/com.varnetica.pos/logs"), { recursive: true, force: true });
  const script = join(home, "page.js");
  const signInEvery = SIGN_INS > 1 ? Math.max(1, Math.floor(SALES / SIGN_INS)) : SALES;
  writeFileSync(script, `${await pageBundle("bench/soakInPage.ts")}\nposSoak(${JSON.stringify(ITEMS)}, ${SALES}, ${signInEvery}, ${MARK});\n`);
  const logFile = join(home, ".local/share/com.varnetica.pos/logs/varnetica-pos.log");
  const inspectorAt = `127.0.0.1:${await freePort()}`;
  const env = windowEnv(home, { DISPLAY: screen.display, POS_DEV_PAGE_SCRIPT: script, WEBKIT_INSPECTOR_HTTP_SERVER: inspectorAt });
  const child = spawn(HOST, ["--devtools"], { env, stdio: "ignore" });
  const webSize = () => {
    const sizes = webProcesses(child.pid!).map((pid) => rssKiB(pid));
    return sizes.length && sizes.every((kib) => kib !== null) ? sizes.reduce((a, b) => a! + b!, 0)! : null;
  };
  /** The page cache's size the host logs once it has been sent SIGUSR2, in KiB. */
  const pageCache = async (): Promise<number> => {
    const logged = () => [...(existsSync(logFile) ? readFileSync(logFile, "utf8") : "").matchAll(CACHE_LINE)];
    const before = logged().length;
    child.kill("SIGUSR2");
    for (const until = Date.now() + 120_000; Date.now() < until; await sleep(100)) {
      const lines = logged();
      if (lines.length > before) return Number(lines.at(-1)![1]);
    }
    throw new Error("the host logged no page cache size within 120 s of SIGUSR2");
  };
  const marks: Array<{ sales: number; signIns: number; host: number; cache: number; web: number; times: PayTimes }> = [];
  let peak = 0;
  let inspector: PageInspector | undefined;
  try {
    let seen = 0;
    for (;;) {
      const log = existsSync(logFile) ? readFileSync(logFile, "utf8") : "";
      const found = [...log.matchAll(/test: soak (\d+) sales, (\d+) sign-ins, times (\{.*\})/g)];
      for (const m of found.slice(seen)) {
        // The page waits at the mark until the Pause key: two full collections (the second takes what
        // the first one's finalisers let go), then the least size while the allocator gives back.
        inspector ??= await PageInspector.connect(inspectorAt);
        await inspector.collect();
        await inspector.collect();
        let web = Infinity;
        for (const until = Date.now() + SETTLE_MS; Date.now() < until; await sleep(250)) web = Math.min(web, webSize() ?? Infinity);
        const host = rssKiB(child.pid!) ?? NaN;
        const cache = await pageCache();
        marks.push({ sales: Number(m[1]), signIns: Number(m[2]), host, cache, web, times: JSON.parse(m[3]!) as PayTimes });
        console.log(
          `${m[1]} sales, ${m[2]} sign-ins: host ${mib(host)} MiB (SQLite's page cache ${mib(cache)} MiB of ${mib(CACHE_LIMIT_KIB)}, the rest ${mib(host - cache)} MiB), ` +
            `web view ${mib(web)} MiB after a full collection`,
        );
        execFileSync("xdotool", ["mousemove", "683", "20", "key", "Pause"], { env });
      }
      seen = found.length;
      if (marks.length && marks.at(-1)!.sales >= WARM) peak = Math.max(peak, webSize() ?? 0);
      if (/\[ERROR\] ui: test: /.test(log) || child.exitCode !== null) throw new Error(log.slice(-2000));
      if (log.includes("test: soak done")) break;
      await sleep(250);
    }
  } finally {
    inspector?.close();
    const exited = new Promise((r) => child.once("exit", r));
    if (child.exitCode === null) child.kill("SIGTERM");
    await exited;
    await screen.stop();
    rmSync(home, { recursive: true, force: true });
  }
  console.log(`lane with a history of ${history.sales} sales of ${PRODUCTS} products (${history.madeNow ? `made now in ${history.madeInSeconds.toFixed(0)} s` : "kept from an earlier run"}); host ${HOST}`);
  console.log(`web view after ${WARM} sales: highest size ${mib(peak)} MiB`);
  const settled = marks.filter((m) => m.sales >= WARM);
  const base = settled[0]!;
  const last = settled.at(-1)!;
  type Mark = (typeof settled)[0];
  for (const [label, pick] of [
    ["host", (m: Mark) => m.host],
    ["host less its page cache", (m: Mark) => m.host - m.cache],
    ["web view after a full collection", (m: Mark) => m.web],
  ] as const) {
    const perSale = slope(settled.map((m) => [m.sales, pick(m)]));
    console.log(
      `${label}: ${perSale.toFixed(2)} KiB per sale after ${base.sales} sales (limit 2); ${mib(pick(last))} MiB at ${last.sales} sales ` +
        `against ${mib(pick(base))} MiB at ${base.sales}, ratio ${(pick(last) / pick(base)).toFixed(3)}`,
    );
  }
  console.log(`SQLite's page cache: ${mib(base.cache)} MiB at ${base.sales} sales, ${mib(last.cache)} MiB at ${last.sales} (full at ${mib(CACHE_LIMIT_KIB)} MiB)`);
  // From the first mark after the first sales whose cache is as large as it ends (within a MiB), the host's growth is not the cache's.
  const full = settled.slice(settled.findIndex((m) => m.cache >= last.cache - CACHE_SETTLED_KIB));
  if (full.length >= 2)
    console.log(
      `host once its page cache stopped growing (${mib(full[0]!.cache)} MiB at ${full[0]!.sales} sales): ` +
        `${slope(full.map((m) => [m.sales, m.host])).toFixed(2)} KiB per sale over ${full.length} marks to ${full.at(-1)!.sales} sales (limit 2)`,
    );
  else console.log(`host once its page cache stopped growing: not seen, the cache grew up to the last mark (${mib(last.cache)} MiB)`);
  const after = marks.filter((m) => m.sales > WARM);
  const times = { pay: after.flatMap((m) => m.times.pay), sale: after.flatMap((m) => m.times.sale) };
  console.log(`sales ${WARM + 1} to ${SALES}: pay to "Sale complete" ${ms(times.pay)}; first scan to "Sale complete" ${ms(times.sale)}`);
}, 3 * 3600_000);
