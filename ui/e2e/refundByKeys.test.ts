// The refund screen worked by keys alone at 1366 x 768 in Chromium, as the rest of the lane is:
// after a search by Enter the focus goes to what is to be done next, Enter in the supervisor's
// field approves, and a badge read into it leaves "Pay back by" in view above the card's foot.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { hostAndChromium } from "./support/hostAndChromium";
import { paced } from "./support/pace";
import { pageBundle } from "./support/pageBundle";
import { dialog, lanePage, sell } from "./support/refundPages";
import { readerScan } from "./support/readerKeys";
import { startScreenWindow } from "./support/screenWindow";
import { textNow } from "./support/textNow";

const lane = hostAndChromium();
const SUPERVISOR_BADGE = "04E83F51";
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;

const focused = (target: Locator) => target.evaluate((el) => el === document.activeElement);
const focusedName = (page: Page) => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent ?? document.activeElement?.tagName);

/** Tab, as a person presses it, until the target has the focus. */
async function tabTo(page: Page, target: Locator, back = false) {
  for (let i = 0; i < 30 && !(await focused(target)); i++) await page.keyboard.press(back ? "Shift+Tab" : "Tab");
  expect(await focused(target)).toBe(true);
}

async function refundScreen(page: Page) {
  await page.keyboard.press("F10");
  await expect.poll(() => dialog(page, "Shift menu").count()).toBe(1);
  await dialog(page, "Shift menu").getByRole("button", { name: /^Refund/ }).click();
  return page.getByRole("region", { name: "Refund" });
}

test("from Find receipt to Refund done by keys alone, a supervisor's badge read into the approval with Pay back by still in view", async () => {
  const page = await lanePage(lane.browser, lane.host);
  // Three lines, part cash and part card, a fee and a deduction: a breakdown as long as a card fits.
  const receiptNo = await sell(page, [demoEan13(0), demoEan13(1), demoEan13(2)], { cash: "2000" });
  const screen = await refundScreen(page);
  const number = screen.getByLabel("Receipt number (type or scan the receipt barcode)");
  await expect.poll(() => focused(number)).toBe(true);
  await page.keyboard.type(receiptNo, { delay: 90 });
  await expect.poll(() => number.inputValue()).toBe(receiptNo);
  await page.keyboard.press("Enter");

  // The receipt opens on its first line to tick.
  const ticks = screen.getByRole("checkbox", { name: /^Return / });
  await expect.poll(() => ticks.count()).toBe(3);
  await expect.poll(() => focused(ticks.first())).toBe(true);
  await page.keyboard.press("Space");
  await expect.poll(() => ticks.first().isChecked()).toBe(true);
  await tabTo(page, screen.getByRole("button", { name: "Select all remaining" }));
  await page.keyboard.press("Enter");
  await expect.poll(() => ticks.evaluateAll((boxes) => boxes.every((b) => (b as HTMLInputElement).checked))).toBe(true);
  await tabTo(page, screen.getByRole("button", { name: "5%", exact: true }));
  await page.keyboard.press("Enter");
  await tabTo(page, screen.getByLabel("Other deduction (GH₵)"));
  await page.keyboard.type("1", { delay: 90 });
  await page.keyboard.press("Tab");
  await page.keyboard.type("box", { delay: 90 });
  await expect.poll(() => screen.getByLabel("Deduction reason").inputValue()).toBe("box");

  // Enter in the supervisor's field before a reason is chosen asks for one, and keeps the credential.
  const credential = screen.getByLabel("Supervisor code:PIN or badge");
  await tabTo(page, credential);
  await page.keyboard.type("900:9175", { delay: 90 });
  await page.keyboard.press("Enter");
  await expect.poll(() => textNow(screen.getByRole("alert"))).toBe("Choose or type a reason.");
  expect(await credential.inputValue()).toBe("900:9175");
  await tabTo(page, screen.getByRole("button", { name: "Wrong item" }), true);
  await page.keyboard.press("Enter");
  await expect.poll(() => screen.getByRole("button", { name: "Wrong item" }).getAttribute("aria-pressed")).toBe("true");
  expect(await screen.getByRole("alert").count()).toBe(0);

  // The supervisor taps her badge: it replaces what was typed, and the card's foot grows.
  await tabTo(page, credential);
  await readerScan(page, SUPERVISOR_BADGE);
  await expect.poll(() => textNow(screen.locator(".badge-holder"))).toBe("Badge of Naru (supervisor)");
  await expect.poll(() => textNow(screen.locator(".refund-commit .notice-amber"))).toBe("A badge was read into Supervisor approval: check the refund, then press Refund.");
  expect(await credential.inputValue()).toBe(SUPERVISOR_BADGE);
  const foot = await screen.locator(".refund-commit").boundingBox();
  const card = await screen.getByRole("complementary", { name: "Refund details" }).boundingBox();
  const payBack = screen.getByRole("button", { name: "As paid" });
  const choices = await payBack.boundingBox();
  expect(choices!.y).toBeGreaterThanOrEqual(card!.y);
  expect(choices!.y + choices!.height).toBeLessThanOrEqual(foot!.y);
  expect(foot!.y + foot!.height).toBeLessThanOrEqual(768);
  await page.screenshot({ path: `${shots}refund-badge-read-by-keys-1366.png` });

  const action = await textNow(screen.getByRole("button", { name: /^Refund GH₵/ }));
  await page.keyboard.press("Enter");
  const done = screen.locator(".okmsg");
  await expect.poll(() => textNow(done), { timeout: 30000 }).toMatch(new RegExp(`^Refund L01-\\d{8}-R\\d{6} done: ${action!.slice("Refund ".length).replace(/[.$]/g, "\\$&")} paid back`));
  // Ready for the next receipt.
  await expect.poll(() => focused(number)).toBe(true);
  await page.screenshot({ path: `${shots}refund-done-by-keys-1366.png` });
  await page.close();
});

