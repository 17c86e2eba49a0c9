// A lane an earlier release made, with what its first start took then: ids, codes and a receipt
// prefix beyond today's lengths, a store name of 59 characters holding a line separator and a
// direction control, six address lines, an idle lock of six milliseconds. This release starts it
// and sells, in Chromium and in the window; what it shows and prints holds none of those
// characters, a text too long for its place is cut or wrapped there, and the till locks after a
// minute without a key.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { shownText } from "../src/core/config/shownText";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { escPosToText } from "../src/devices/escPosToText";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { FakePrinter } from "./support/fakePrinter";
import { lanePage } from "./support/lanePage";
import { paced } from "./support/pace";
import { pageBundle } from "./support/pageBundle";
import { startScreenWindow } from "./support/screenWindow";

const NAME = "Kumasi Central Supermarket\u2028& Household Supplies \u202eLtd\u202c, Adum";
const SHOWN_NAME = "Kumasi Central Supermarket & Household Supplies Ltd, Adum";
const ADDRESS = [
  "Plot 14, Block C, Adum Commercial District",
  "Opposite the Prempeh II Jubilee Museum\u2029Harper Road",
  "P.O. Box KS 1234",
  "Kumasi",
  "Ashanti Region",
  "Ghana",
];
const MADE_BEFORE = {
  storeId: "store-3f2b8c1e-9a4d-4e7b-8c21-5d6f7a8b9c0d",
  storeCode: "KSI-CENTRAL",
  terminalCode: "KSI-LANE-02",
  receiptPrefix: "KSI-L02",
  storeName: NAME,
  storeAddress: ADDRESS,
};
const CASHIER_BADGE = "04C7E1F9";
const UNSHOWN = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f\u2028-\u202e\u2066-\u2069]/;
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;

let browser: Browser;
let printer: FakePrinter;
const hosts: RunningHost[] = [];
const homes: string[] = [];

beforeAll(async () => {
  browser = await launchChromium();
  printer = await FakePrinter.start();
});
afterAll(async () => {
  await browser?.close();
  await printer?.stop();
  for (const h of hosts) await h.stop();
  for (const home of homes) rmSync(home, { recursive: true, force: true });
});

/**
 * A home holding a lane made as the earlier release made it: its first start wrote the defaults
 * and no page has run, and its settings are then the earlier lane's, which its first page load
 * writes into the lane's records. The host is stopped.
 */
async function laneMadeBefore(prefix: string, printerPort?: number): Promise<string> {
  const home = mkdtempSync(join(tmpdir(), prefix));
  homes.push(home);
  const made = await startHost({ home });
  await made.stop();
  const file = join(made.dataDir, "lane.config.json");
  const cfg = JSON.parse(readFileSync(file, "utf8")) as Record<string, any>;
  const printerAt = printerPort === undefined ? {} : { printer: { type: "tcp", host: "127.0.0.1", port: printerPort, columns: 42 } };
  const earlier = { ...cfg, ...MADE_BEFORE, ui: { ...cfg.ui, idleLockMinutes: 0.0001 }, hardware: { ...cfg.hardware, ...printerAt } };
  writeFileSync(file, JSON.stringify(earlier, null, 2), { mode: 0o600 });
  return home;
}

const unshownOnScreen = (page: Page) => page.evaluate((source) => new RegExp(source).test(document.body.innerText), UNSHOWN.source);

