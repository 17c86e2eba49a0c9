// A first start cut short (a stop, a crash, a power cut before the page has loaded) leaves a
// folder whose next start is a first start again or the lane it made, and that lane signs the
// demo cashier in and sells.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Browser } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { hostExecutable, startHost, windowEnv } from "./host";
import { lanePage } from "./support/lanePage";
import { textNow } from "./support/textNow";

let browser: Browser;
const homes: string[] = [];
// A start whose moment never came must not outlive its test.
const started: ChildProcess[] = [];

beforeAll(async () => {
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu", "--no-first-run"] });
});
afterEach(() => {
  for (const child of started.splice(0)) if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
});
afterAll(async () => {
  await browser?.close();
  for (const home of homes) rmSync(home, { recursive: true, force: true });
});

/**
 * Starts a development server on a new folder and stops it with `signal` as soon as its output
 * holds `moment` (at once when none), before any page has loaded.
 */
async function cutShort(signal: NodeJS.Signals, moment?: string): Promise<string> {
  const home = mkdtempSync(join(tmpdir(), "pos-cut-"));
  homes.push(home);
  const child = spawn(hostExecutable, ["--dev-server"], { env: windowEnv(home), stdio: ["ignore", "pipe", "pipe"] });
  started.push(child);
  const exited = new Promise((r) => child.once("exit", r));
  if (moment === undefined) {
    child.kill(signal);
  } else {
    let said = "";
    const stop = (d: Buffer) => {
      said += d.toString();
      if (said.includes(moment)) child.kill(signal);
    };
    child.stdout!.on("data", stop);
    child.stderr!.on("data", stop);
  }
  await exited;
  return home;
}

/** The next start on that folder: the demo cashier signs in, opens the till and sells one item for cash. */
async function signsInAndSells(home: string) {
  const host = await startHost({ home });
  const tab = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  try {
    await tab.goto(`${host.base}/?token=${host.token}`);
    const page = lanePage(tab);
    await page.shown("Sign in", 30000);
    await page.pad("101", "Next");
    await page.pad("7639", "Sign in");
    await tab.getByRole("button", { name: /^Open shift with / }).click();
    await page.ready();
    await page.burst(demoEan13(0));
    await expect.poll(page.rows).toBe(1);
    await tab.keyboard.press("F9");
    await page.shown("Take payment");
    await page.dialog("Take payment").getByRole("button", { name: "Exact GH₵95.00" }).click();
    await page.shown("Sale complete");
    await expect.poll(() => textNow(page.dialog("Sale complete"))).toMatch(/Receipt L01-\d{8}-000001/);
    const config = JSON.parse(readFileSync(join(host.dataDir, "lane.config.json"), "utf8")) as { badgeKey: string; mode: string };
    expect([config.mode, /^[0-9a-f]{64}$/.test(config.badgeKey)]).toEqual(["demo", true]);
    expect(existsSync(join(host.dataDir, "lane.creating"))).toBe(false);
  } finally {
    await tab.close();
    await host.stop();
  }
}

// Ctrl+C as a new user would give it: at once, or once the address is printed and before it is opened.
test.each([
  ["at once", undefined],
  ["once its address is printed", "development server: "],
])("a first start stopped with SIGTERM %s leaves a folder that starts and sells", async (_moment, line) => {
  await signsInAndSells(await cutShort("SIGTERM", line));
});

// Moments of a first start, as its own lines mark them; the kill lands at or just after each.
test.each([
  ["at once", undefined],
  ["once its settings are written", "first start: lane.config.json written"],
  ["once its key is written", "database key created"],
  ["once its database is made", "database ready"],
  ["once its address is printed", "development server: "],
])("a first start killed with SIGKILL %s leaves a folder that starts and sells", async (_moment, line) => {
  await signsInAndSells(await cutShort("SIGKILL", line));
});
