// A lane that runs for weeks: the real window under Xvfb rings up 3,000 sales through its page
// (as a cashier does: scanner bursts, F9, exact cash, next customer) with 100 sign-ins, and the
// memory of the host and of its web view is sampled every 250 sales. After the first 1,000 sales
// each should grow by at most 2 KiB per sale.
// - The lane has run for a while before: its folder is a copy of a kept history (saleHistory.ts:
//   SOAK_HISTORY sales, 9,000, over SOAK_PRODUCTS generated products, 2,000; 107 MB) larger than
//   the host's 64 MiB page cache, so the open's check fills the cache, as on a lane after weeks,
//   instead of it growing with every page a fresh lane's sales write. SOAK_PRODUCTS=100000 soaks
//   a store's whole catalogue.
// - The web view's figure is its low after a collection: the web process's resident size is
//   sampled every 250 ms, a fall of 32 MiB or more is a collection, and its low is the least size
//   in the 20 s after it. Each mark shows the low of the last collection since the mark before
//   (without one, the least size since the mark before, which counts garbage as growth: an older
//   collection's low would hide any growth since).
// - The cost to the cashier: the times of the sales after the first 1,000 (pay: exact cash to the
//   painted "Sale complete"; sale: first scan to it), median, 95th percentile and maximum.
// SOAK_SALES, SOAK_MARK and SOAK_SIGN_INS run a shorter soak with closer marks; SOAK_HOST runs
// another build of the host (e.g. one without a change) in the same conditions, side by side.
import { spawn } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "vitest";
import { hostExecutable } from "../e2e/host";
import { pageBundle } from "../e2e/support/pageBundle";
import { startXvfb } from "../e2e/support/xvfb";
import type { PayTimes } from "./payInPage";
import { saleHistory } from "./saleHistory";
import { median, quantile } from "./stats";

const SALES = Number(process.env.SOAK_SALES ?? 3000);
const SIGN_INS = Number(process.env.SOAK_SIGN_INS ?? 100);
const MARK = Number(process.env.SOAK_MARK ?? 250);
const WARM = Math.min(1000, SALES / 3);
const HISTORY = Number(process.env.SOAK_HISTORY ?? 9000);
const PRODUCTS = Number(process.env.SOAK_PRODUCTS ?? 2000);
const HOST = process.env.SOAK_HOST ?? hostExecutable;
/** A fall of the web view's resident size by this much within FALL_MS is a collection. */
const FALL_KIB = 32 * 1024;
const FALL_MS = 15_000;
/** The low of a collection: the least size within this long after the fall began. */
const LOW_MS = 20_000;
const ITEMS = ["rice5", "oil", "milo", "bread", "soap"];

/** Resident size in KiB, or null once the process has gone. */
function rssKiB(pid: number): number | null {
  try {
    const line = readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB/m);
    return line ? Number(line[1]) : null;
  } catch {
    return null;
  }
}

/** The host's web content processes (children, or grandchildren under a sandbox launcher). */
function webProcesses(host: number): number[] {
  const parents = new Map<number, number>();
  const names = new Map<number, string>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      names.set(Number(entry), stat.slice(stat.indexOf("(") + 1, close));
      parents.set(Number(entry), Number(stat.slice(close + 2).split(" ")[1]));
    } catch {
      // gone meanwhile
    }
  }
  const under = (pid: number): boolean => {
    for (let p = parents.get(pid); p && p > 1; p = parents.get(p)) if (p === host) return true;
    return false;
  };
  return [...names].filter(([pid, name]) => name.startsWith("WebKitWebProces") && under(pid)).map(([pid]) => pid);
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

interface Sample {
  at: number;
  kib: number;
}

interface Collection {
  at: number;
  from: number;
  low: number;
}