test("in Chromium it starts, signs in, sells and prints with its texts shown clean and cut to fit, and locks after a minute", async () => {
  const home = await laneMadeBefore("pos-made-before-", printer.port);
  const host = await startHost({ home });
  hosts.push(host);
  const page = await (await browser.newContext({ viewport: { width: 1366, height: 768 } })).newPage();
  // The page's clock is the test's: the minute without input passes at its word.
  await page.clock.install();
  await page.goto(`${host.base}/?token=${host.token}`);
  const lane = lanePage(page);
  await lane.shown("Sign in", paced(90000));

  expect(await page.locator(".brand-sub").textContent()).toBe(`${SHOWN_NAME} · Lane 1`);
  expect(await unshownOnScreen(page)).toBe(false);
  const next = await page.getByRole("button", { name: "Next", exact: true }).boundingBox();
  expect(next!.y + next!.height).toBeLessThanOrEqual(768);
  await page.screenshot({ path: `${shots}lane-made-before-sign-in-1366.png` });

  await lane.signInToOpenTill(CASHIER_BADGE);
  await lane.burst(demoEan13(0));
  await expect.poll(lane.rows).toBe(1);
  expect(await page.locator(".lane-id").textContent()).toMatch(new RegExp(`^${SHOWN_NAME} · Lane KSI-LANE-02`));
  // The name gives way; the lane, the cashier, every device chip on one line and the clock stay.
  const box = (selector: string) => page.locator(selector).first().boundingBox().then((b) => b!);
  const [name, cashier, chips, chip] = await Promise.all([box(".lane-id"), box(".lane-id small"), box(".chips"), box(".chip")]);
  expect(cashier.x + cashier.width).toBeLessThanOrEqual(name.x + name.width);
  expect(name.x + name.width).toBeLessThanOrEqual(chips.x);
  expect(chips.height).toBe(chip.height);
  expect((await box(".lane-header time")).x + (await box(".lane-header time")).width).toBeLessThanOrEqual(1366);
  expect(await unshownOnScreen(page)).toBe(false);
  await page.screenshot({ path: `${shots}lane-made-before-selling-1366.png` });

  await page.keyboard.press("F9");
  await lane.shown("Take payment");
  await page.keyboard.press("Enter");
  await lane.shown("Sale complete");
  const [sale] = await host.call<Array<{ receipt_no: string }>>("/api/db/query", { sql: "SELECT receipt_no FROM sale", params: [] });
  expect(sale!.receipt_no).toMatch(/^KSI-L02-\d{8}-\d{6}$/);
  expect(await lane.dialog("Sale complete").textContent()).toContain(sale!.receipt_no);

  // The receipt: the name cut to the double-width line, the address lines cut to the roll, the
  // till's code beside the time and the cashier, the number in 2-dot bars.
  await expect.poll(() => escPosToText(Uint8Array.from(printer.received)), { timeout: paced(15000) }).toContain("Thank you for shopping with us!");
  const printed = escPosToText(Uint8Array.from(printer.received)).split("\n");
  expect(printed.join("\n")).toContain([SHOWN_NAME.slice(0, 21), ADDRESS[0], "Opposite the Prempeh II Jubilee Museum Har", ...ADDRESS.slice(2), "TIN"].join("\n"));
  expect(printed.some((line) => /  KSI-LANE-02  /.test(line))).toBe(true);
  expect(Buffer.from(printer.received).includes(Buffer.from(`\x1d\x77\x02\x1d\x48\x02\x1d\x6b\x49\x19\x7b\x42${sale!.receipt_no}`))).toBe(true);
  expect(printed.join("\n")).not.toMatch(/\?/);

  // Half a minute without a key: still selling; a minute: locked.
  await page.clock.fastForward(30_000);
  await lane.nextFrame();
  expect(await page.getByRole("dialog", { name: "Screen locked" }).count()).toBe(0);
  await page.clock.fastForward(35_000);
  await expect.poll(() => page.getByRole("dialog", { name: "Screen locked" }).count(), { timeout: paced(20000) }).toBe(1);

  const log = readFileSync(host.logFile, "utf8");
  const said = log.split("\n").filter((line) => line.includes("[WARN] lane.config.json: the lane runs with what it was made with"));
  expect(said).toHaveLength(1);
  expect(said[0]).toContain('"receiptPrefix" holds "KSI-L02", where it needs a text of at most 6 characters');
  expect(said[0]).toContain('"ui.idleLockMinutes" holds 0.0001, where it needs a number from 1 to 35,791');
  expect(log).not.toMatch(/\[ERROR\]/);
}, paced(240000));

test("in the window it starts and sells, its texts shown clean and cut to fit", async () => {
  const home = await laneMadeBefore("pos-made-before-window-");
  const script = join(home, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/laneMadeBeforeInWindow.ts"));
  const screen = await startScreenWindow({ home, width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
  try {
    const shot = (step: string) => screen.shotAtStep(step, `window-lane-made-before-${step}-1366.png`);
    expect(await shot("sign-in")).toBe(`${SHOWN_NAME} · Lane 1 | Next on screen | no unshown characters`);
    expect(await shot("selling")).toMatch(new RegExp(`^${SHOWN_NAME} · Lane KSI-LANE-02 Cashier .+ \\| cashier shown \\| chips beside the name \\| no unshown characters$`));
    await expect.poll(screen.log, { timeout: paced(60000), interval: 250 }).toContain("ui: test: done");
    expect(screen.log()).not.toMatch(/\[ERROR\]/);
  } finally {
    await screen.stop();
  }
}, paced(240000));
