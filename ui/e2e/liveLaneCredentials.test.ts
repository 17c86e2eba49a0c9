// A store's live lane, made by its first start from the store's own lane.config.json, in Chromium:
// the demo staff hold the store's PINs and no badge, and none of the eight demo credentials that
// the README prints (four PINs, four badges) signs in, approves or opens the back office.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { DEMO_BADGE_TEXT } from "../src/core/staff/badgeApproval";
import { DEMO_STAFF } from "../src/core/seed/demoData";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { lanePage } from "./support/lanePage";
import { paced } from "./support/pace";
import { showPageOnFailure } from "./support/showPageOnFailure";
import { textNow } from "./support/textNow";

const STORE = {
  mode: "live",
  features: { evat: false, card: false, momo: false },
  storeName: "Kofi Mart",
  seedPins: { "101": "50913", "102": "61824", "900": "72935", "999": "83046" },
  hardware: { printer: { type: "none" }, scale: { type: "none" } },
};

let home: string;
let host: RunningHost;
let browser: Browser;
let page: Page;
let lane: ReturnType<typeof lanePage>;

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "pos-live-lane-"));
  const dataDir = join(home, ".local/share/com.varnetica.pos");
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  writeFileSync(join(dataDir, "lane.config.json"), JSON.stringify(STORE, null, 2));
  host = await startHost({ home });
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  lane = lanePage(page);
  await page.goto(`${host.base}/?token=${host.token}`, { waitUntil: "commit", timeout: paced(120000) });
  await lane.dialog("Sign in").waitFor({ timeout: 120000 });
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(home, { recursive: true, force: true });
});

showPageOnFailure(() => page, () => readFileSync(host.logFile, "utf8").split("\n"));

const query = <T>(sql: string) => host.call<T[]>("/api/db/query", { sql, params: [] });
const alert = () => textNow(page.getByRole("alert"));
/** A badge no lane knows: read between two demo badges, it shows that each of them was told on its own. */
const UNKNOWN = "0BADBADB";

test("the lane is live, with no demo product and no badge enrolled", async () => {
  expect(readFileSync(host.logFile, "utf8")).toContain("[INFO] ui: boot: config loaded (mode live,");
  expect(await query("SELECT COUNT(*) AS n FROM product")).toEqual([{ n: 0 }]);
  expect(await query("SELECT code FROM employee WHERE badge_uid_hash IS NOT NULL")).toEqual([]);
});

test("at sign-in each demo badge is refused saying what to do, and each demo PIN is a wrong PIN", async () => {
  for (const { badgeUid } of DEMO_STAFF) {
    await lane.burst(UNKNOWN);
    await expect.poll(alert, { timeout: 15000 }).toBe("Employee number or badge not recognised.");
    await lane.burst(badgeUid!);
    await expect.poll(alert, { timeout: 15000 }).toBe(DEMO_BADGE_TEXT);
  }
  await page.screenshot({ path: new URL("../../build/screenshots/live-sign-in-demo-badge-1366.png", import.meta.url).pathname });
  for (const { code, pin } of DEMO_STAFF) {
    await lane.pad(code, "Next");
    await lane.pad(pin, "Sign in");
    await expect.poll(alert, { timeout: 30000 }).toBe("Wrong PIN. 4 attempt(s) left before the account locks.");
    // The number stays for the next one to correct: it is taken back key by key.
    await lane.button("Different employee").click();
    for (const _ of code) await lane.button("Backspace").click();
  }
});

test("at an approval each demo badge is refused saying what to do, and each demo code:PIN is not recognised", async () => {
  await lane.pad("101", "Next");
  await lane.pad(STORE.seedPins["101"], "Sign in");
  await lane.shown("Open shift", 30000);
  await lane.button(/^Open shift with/).click();
  await lane.ready(30000);
  await lane.button(/^Shift/).click();
  await lane.button(/^No sale/).click();
  const notice = () => textNow(page.locator(".notice-amber"));
  for (const { badgeUid } of DEMO_STAFF) {
    await lane.burst(UNKNOWN);
    await expect.poll(notice, { timeout: 15000 }).toMatch(/^A scan was read/);
    await lane.burst(badgeUid!);
    await expect.poll(notice, { timeout: 15000 }).toBe(DEMO_BADGE_TEXT);
  }
  await page.screenshot({ path: new URL("../../build/screenshots/live-approval-demo-badge-1366.png", import.meta.url).pathname });
  const field = page.getByLabel(/^Supervisor approval/);
  for (const { code, pin } of DEMO_STAFF) {
    await field.fill(`${code}:${pin}`);
    await lane.button("Record").click();
    await expect.poll(alert, { timeout: 30000 }).toBe("Supervisor code:PIN or badge not recognised");
  }
  expect(await query("SELECT COUNT(*) AS n FROM cash_movement")).toEqual([{ n: 0 }]);
});