/** The collections in the web view's samples: falls of FALL_KIB within FALL_MS, with their lows. */
function collections(samples: Sample[]): Collection[] {
  const found: Collection[] = [];
  for (let i = 0; i < samples.length; i++) {
    const now = samples[i]!;
    let peak = now;
    for (let j = i - 1; j >= 0 && samples[j]!.at >= now.at - FALL_MS; j--) if (samples[j]!.kib > peak.kib) peak = samples[j]!;
    if (peak.kib - now.kib < FALL_KIB || (found.length && found.at(-1)!.at >= peak.at)) continue;
    let low = now.kib;
    let k = i;
    for (; k < samples.length && samples[k]!.at <= peak.at + LOW_MS; k++) low = Math.min(low, samples[k]!.kib);
    found.push({ at: peak.at, from: peak.kib, low });
    i = k;
  }
  return found;
}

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
  const env = { PATH: process.env.PATH ?? "/usr/bin:/bin", HOME: home, TMPDIR: home, DISPLAY: screen.display, POS_DEV_PAGE_SCRIPT: script };
  const child = spawn(HOST, ["--devtools"], { env, stdio: "ignore" });
  const marks: Array<{ sales: number; signIns: number; at: number; host: number; leastSince: number; times: PayTimes }> = [];
  const web: Sample[] = [];
  try {
    let leastSince = Infinity;
    let seen = 0;
    for (;;) {
      const pids = webProcesses(child.pid!);
      const sizes = pids.map((pid) => rssKiB(pid));
      if (pids.length && sizes.every((kib) => kib !== null)) {
        const kib = sizes.reduce((a, b) => a! + b!, 0)!;
        web.push({ at: Date.now(), kib });
        leastSince = Math.min(leastSince, kib);
      }
      const log = existsSync(logFile) ? readFileSync(logFile, "utf8") : "";
      const found = [...log.matchAll(/test: soak (\d+) sales, (\d+) sign-ins, times (\{.*\})/g)];
      for (const m of found.slice(seen)) {
        marks.push({ sales: Number(m[1]), signIns: Number(m[2]), at: Date.now(), host: rssKiB(child.pid!) ?? NaN, leastSince, times: JSON.parse(m[3]!) as PayTimes });
        console.log(`${m[1]} sales, ${m[2]} sign-ins: host ${mib(marks.at(-1)!.host)} MiB`);
        leastSince = Infinity;
      }
      seen = found.length;
      if (/\[ERROR\] ui: test: /.test(log) || child.exitCode !== null) throw new Error(log.slice(-2000));
      if (log.includes("test: soak done")) break;
      await new Promise((r) => setTimeout(r, 250));
    }
  } finally {
    const exited = new Promise((r) => child.once("exit", r));
    if (child.exitCode === null) child.kill("SIGTERM");
    await exited;
    await screen.stop();
    rmSync(home, { recursive: true, force: true });
  }
  // The sale count at a moment, from the marks around it.
  const salesAt = (at: number) => {
    const after = marks.findIndex((m) => m.at >= at);
    if (after <= 0) return after === 0 ? marks[0]!.sales : marks.at(-1)!.sales;
    const [a, b] = [marks[after - 1]!, marks[after]!];
    return a.sales + ((b.sales - a.sales) * (at - a.at)) / (b.at - a.at);
  };
  const released = collections(web);
  const webLow = marks.map((m, i) => {
    const since = i > 0 ? marks[i - 1]!.at : 0;
    const last = released.filter((c) => c.at >= since && c.at + LOW_MS <= m.at).at(-1);
    return last ? { kib: last.low, collected: true } : { kib: m.leastSince, collected: false };
  });
  console.log(`lane with a history of ${history.sales} sales of ${PRODUCTS} products (${history.madeNow ? `made now in ${history.madeInSeconds.toFixed(0)} s` : "kept from an earlier run"}); host ${HOST}`);
  marks.forEach((m, i) =>
    console.log(
      `${m.sales} sales, ${m.signIns} sign-ins: host ${mib(m.host)} MiB, web view low ${mib(webLow[i]!.kib)} MiB` +
        (webLow[i]!.collected ? " (after a collection)" : " (no collection since the mark before: least size since then)"),
    ),
  );
  const warmAt = marks.find((m) => m.sales >= WARM)!.at;
  const measured = released.filter((c) => c.at >= warmAt);
  const peak = Math.max(...web.filter((s) => s.at >= warmAt).map((s) => s.kib));
  const gaps = measured.slice(1).map((c, i) => c.at - measured[i]!.at);
  console.log(
    `web view after ${WARM} sales: ${measured.length} collections, ` +
      (gaps.length ? `one every ${(median(gaps) / 1000).toFixed(0)} s (median; ${(((salesAt(measured.at(-1)!.at) - salesAt(measured[0]!.at)) / gaps.length) || 0).toFixed(0)} sales), ` : "") +
      `highest size ${mib(peak)} MiB; ` +
      measured.map((c) => `${salesAt(c.at).toFixed(0)}: ${mib(c.from)}→${mib(c.low)}`).join(", "),
  );
  const settled = marks.map((m, i) => ({ ...m, webLow: webLow[i]!.kib })).filter((m) => m.sales >= WARM);
  const base = settled[0]!;
  const last = settled.at(-1)!;
  for (const [label, pick] of [["host", (m: (typeof settled)[0]) => m.host], ["web view low", (m: (typeof settled)[0]) => m.webLow]] as const) {
    const perSale = slope(settled.map((m) => [m.sales, pick(m)]));
    console.log(
      `${label}: ${perSale.toFixed(2)} KiB per sale after ${base.sales} sales (limit 2); ${mib(pick(last))} MiB at ${last.sales} sales ` +
        `against ${mib(pick(base))} MiB at ${base.sales}, ratio ${(pick(last) / pick(base)).toFixed(3)}`,
    );
  }
  const after = marks.filter((m) => m.sales > WARM);
  const times = { pay: after.flatMap((m) => m.times.pay), sale: after.flatMap((m) => m.times.sale) };
  console.log(`sales ${WARM + 1} to ${SALES}: pay to "Sale complete" ${ms(times.pay)}; first scan to "Sale complete" ${ms(times.sale)}`);
}, 3 * 3600_000);
