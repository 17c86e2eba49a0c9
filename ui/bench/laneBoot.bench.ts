// The lane as a cashier meets it. Start-up of the real window under Xvfb to the sign-in screen
// ("BOOT_OK" in the log) with a 100,000-product catalogue, against the same start with the demo
// database (the baseline, its starts taken in turn with the large one's in the same run, so a busy
// moment of the machine falls on both); and scan-to-painted-line in Chromium: a scanner burst to
// the new ledger row painted, over 200 scans on the large catalogue.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, test } from "vitest";
import { hostExecutable, startHost, windowEnv } from "../e2e/host";
import { launchChromium } from "../e2e/support/browser";
import { installEventSource } from "../e2e/support/eventSource";
import { composeLane } from "../e2e/support/lane";
import { startXvfb } from "../e2e/support/xvfb";
import { gtinCheckDigit, padGtin14 } from "../src/core/barcode/gtin";
import type { Statement } from "../src/core/db/databaseClient";
import { insertStatement } from "../src/core/db/statements";
import { median } from "./stats";
import { sendBurst } from "../e2e/support/wedgeBurst";

const RUNS = Number(process.env.RUNS ?? 5);
const PRODUCTS = Number(process.env.PRODUCTS ?? 100_000);
const SCANS = 200;
const homes: string[] = [];
afterAll(() => {
  for (const home of homes) rmSync(home, { recursive: true, force: true });
});

const ean13 = (i: number) => {
  const body = "605" + String(i).padStart(9, "0");
  return body + String(gtinCheckDigit(body));
};
const percentile = (xs: number[], p: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)]!;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** A lane folder (data and machine secret) seeded with the demo data and `count` more products. */
async function laneHome(count: number): Promise<string> {
  const home = mkdtempSync(join(tmpdir(), "pos-bench-lane-"));
  homes.push(home);
  installEventSource();
  const host = await startHost({ home });
  const lane = await composeLane(host);
  for (let from = 0; from < count; from += 1000) {
    const batch: Statement[] = [];
    for (let i = from; i < Math.min(count, from + 1000); i++) {
      batch.push(
        insertStatement("product", { id: `b${i}`, sku: `B${i}`, name: `Bench product ${i}`, receipt_name: `Bench ${i}`, department_id: "grocery", tax_class_id: "tc-std", sell_unit: "each", is_weighed: false, version: 1 }),
        insertStatement("price", { id: `bp${i}`, product_id: `b${i}`, store_id: null, price_list: "regular", unit_price: 100 + (i % 5000), effective_from: 0, version: 1 }),
        insertStatement("product_code", { code: padGtin14(ean13(i)), product_id: `b${i}`, kind: "ean13", pack_qty_milli: 1000, version: 1 }),
      );
    }
    await lane.db.batch(batch);
  }
  // The stored configuration, so the window starts the same lane.
  await host.call("/api/hal/lane_config_save", { config: lane.parts.running.value });
  await host.stop();
  return home;
}

/** One start of the window: milliseconds to the page's first line and to the sign-in screen. */
async function windowStart(home: string, display: string): Promise<{ page: number; signIn: number }> {
  const log = join(home, ".local/share/com.varnetica.pos/logs/varnetica-pos.log");
  rmSync(log, { force: true });
  const started = performance.now();
  const child = spawn(hostExecutable, [], { env: windowEnv(home, { DISPLAY: display }), stdio: "ignore" });
  const text = () => (existsSync(log) ? readFileSync(log, "utf8") : "");
  let page = 0;
  for (;;) {
    const t = text();
    if (!page && t.includes("ui: boot: ")) page = performance.now() - started;
    if (t.includes("ui: BOOT_OK")) break;
    if (t.includes("ui: boot failed")) throw new Error(t);
    // A host that could not start logs why in its home's temporary folder.
    if (child.exitCode !== null) throw new Error(readFileSync(join(home, "varnetica-pos.log"), "utf8").slice(-2000));
    await sleep(2);
  }
  const signIn = performance.now() - started;
  const exited = new Promise((r) => child.once("exit", r));
  child.kill("SIGTERM");
  await exited;
  return { page, signIn };
}

