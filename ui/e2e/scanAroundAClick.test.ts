// A cashier taps the pad while the reader sends, with real input in Chromium: the click and the
// burst's keys reach the page in the order they were made, the click amid the keys. The burst is
// read as one scan and the click acts once: the scan's line, the tapped digit alone in the entry,
// also where a busy machine's sender stood still before the tap. A person's quick digits before a
// tap stay before it.
import { expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { chromiumLane, openTill } from "./support/chromiumLane";
import { keysWithClick } from "./support/readerKeys";
import { textNow } from "./support/textNow";

const at = chromiumLane();

test("a tap on the pad's 7 after the first, the sixth or the tenth key of a scan: one line for the scan, 7 in the entry", async () => {
  const { page, lane } = at;
  await openTill(at, "101", "7639");
  const rows = page.locator(".ledger-row");
  const seven = page.getByRole("group", { name: "Number pad" }).getByRole("button", { name: "7", exact: true });
  for (const after of [1, 6, 10]) {
    const lines = await rows.count();
    await keysWithClick(page, demoEan13(0), seven, after);
    await expect.poll(() => rows.count()).toBe(lines + 1);
    await lane.nextFrame();
    expect({ after, entry: await textNow(page.locator(".entry-text")), toast: await textNow(page.locator(".toast-error")) }).toEqual({ after, entry: "7", toast: null });
    await page.getByRole("group", { name: "Number pad" }).getByRole("button", { name: "Clear" }).click();
  }
});

test("a tap on the pad's 7 after the second key of a scan whose sender a busy machine stalled before the tap: still one line for the scan, 7 in the entry", async () => {
  const { page, lane } = at;
  const rows = page.locator(".ledger-row");
  const seven = page.getByRole("group", { name: "Number pad" }).getByRole("button", { name: "7", exact: true });
  for (const stall of [60, 150]) {
    const lines = await rows.count();
    await keysWithClick(page, demoEan13(0), seven, 2, { stall });
    await expect.poll(() => rows.count()).toBe(lines + 1);
    await lane.nextFrame();
    expect({ stall, entry: await textNow(page.locator(".entry-text")), toast: await textNow(page.locator(".toast-error")) }).toEqual({ stall, entry: "7", toast: null });
    await page.getByRole("group", { name: "Number pad" }).getByRole("button", { name: "Clear" }).click();
  }
});

test("digits typed quicker than a person types and a tap on the pad at once: the digits, then the 7", async () => {
  const { page, lane } = at;
  const pad = page.getByRole("group", { name: "Number pad" });
  for (const gap of [10, 30]) {
    await keysWithClick(page, "123", pad.getByRole("button", { name: "7", exact: true }), 3, { gap, enter: false });
    await expect.poll(() => textNow(page.locator(".entry-text"))).toBe("1237");
    await lane.nextFrame();
    expect({ gap, entry: await textNow(page.locator(".entry-text")) }).toEqual({ gap, entry: "1237" });
    // A key, not a click: the next round's keys are stamped before they are sent, as a reader's are.
    await page.keyboard.press("Escape");
    await expect.poll(() => textNow(page.locator(".entry-text"))).toBeNull();
  }
});
