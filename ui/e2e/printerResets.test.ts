// A printer address where something takes each connection and resets it, in Chromium through the
// product's own boot and in the window: the lane reconnects again and again, and none of those
// links ever holds, so each try waits longer than the one before, as for a refused connection. The
// chip and the log must say the printer is down, once, and a sale that could not print has its
// line; when the printer answers again, at the lane's next try, both say so.
import { randomBytes } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { defaultLaneConfig } from "../src/core/config/laneConfig";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { backoffMs } from "../src/devices/reconnectingTransport";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { FakePrinter } from "./support/fakePrinter";
import { lanePage } from "./support/lanePage";
import { paced } from "./support/pace";
import { pageBundle } from "./support/pageBundle";
import { startScreenWindow } from "./support/screenWindow";
import { showPageOnFailure } from "./support/showPageOnFailure";

const CASHIER_BADGE = "04C7E1F9";
/** The lines that say the link is gone: which one depends on whether the reset beat the open's answer. */
const LINK_GONE = /^\[WARN\] ui: printer at [\d.:]+: (disconnected \(.+\); the lane reconnects|not reachable \(.+\); the lane keeps trying|not answering \(.+\); the lane keeps asking)$/;

/** Waits until the lane has been reset `n` more times: whatever those tries write is written by then. */
async function moreResets(printer: FakePrinter, n: number) {
  const from = printer.connections;
  await expect.poll(() => printer.connections - from, { timeout: 60000 }).toBeGreaterThanOrEqual(n);
}

/**
 * Waits for the lane's first six tries, from the printer's connection `from` on: none holds, so
 * the pauses between them must grow as a refused connection's do (a busy machine only lengthens
 * them). Tries that follow each reset at once would come some milliseconds apart.
 */
async function pausesGrow(printer: FakePrinter, from: number) {
  await expect.poll(() => printer.connections - from, { timeout: 60000 }).toBeGreaterThanOrEqual(6);
  const at = printer.acceptedAt.slice(from, from + 6);
  const pauses = at.slice(1).map((ms, i) => Math.round(ms - at[i]!));
  pauses.forEach((ms, i) => expect(ms, `the pauses ${pauses.join(", ")} ms`).toBeGreaterThanOrEqual(backoffMs(i) * 0.9));
}

/** Lets the printer answer, and waits for `found` to see it: the lane's next try finds it. */
async function printerAnswers(printer: FakePrinter, found: () => Promise<void>) {
  const tries = printer.connections;
  printer.resets = "never";
  await found();
  // A connection taken before and not yet written to may be the one that answers.
  expect(printer.connections).toBeLessThanOrEqual(tries + 1);
}

