// An A4 print from the lane (the copy of a receipt, an X report) prints from a hidden frame that
// takes the focus to print; the next customer's scan must still reach the lane at once, with real
// key input: Chromium's own input pipeline, and the X server's keys in the window.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Page } from "playwright-core";
import { expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { startHost } from "./host";
import { lanePage } from "./support/lanePage";
import { pageBundle } from "./support/pageBundle";
import { readerScan } from "./support/readerKeys";
import { startScreenWindow } from "./support/screenWindow";

/** Resolves once `n` print frames have loaded: each has been through its print call by then. */
const framesPrinted = (page: Page, n: number) =>
  expect
    .poll(() => page.evaluate(() => [...document.querySelectorAll("iframe")].filter((f) => f.contentDocument?.readyState === "complete").length), { timeout: 15000 })
    .toBe(n);

test("in Chromium, a scan right after the A4 copy starts the next sale, and one after an X report's A4 adds to it", async () => {
  const host = await startHost();
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu", "--no-first-run"] });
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
}, 120000);

test("in the window, the X server's keys reach the lane right after the A4 copy and after an X report's A4; the refund screen lists the day from its date field", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-print-focus-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/printFocusInWindow.ts"));
  const lane = await startScreenWindow({
    width: 1366,
    height: 768,
    args: ["--devtools"],
    env: { POS_DEV_PAGE_SCRIPT: script, POS_PRINT_TO_PDF: join(dir, "a4.pdf") },
  });
  const printed = () => lane.log().match(/\[INFO\] print: finished/g)?.length ?? 0;
  const reached = (step: string, timeout = 30000) => expect.poll(lane.log, { timeout, interval: 200 }).toContain(`ui: test: ${step}`);
  // Keys of the X server, to the window under the pointer; a scanner's all at once.
  const keys = (...names: string[]) => lane.x("mousemove", "683", "30", "key", "--delay", "0", ...names);
  const scan = (code: string) => keys(...code, "Return");
  try {
    await reached("A4 copy asked", 90000);
    await expect.poll(printed, { timeout: 30000, interval: 200 }).toBe(1);
    scan(demoEan13(1));
    await reached("the scan after the A4 copy added its line");

    await reached("X report A4 asked");
    await expect.poll(printed, { timeout: 30000, interval: 200 }).toBe(2);
    keys("Tab", "Return");
    await reached("back at the till");
    scan(demoEan13(2));
    await reached("the scan after the report's A4 added its line");

    const today = new Intl.DateTimeFormat("en-GB", { timeZone: "Africa/Accra", day: "2-digit", month: "2-digit", year: "numeric" }).format(Date.now());
    await reached(`refund date ${today} lists 2 receipts`);
    lane.shot("window-refund-date-1366.png");
    expect(lane.log()).not.toMatch(/\[ERROR\]/);
  } catch (e) {
    console.error(`The lane's last log lines:\n${lane.log().trimEnd().split("\n").slice(-30).join("\n")}`);
    throw e;
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, 180000);