type Start = { page: number; signIn: number };
const medians = (runs: Start[]) => ({ page: median(runs.map((r) => r.page)), signIn: median(runs.map((r) => r.signIn)) });

let large = "";

test("start-up of the window to the sign-in screen", async () => {
  const screen = await startXvfb(1366, 768);
  try {
    const demo = mkdtempSync(join(tmpdir(), "pos-bench-demo-"));
    homes.push(demo);
    // The first start of a folder seeds the database or the web view's storage; the figures are of
    // the starts after it.
    await windowStart(demo, screen.display);
    large = await laneHome(PRODUCTS);
    await windowStart(large, screen.display);
    const demoRuns: Start[] = [];
    const largeRuns: Start[] = [];
    for (let i = 0; i < RUNS; i++) {
      demoRuns.push(await windowStart(demo, screen.display));
      largeRuns.push(await windowStart(large, screen.display));
    }
    const base = medians(demoRuns);
    const grown = medians(largeRuns);
    console.log(`demo database (baseline): start to sign-in screen median ${base.signIn.toFixed(0)} ms, to the page's first line ${base.page.toFixed(0)} ms (${RUNS} starts)`);
    console.log(
      `${PRODUCTS} products: start to sign-in screen median ${grown.signIn.toFixed(0)} ms, ${(grown.signIn / base.signIn).toFixed(2)}x the demo database's; ` +
        `to the page's first line ${grown.page.toFixed(0)} ms, ${(grown.page / base.page).toFixed(2)}x (${RUNS} starts each, in turn)`,
    );
  } finally {
    await screen.stop();
  }
}, 3600_000);

test("scan to painted ledger line in Chromium", async () => {
  const host = await startHost({ home: large || (await laneHome(PRODUCTS)) });
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
    await page.goto(`${host.base}/?token=${host.token}`);
    await page.getByRole("dialog", { name: "Sign in" }).waitFor({ timeout: 180000 });
    const pad = async (digits: string, enter: string) => {
      for (const d of digits) await page.getByRole("button", { name: d, exact: true }).first().click();
      await page.getByRole("button", { name: enter, exact: true }).click();
    };
    await pad("101", "Next");
    await pad("7639", "Sign in");
    const open = page.getByRole("button", { name: /^Open shift with / });
    await open.or(page.getByText("Ready for the next customer")).first().waitFor();
    if (await open.count()) await open.click();
    await page.getByText("Ready for the next customer").waitFor();
    const codes = Array.from({ length: SCANS }, (_, n) => ean13((n * 7919) % PRODUCTS));
    // The burst is sent from inside the timed loop, so the page is given it first.
    await page.evaluate(`window.sendBurst = ${sendBurst}`);
    const times = await page.evaluate(async (all) => {
      const out: number[] = [];
      const rows = () => document.querySelectorAll(".ledger-row").length;
      const burst = (window as unknown as { sendBurst: typeof sendBurst }).sendBurst;
      for (const code of all) {
        const before = rows();
        const t0 = performance.now();
        burst(code);
        // The row is in the document; the frame after the next one has painted it.
        await new Promise<void>((done) => {
          const wait = () => (rows() > before ? requestAnimationFrame(() => done()) : requestAnimationFrame(wait));
          wait();
        });
        out.push(performance.now() - t0);
      }
      return out;
    }, codes);
    console.log(`scan to painted line, ${SCANS} scans on ${PRODUCTS} products: median ${median(times).toFixed(1)} ms, 99th percentile ${percentile(times, 99).toFixed(1)} ms`);
  } finally {
    await browser.close();
    await host.stop();
  }
});