describe("in Chromium", () => {
  let host: RunningHost;
  let browser: Browser;
  let page: Page;
  let printer: FakePrinter;
  let lane: ReturnType<typeof lanePage>;
  const shots = new URL("../../build/screenshots/", import.meta.url).pathname;

  beforeAll(async () => {
    [host, printer, browser] = await Promise.all([startHost(), FakePrinter.start(), launchChromium()]);
    const cfg = await host.call<Record<string, any>>("/api/hal/lane_config");
    cfg.hardware.printer = { type: "tcp", host: "127.0.0.1", port: printer.port, columns: 42 };
    host.writeConfig(cfg);
  });
  // A page of its own for each test: a page loaded again would first hear its old links end.
  beforeEach(async () => {
    page = await (await browser.newContext({ viewport: { width: 1366, height: 768 } })).newPage();
    lane = lanePage(page);
  });
  afterEach(async () => {
    await page.context().close();
  });
  afterAll(async () => {
    await browser?.close();
    await printer?.stop();
    await host?.stop();
  });

  showPageOnFailure(() => page, () => readFileSync(host.logFile, "utf8").split("\n"));

  /** The log's lines about the printer from here on, without their time stamps. */
  function linesFromHere() {
    const from = readFileSync(host.logFile, "utf8").length;
    return () =>
      readFileSync(host.logFile, "utf8")
        .slice(from)
        .split("\n")
        .filter((line) => line.includes(`ui: printer at 127.0.0.1:${printer.port}:`))
        .map((line) => line.slice(20));
  }
  const doneBadges = () => lane.dialog("Sale complete").locator(".badge").allTextContents();
  const chip = (state: string) => page.getByLabel(`Printer: ${state}`).count();

  test.each(["at once", "when written to"] as const)("reset %s: the chip says Down, the log one line for all the resets, one for the failed print, one when the printer answers", async (resets) => {
    printer.resets = resets;
    const printerLines = linesFromHere();
    const from = printer.connections;
    await page.goto(`${host.base}/?token=${host.token}`);
    await lane.signInToOpenTill(CASHIER_BADGE);
    await lane.ready();

    await expect.poll(() => printerLines().length).toBeGreaterThan(0);
    await pausesGrow(printer, from);
    expect(await chip("Down")).toBe(1);
    const [gone, ...more] = printerLines();
    expect(gone).toMatch(LINK_GONE);
    expect(more).toEqual([]);

    await lane.burst(demoEan13(1));
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    await page.keyboard.press("Enter");
    await lane.shown("Sale complete");
    // The print fails on a link that is gone or going: refused, or asked and never answered.
    await expect.poll(doneBadges).toEqual(expect.arrayContaining([expect.stringMatching(/^Printer (error|not responding|disconnected)$/)]));
    const said = (await doneBadges()).find((badge) => badge.startsWith("Printer "));
    await page.screenshot({ path: `${shots}printer-resets-${resets.replaceAll(" ", "-")}-1366.png` });
    const failed = `[WARN] ui: printer at 127.0.0.1:${printer.port}: a print failed: ${said}`;
    await expect.poll(printerLines).toEqual([gone, failed]);
    expect(await chip("Down")).toBe(1);

    // Reprint fails the same way, in the same outage: no line of its own.
    await lane.dialog("Sale complete").getByRole("button", { name: "Reprint" }).click();
    await expect.poll(doneBadges).toContain("Printer still not ready");
    await moreResets(printer, 2);
    expect(printerLines()).toEqual([gone, failed]);
    expect(await chip("Down")).toBe(1);

    // The printer answers again: the lane's status question on the next link says so, before any print.
    await printerAnswers(printer, () => expect.poll(() => chip("OK"), { timeout: 30000 }).toBe(1));
    const connected = `[INFO] ui: printer at 127.0.0.1:${printer.port}: connected`;
    // The page sends its log lines to the host as the chip changes: the line may land a moment later.
    await expect.poll(printerLines).toEqual([gone, failed, connected]);
    await lane.dialog("Sale complete").getByRole("button", { name: "Reprint" }).click();
    await expect.poll(doneBadges).toContain("Receipt printed");
    expect(printerLines()).toEqual([gone, failed, connected]);
  }, paced(180000));
});

test("in the window: the chip stays Down through the resets and the sale, and the log has one line for each", async () => {
  const resetting = await FakePrinter.start();
  resetting.resets = "at once";
  const dir = mkdtempSync(join(tmpdir(), "pos-printer-resets-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/printerResetsInWindow.ts"));
  const lane = await startScreenWindow({
    width: 1366,
    height: 768,
    args: ["--devtools"],
    env: { POS_DEV_PAGE_SCRIPT: script },
    beforeStart(dataDir) {
      const cfg = defaultLaneConfig(randomBytes(32).toString("hex"));
      const printerAt = { type: "tcp", host: "127.0.0.1", port: resetting.port, columns: 42 };
      writeFileSync(join(dataDir, "lane.config.json"), JSON.stringify({ ...cfg, hardware: { ...cfg.hardware, printer: printerAt } }));
    },
  });
  const at = `ui: printer at 127.0.0.1:${resetting.port}:`;
  const lines = () =>
    lane
      .log()
      .split("\n")
      .filter((line) => line.includes(at))
      .map((line) => line.slice(20));
  const reached = (step: string) => expect.poll(lane.log, { timeout: 90000, interval: 200 }).toContain(`ui: test: ${step}`);
  try {
    await reached("the chip says Printer: Down");
    await expect.poll(lane.log, { timeout: 60000, interval: 200 }).toMatch(/ui: test: the sale says /);
    const said = lane.log().match(/ui: test: the sale says (.+)/)![1];
    await pausesGrow(resetting, 0);
    await moreResets(resetting, 2);
    const [gone, ...more] = lines();
    expect(gone).toMatch(LINK_GONE);
    const failed = `[WARN] ${at} a print failed: ${said}`;
    expect(more).toEqual([failed]);
    lane.shot("window-printer-resets-1366.png");

    await printerAnswers(resetting, () => reached("the chip showed Printer: Down, Printer: OK"));
    await reached("the reprint says Receipt printed");
    expect(lines()).toEqual([gone, failed, `[INFO] ${at} connected`]);
    expect(lane.log()).not.toMatch(/\[ERROR\]/);
  } catch (e) {
    console.error(`The lane's last log lines:\n${lane.log().trimEnd().split("\n").slice(-30).join("\n")}`);
    throw e;
  } finally {
    await lane.stop();
    await resetting.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(300000));
