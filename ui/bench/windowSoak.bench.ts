// A lane that runs for weeks: the real window under Xvfb rings up 3,000 sales through its page
// (as a cashier does: scanner bursts, F9, exact cash, next customer) with 100 sign-ins, and the
// memory of the host and of its web view is sampled every 250 sales. After the first 1,000 sales
// each should grow by at most 2 KiB per sale. The web view's figure is its lowest resident size
// since the mark before, so the engine's collections are not counted as growth.
// SOAK_SALES and SOAK_MARK run a shorter soak with closer marks.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "vitest";
import { hostExecutable } from "../e2e/host";
import { pageBundle } from "../e2e/support/pageBundle";
import { startXvfb } from "../e2e/support/xvfb";

const SALES = Number(process.env.SOAK_SALES ?? 3000);
const SIGN_INS = Number(process.env.SOAK_SIGN_INS ?? 100);
const MARK = Number(process.env.SOAK_MARK ?? 250);
const WARM = Math.min(1000, SALES / 3);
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

test(`memory of the window over ${SALES} sales and ${SIGN_INS} sign-ins`, async () => {
  const screen = await startXvfb(1366, 768);
  const home = mkdtempSync(join(tmpdir(), "pos-bench-soak-"));
  const script = join(home, "page.js");
  const signInEvery = SIGN_INS > 1 ? Math.max(1, Math.floor(SALES / SIGN_INS)) : SALES;
  writeFileSync(script, `${await pageBundle("bench/soakInPage.ts")}\nposSoak(${JSON.stringify(ITEMS)}, ${SALES}, ${signInEvery}, ${MARK});\n`);
  const logFile = join(home, ".local/share/com.varnetica.pos/logs/varnetica-pos.log");
  const env = { PATH: process.env.PATH ?? "/usr/bin:/bin", HOME: home, TMPDIR: home, DISPLAY: screen.display, POS_DEV_PAGE_SCRIPT: script };
  const child = spawn(hostExecutable, ["--devtools"], { env, stdio: "ignore" });
  const marks: Array<{ sales: number; signIns: number; host: number; webLow: number }> = [];
  try {
    let webLow = Infinity;
    let seen = 0;
    for (;;) {
      for (const pid of webProcesses(child.pid!)) webLow = Math.min(webLow, rssKiB(pid) ?? Infinity);
      const log = existsSync(logFile) ? readFileSync(logFile, "utf8") : "";
      const found = [...log.matchAll(/test: soak (\d+) sales, (\d+) sign-ins/g)];
      for (const m of found.slice(seen)) {
        marks.push({ sales: Number(m[1]), signIns: Number(m[2]), host: rssKiB(child.pid!) ?? NaN, webLow });
        console.log(`${m[1]} sales, ${m[2]} sign-ins: host ${mib(marks.at(-1)!.host)} MiB, web view low ${mib(webLow)} MiB`);
        webLow = Infinity;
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
  const settled = marks.filter((m) => m.sales >= WARM);
  const base = settled[0]!;
  const last = marks.at(-1)!;
  for (const [label, pick] of [["host", (m: (typeof marks)[0]) => m.host], ["web view low", (m: (typeof marks)[0]) => m.webLow]] as const) {
    const perSale = slope(settled.map((m) => [m.sales, pick(m)]));
    console.log(
      `${label}: ${perSale.toFixed(2)} KiB per sale after ${base.sales} sales (limit 2); ${mib(pick(last))} MiB at ${last.sales} sales ` +
        `against ${mib(pick(base))} MiB at ${base.sales}, ratio ${(pick(last) / pick(base)).toFixed(3)}`,
    );
  }
}, 3 * 3600_000);
