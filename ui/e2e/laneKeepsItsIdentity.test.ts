// Starts of a lane that has lost lane.config.json or lane.db: the lane refuses with the file named
// and what to do, writes nothing, and once the file is back starts as the lane it was: its mode,
// its badge key, its enrolled badges.
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { lanePage } from "./support/lanePage";

const CASHIER_BADGE = "04C7E1F9";
const LANE_FILES = ["lane.config.json", "db.key.dpapi", "lane.db"];

let browser: Browser;
let home: string;
let dataDir: string;

beforeAll(async () => {
  browser = await launchChromium();
  home = mkdtempSync(join(tmpdir(), "pos-identity-"));
  // A lane that has run once, then been put into training by hand.
  const first = await startHost({ home });
  dataDir = first.dataDir;
  const page = await browser.newPage();
  await page.goto(`${first.base}/?token=${first.token}`);
  await page.getByRole("dialog", { name: "Sign in" }).waitFor({ timeout: 30000 });
  await page.close();
  await first.stop();
  const file = join(dataDir, "lane.config.json");
  writeFileSync(file, JSON.stringify({ ...JSON.parse(readFileSync(file, "utf8")), mode: "training" }), { mode: 0o600 });
});
afterAll(async () => {
  await browser?.close();
  rmSync(home, { recursive: true, force: true });
});

/** Each lane file's digest (null when absent), to see that a refused start wrote none of them. */
function laneFiles(): Record<string, string | null> {
  return Object.fromEntries(
    LANE_FILES.map((name) => {
      const file = join(dataDir, name);
      return [name, existsSync(file) ? createHash("sha256").update(readFileSync(file)).digest("hex") : null];
    }),
  );
}

/** Starts the lane and opens its page; stop() ends both. */
async function startLane(): Promise<{ host: RunningHost; page: Page; stop(): Promise<void> }> {
  const host = await startHost({ home });
  const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  await page.goto(`${host.base}/?token=${host.token}`);
  return {
    host,
    page,
    async stop() {
      await page.close();
      await host.stop();
    },
  };
}

/** Starts the lane with one of its files damaged, and answers the failure screen's sentence. */
async function refusedStart(shot: string): Promise<string> {
  const before = laneFiles();
  const lane = await startLane();
  await expect.poll(() => lane.page.getByRole("heading", { name: "The till could not start" }).count(), { timeout: 30000 }).toBe(1);
  const message = (await lane.page.locator(".boot-error p").first().textContent()) ?? "";
  expect(await lane.page.getByRole("dialog", { name: "Sign in" }).count()).toBe(0);
  await expect.poll(() => readFileSync(lane.host.logFile, "utf8")).toContain(`[ERROR] ui: boot failed: ${message}`);
  await lane.page.screenshot({ path: new URL(`../../build/screenshots/${shot}`, import.meta.url).pathname });
  await lane.stop();
  expect(laneFiles()).toEqual(before);
  return message;
}

/** The lane as it was: training mode, the same badge key, and the cashier's badge signs in. */
async function startsAsItWas(config: string) {
  const lane = await startLane();
  const page = lanePage(lane.page);
  await page.shown("Sign in", 30000);
  expect(await lane.host.call("/api/hal/lane_config")).toEqual(JSON.parse(config));
  await page.blur();
  await page.burst(CASHIER_BADGE);
  await page.shown("Open shift");
  await lane.stop();
}

describe("a lane that lost its configuration", () => {
  test.each([
    ["deleted", "is missing from", (file: string) => rmSync(file)],
    ["emptied", "is empty in", (file: string) => writeFileSync(file, "")],
    ["set to null", "holds null in", (file: string) => writeFileSync(file, "null")],
  ])("lane.config.json %s refuses the start, and once restored the lane is as it was", async (how, found, damage) => {
    const file = join(dataDir, "lane.config.json");
    const saved = readFileSync(file, "utf8");
    damage(file);
    expect(await refusedStart(`boot-config-${how.replace(/ /g, "-")}-1366.png`)).toBe(
      `lane.config.json ${found} ${dataDir}, and this is not the lane's first start: the lane does not start with new settings. ` +
        "Put back this lane's lane.config.json from the store's backup (the README lists its keys), then start the lane again.",
    );
    writeFileSync(file, saved, { mode: 0o600 });
    await startsAsItWas(saved);
  });
});

describe("a lane that lost its database", () => {
  test.each([
    ["deleted", "missing from", (file: string) => rmSync(file)],
    ["emptied", "empty in", (file: string) => writeFileSync(file, "")],
  ])("lane.db %s beside its key refuses the start, and once restored the lane is as it was", async (how, found, damage) => {
    const file = join(dataDir, "lane.db");
    const saved = readFileSync(file);
    const config = readFileSync(join(dataDir, "lane.config.json"), "utf8");
    damage(file);
    expect(await refusedStart(`boot-db-${how}-1366.png`)).toBe(
      `The till database could not be opened: lane.db, this lane's database, is ${found} ${dataDir} although its key file ` +
        "db.key.dpapi is there, so the lane does not start. Put back lane.db from the store's backup. To start a new lane " +
        `in its place instead, close the program and move the folder ${dataDir} aside: the next start makes a new lane.`,
    );
    writeFileSync(file, saved, { mode: 0o600 });
    await startsAsItWas(config);
  });
});
