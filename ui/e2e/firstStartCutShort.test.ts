// A first start cut short (a stop, a crash, a power cut before the page has loaded) leaves a
// folder whose next start is a first start again or the lane it made, and that lane signs the
// demo cashier in and sells.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import type { Browser } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { hostExecutable, startHost, windowEnv } from "./host";
import { launchChromium } from "./support/browser";
import { lanePage } from "./support/lanePage";
import { textNow } from "./support/textNow";

let browser: Browser;
const homes: string[] = [];
// A start whose moment never came must not outlive its test.
const started: ChildProcess[] = [];

beforeAll(async () => {
  browser = await launchChromium();
});
afterEach(() => {
  for (const child of started.splice(0)) if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
});
afterAll(async () => {
  await browser?.close();
  for (const home of homes) rmSync(home, { recursive: true, force: true });
});

const dataDir = (home: string) => join(home, ".local/share/com.varnetica.pos");
const mark = (home: string) => join(dataDir(home), "lane.creating");

function newHome(): string {
  const home = mkdtempSync(join(tmpdir(), "pos-cut-"));
  homes.push(home);
  return home;
}

/**
 * Starts a development server on the folder and stops it with `signal` as soon as `moment` says
 * so (at once when none), before any page has loaded. Whether the folder held the mark of an
 * unfinished first start once it had ended.
 */
async function cutShort(home: string, signal: NodeJS.Signals, moment?: (said: string) => boolean): Promise<boolean> {
  const child = spawn(hostExecutable, ["--dev-server"], { env: windowEnv(home), stdio: ["ignore", "pipe", "pipe"] });
  started.push(child);
  const exited = new Promise((r) => child.once("exit", r));
  if (moment === undefined) {
    child.kill(signal);
  } else {
    let said = "";
    const stop = (d: Buffer) => {
      said += d.toString();
      if (moment(said)) child.kill(signal);
    };
    child.stdout!.on("data", stop);
    child.stderr!.on("data", stop);
  }
  await exited;
  return existsSync(mark(home));
}

/**
 * The next start on that folder: the demo cashier signs in, opens the till and sells one item for
 * cash. The log of the folder's starts. `started` looks at the folder before the page loads.
 */
async function signsInAndSells(home: string, started?: () => void): Promise<string> {
  const host = await startHost({ home });
  started?.();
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
    expect(existsSync(mark(home))).toBe(false);
    return readFileSync(host.logFile, "utf8");
  } finally {
    await tab.close();
    await host.stop();
  }
}

/** A next start that found the mark says so, and only then. */
const cutShortSaid = (home: string) =>
  `[WARN] the last first start in ${dataDir(home)} was cut short; its key and database are made again`;

const saidLine = (line: string) => (said: string) => said.includes(line);

// Ctrl+C as a new user would give it: at once, or once the address is printed and before it is opened.
test.each([
  ["at once", undefined],
  ["once its address is printed", "development server: "],
])("a first start stopped with SIGTERM %s leaves a folder that starts and sells", async (_moment, line) => {
  const home = newHome();
  const marked = await cutShort(home, "SIGTERM", line === undefined ? undefined : saidLine(line));
  expect((await signsInAndSells(home)).includes(cutShortSaid(home)), `marked at the stop: ${marked}`).toBe(marked);
});

// Moments of a first start, as its own lines mark them; the kill lands at or just after each, so
// whether the mark was still there depends on the machine's speed, except where the line comes
// after the mark went. Whichever it was, the next start says so exactly when it found the mark.
test.each([
  ["at once", undefined, undefined],
  ["once its settings are written", "first start: lane.config.json written", undefined],
  ["once its key is written", "database key created", undefined],
  ["once its database is made", "database ready", false],
  ["once its address is printed", "development server: ", false],
])("a first start killed with SIGKILL %s leaves a folder that starts and sells", async (_moment, line, marked) => {
  const home = newHome();
  const wasMarked = await cutShort(home, "SIGKILL", line === undefined ? undefined : saidLine(line));
  if (marked !== undefined) expect(wasMarked).toBe(marked);
  const log = await signsInAndSells(home);
  expect(log.includes(cutShortSaid(home)), `marked at the kill: ${wasMarked}`).toBe(wasMarked);
});

// Held inside its marked window: the machine secret is a pipe that nobody writes, so the seal of
// the new key waits on it, with the settings and the mark written, until the kill.
test("a first start killed while it makes its key leaves the mark, and the next start says it was cut short and makes the lane", async () => {
  const home = newHome();
  const secret = join(home, ".config/com.varnetica.pos/machine.secret");
  mkdirSync(dirname(secret), { recursive: true });
  execFileSync("mkfifo", [secret]);
  const child = spawn(hostExecutable, ["--dev-server"], { env: windowEnv(home), stdio: "ignore" });
  started.push(child);
  const exited = new Promise((r) => child.once("exit", r));
  await expect.poll(() => existsSync(mark(home)), { timeout: 30000 }).toBe(true);
  child.kill("SIGKILL");
  await exited;
  expect(existsSync(mark(home))).toBe(true);
  rmSync(secret);
  expect(await signsInAndSells(home)).toContain(cutShortSaid(home));
});

// A store may put its own settings in place before the lane's first start; only a first start
// makes a badge key and a lane id, so it adds them, and no page rewrites the file after it.
test("a store's own first settings without a badge key start a lane that sells; the file keeps them byte for byte and gains a key and an id", async () => {
  const home = newHome();
  const file = join(dataDir(home), "lane.config.json");
  mkdirSync(dataDir(home), { recursive: true });
  writeFileSync(file, '{"mode":"demo","storeName":"Kofi Mart","laneNumber":2}');
  let started = "";
  const asStarted = () => {
    started = readFileSync(file, "utf8");
    expect(started).toMatch(/^\{"badgeKey": "[0-9a-f]{64}","laneId": "[0-9a-f]{16}","mode":"demo","storeName":"Kofi Mart","laneNumber":2\}$/);
  };
  const log = await signsInAndSells(home, asStarted);
  expect(readFileSync(file, "utf8")).toBe(started);
  expect(log).toContain("[INFO] first start: lane.config.json kept as the store wrote it, with a new badge key and a new lane id added");
  expect(log).not.toContain("lane_config_save kept");
});
