// An A4 print from the lane (the copy of a receipt, an X report) prints from a hidden frame that
// takes the focus to print; the next customer's scan must still reach the lane at once, with real
// key input: Chromium's own input pipeline, and the X server's keys in the window.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { startHost } from "./host";
import { launchChromium } from "./support/browser";
import { lanePage } from "./support/lanePage";
import { pageBundle } from "./support/pageBundle";
import { readerScan } from "./support/readerKeys";
import { startScreenWindow } from "./support/screenWindow";
import { paced } from "./support/pace";

/**
 * From now on the page counts the print frames whose load the page has handled: a listener added
 * as each frame is added hears its load after the page's own, which prints and gives the focus back.
 * A frame's document may read "complete" before that (the page prints once it has asked the host
 * whether the store's details changed), and a scan sent then would go into the printing frame.
 */
const countPrints = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as { printed: number };
    w.printed = 0;
    new MutationObserver((records) => {
      for (const node of records.flatMap((r) => [...r.addedNodes]))
        if (node instanceof HTMLIFrameElement) node.addEventListener("load", () => void w.printed++, { once: true });
    }).observe(document.body, { childList: true, subtree: true });
  });

/** Resolves once `n` print frames have loaded and been printed, since `countPrints`. */
const framesPrinted = (page: Page, n: number) =>
  expect.poll(() => page.evaluate(() => (window as unknown as { printed: number }).printed), { timeout: 15000 }).toBe(n);

test("in Chromium, a scan right after the A4 copy starts the next sale, and one after an X report's A4 adds to it", async () => {
  const host = await startHost();
  const browser = await launchChromium();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1366, height: 768 } })).newPage();
    const lane = lanePage(page);
    await page.goto(`${host.base}/?token=${host.token}`);
    await lane.shown("Sign in", 30000);
    await lane.pad("101", "Next");
    await lane.pad("7639", "Sign in");
    await lane.button(/^Open shift with /).click();
    await lane.ready();
    await lane.burst(demoEan13(0));
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    await page.keyboard.press("Enter");
    await lane.shown("Sale complete");

    await countPrints(page);
    await lane.dialog("Sale complete").getByRole("button", { name: /^A4 copy \/ PDF/ }).click();
    await framesPrinted(page, 1);
    await readerScan(page, demoEan13(1));
    await lane.gone("Sale complete");
    await expect.poll(lane.rows).toBe(1);

    await page.keyboard.press("F10");
    await lane.shown("Shift menu");
    await lane.button(/^X report/).click();
    await lane.button("Download PDF / print A4").click();
    await framesPrinted(page, 2);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await expect.poll(() => lane.dialog("Shift menu").locator("h2").textContent()).toBe("Shift");
    await lane.button(/^Back to till/).click();
    await lane.gone("Shift menu");
    await readerScan(page, demoEan13(2));
    await expect.poll(lane.rows).toBe(2);
  } finally {
    await browser.close();
    await host.stop();
  }
}, paced(120000));

/**
 * The lane's window with the walk of printFocusInWindow.ts. One print per window: under the test
 * setting that answers the print dialog, a page's second print is never answered.
 */
async function windowWalk(walk: "copy" | "report", run: (lane: Awaited<ReturnType<typeof startScreenWindow>>) => Promise<void>) {
  const dir = mkdtempSync(join(tmpdir(), "pos-print-focus-"));
  const script = join(dir, "page.js");
  writeFileSync(script, `globalThis.printFocusWalk = ${JSON.stringify(walk)};\n${await pageBundle("e2e/support/printFocusInWindow.ts")}`);
  const lane = await startScreenWindow({
    width: 1366,
    height: 768,
    args: ["--devtools"],
    env: { POS_DEV_PAGE_SCRIPT: script, POS_PRINT_TO_PDF: join(dir, "a4.pdf") },
  });
  try {
    await run(lane);
    expect(lane.log()).not.toMatch(/\[ERROR\]/);
  } catch (e) {
    lane.shot(`window-print-focus-${walk}-failed.png`);
    console.error(`The lane's last log lines:\n${lane.log().trimEnd().split("\n").slice(-30).join("\n")}`);
    throw e;
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

const reached = (lane: { log(): string }, step: string, timeout = 30000) => expect.poll(lane.log, { timeout, interval: 200 }).toContain(`ui: test: ${step}`);
const printed = (lane: { log(): string }) => expect.poll(lane.log, { timeout: 30000, interval: 200 }).toMatch(/\[INFO\] print: finished/);
/** Clicks, with the X server's pointer, the button the page says is ready. */
async function clickAt(lane: { log(): string; x(...args: string[]): void }, button: string) {
  const where = new RegExp(`ui: test: ${button} at (\\d+) (\\d+)`);
  await expect.poll(lane.log, { timeout: 90000, interval: 200 }).toMatch(where);
  const [, x, y] = lane.log().match(where)!;
  lane.x("mousemove", x!, y!, "click", "1");
}

/** Keys of the X server, to the window under the pointer; a scanner's all at once. */
const keys = (lane: { x(...args: string[]): void }, ...names: string[]) => lane.x("mousemove", "683", "30", "key", "--delay", "0", ...names);

test("in the window, the X server's scan right after the A4 copy starts the next sale; the refund screen then lists the day from its date field", async () => {
  await windowWalk("copy", async (lane) => {
    await clickAt(lane, "A4 copy");
    await printed(lane);
    keys(lane, ...demoEan13(1), "Return");
    await reached(lane, "the scan after the A4 copy added its line");
    const today = new Intl.DateTimeFormat("en-GB", { timeZone: "Africa/Accra", day: "2-digit", month: "2-digit", year: "numeric" }).format(Date.now());
    await reached(lane, `refund date ${today} lists 2 receipts`, 60000);
    lane.shot("window-refund-date-1366.png");
  });
}, paced(180000));

test("in the window, the X server's keys reach the lane right after an X report's A4: Tab and Enter press Back, and a scan adds its line", async () => {
  await windowWalk("report", async (lane) => {
    await clickAt(lane, "Download PDF");
    await printed(lane);
    keys(lane, "Tab", "Return");
    await reached(lane, "back at the till");
    keys(lane, ...demoEan13(2), "Return");
    await reached(lane, "the scan after the report's A4 added its line");
  });
}, paced(180000));