test("a search by date or by an empty number lists receipts and the focus goes to the first; Enter opens it", async () => {
  const page = await lanePage(lane.browser, lane.host);
  await sell(page, [demoEan13(2)]);
  const screen = await refundScreen(page);
  const number = screen.getByLabel("Receipt number (type or scan the receipt barcode)");
  await expect.poll(() => focused(number)).toBe(true);
  // Enter in the empty number lists the most recent receipts.
  await page.keyboard.press("Enter");
  const rows = screen.getByRole("table", { name: "Receipts" }).locator("tbody tr");
  await expect.poll(() => rows.count()).toBeGreaterThan(1);
  await expect.poll(() => focused(rows.first())).toBe(true);
  const first = (await textNow(rows.first().locator("td").first()))!;
  await page.keyboard.press("Enter");
  await expect.poll(() => textNow(screen.locator(".ws-toolbar h3"))).toMatch(new RegExp(`^${first} `));
  await expect.poll(() => focusedName(page)).toMatch(/^Return /);

  // Back to the search by keys: "Other receipt", then the date, found by Enter.
  await tabTo(page, screen.getByRole("button", { name: "Other receipt" }), true);
  await page.keyboard.press("Enter");
  await expect.poll(() => focused(number)).toBe(true);
  await tabTo(page, screen.getByLabel("Or business date"));
  await page.keyboard.press("Enter");
  await expect.poll(() => focused(rows.first())).toBe(true);
  await page.close();
});

test("in the window the same walk by the X server's keys alone, its badge from the reader", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-refund-keys-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/refundByKeysInWindow.ts"));
  const window = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
  const log = () => window.log();
  const logged = async (pattern: RegExp) => {
    await expect.poll(() => pattern.test(log()) || /\[ERROR\] ui: test: /.test(log()), { timeout: 120000, interval: 200 }).toBe(true);
    return pattern.exec(log())!;
  };
  const moves = () => [...log().matchAll(/ui: test: focus (\d+) (.*)\n/g)].map((m) => m[2]!);
  /** Presses a key and waits for the focus to move on; answers where it went. */
  const moveWith = async (key: string) => {
    const before = moves().length;
    window.x("key", key);
    await expect.poll(() => moves().length, { timeout: 60000, interval: 100 }).toBeGreaterThan(before);
    return moves().at(-1)!;
  };
  const tabTo = async (name: string, key = "Tab") => {
    for (let i = 0; i < 30; i++) if ((await moveWith(key)) === name) return;
    throw new Error(`${name} never took the focus`);
  };
  try {
    const [, receiptNo] = await logged(/ui: test: refund open for (\S+)\n/);
    window.x("mousemove", "683", "30");
    window.x("type", "--delay", "90", receiptNo!);
    await logged(/ui: test: number typed\n/);
    expect(await moveWith("Return")).toBe("Return Jasmine Rice 5kg");
    window.x("key", "space");
    await tabTo("Select all remaining");
    window.x("key", "Return");
    await tabTo("5%");
    window.x("key", "Return");
    await tabTo("Other deduction (GH₵)");
    window.x("type", "--delay", "90", "1");
    await tabTo("Deduction reason");
    window.x("type", "--delay", "90", "box");
    await tabTo("Supervisor code:PIN or badge");
    window.x("type", "--delay", "90", "900:9175");
    window.x("key", "Return");
    await logged(/ui: test: refused: Choose or type a reason\.\n/);
    await tabTo("Wrong item", "shift+Tab");
    window.x("key", "Return");
    await tabTo("Supervisor code:PIN or badge");
    window.burst(SUPERVISOR_BADGE);
    const [read] = await logged(/ui: test: badge read: .*\n/);
    expect(read).toBe(
      "ui: test: badge read: Badge of Naru (supervisor); A badge was read into Supervisor approval: check the refund, then press Refund.; Pay back by in view above the foot: true\n",
    );
    window.shot("window-refund-badge-read-by-keys-1366.png");
    window.x("key", "Pause");
    window.x("key", "Return");
    const [done] = await logged(/ui: test: done: .*\n/);
    expect(done).toMatch(/^ui: test: done: Refund L01-\d{8}-R\d{6} done: GH₵\d+\.\d\d paid back .*; focus on Receipt number \(type or scan the receipt barcode\)\n$/);
    window.shot("window-refund-done-by-keys-1366.png");
    window.x("key", "Pause");
    expect(log()).not.toMatch(/\[ERROR\]/);
  } finally {
    await window.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(420000));
