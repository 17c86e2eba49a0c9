// A cashier on a lane page of the development server: signs in, sells in cash or by card, and
// fills the refund screen for the whole of a receipt.
import type { Browser, Page } from "playwright-core";
import { expect } from "vitest";
import type { RunningHost } from "../host";
import { sendBurst } from "./wedgeBurst";

export const dialog = (page: Page, name: string) => page.getByRole("dialog", { name, exact: true });
const shown = (page: Page, name: string) => expect.poll(() => dialog(page, name).count(), { timeout: 30000 }).toBe(1);
const ready = (page: Page) => expect.poll(() => page.getByText("Ready for the next customer").count(), { timeout: 15000 }).toBe(1);

async function pad(page: Page, digits: string, enter: string) {
  for (const d of digits) await page.getByRole("button", { name: d, exact: true }).first().click();
  await page.getByRole("button", { name: enter, exact: true }).click();
}

/**
 * A signed-in cashier on a lane page, the till open: selling, or, where another page already sells
 * on the lane, at the notice that says so, whose shift menu still opens the refund screen. With
 * `clock` the page's time runs as the machine's until the test moves it on
 * (`page.clock.fastForward`), past a terminal's time-out.
 */
export async function lanePage(browser: Browser, host: RunningHost, options: { clock?: boolean } = {}): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  if (options.clock) await page.clock.install();
  await page.goto(`${host.base}/?token=${host.token}`);
  await signIn(page);
  return page;
}

export async function signIn(page: Page) {
  await shown(page, "Sign in");
  await pad(page, "101", "Next");
  await pad(page, "7639", "Sign in");
  const open = page.getByRole("button", { name: /^Open shift with / });
  const elsewhere = dialog(page, "This lane is open on another page");
  const counts = async () => (await open.count()) + (await page.getByText("Ready for the next customer").count()) + (await elsewhere.count());
  await expect.poll(counts, { timeout: 15000 }).toBe(1);
  if ((await elsewhere.count()) === 1) return;
  if ((await open.count()) === 1) await open.click();
  await ready(page);
}

/**
 * Sells the items, paid exactly in cash, on the demo card terminal, or with the pesewas of `cash`
 * typed as cash and the rest by card; answers the receipt number.
 */
export async function sell(page: Page, codes: string[], how: "cash" | "card" | { cash: string } = "cash"): Promise<string> {
  for (const [i, code] of codes.entries()) {
    await page.evaluate(sendBurst, code);
    await expect.poll(() => page.locator(".ledger-row").count()).toBe(i + 1);
  }
  await page.keyboard.press("F9");
  await shown(page, "Take payment");
  if (typeof how === "object") {
    await dialog(page, "Take payment").getByRole("button", { name: /^Other cash/ }).click();
    await shown(page, "Cash received");
    const received = dialog(page, "Cash received");
    for (const d of how.cash) await received.getByRole("button", { name: d, exact: true }).click();
    await received.getByRole("button", { name: "Confirm", exact: true }).click();
    await shown(page, "Take payment");
  }
  if (how !== "cash") await dialog(page, "Take payment").getByRole("button", { name: "Card insert · tap · swipe" }).click();
  else await page.keyboard.press("Enter");
  await shown(page, "Sale complete");
  const receiptNo = /Receipt (L01-\d{8}-\d{6})/.exec((await dialog(page, "Sale complete").textContent()) ?? "")![1]!;
  await page.keyboard.press("Enter");
  await ready(page);
  return receiptNo;
}

/** The refund screen opened from the shift menu, the receipt found by its number. */
export async function openReceipt(page: Page, receiptNo: string) {
  await page.keyboard.press("F10");
  await shown(page, "Shift menu");
  await dialog(page, "Shift menu").getByRole("button", { name: /^Refund/ }).click();
  const screen = page.getByRole("region", { name: "Refund" });
  await screen.getByLabel("Receipt number (type or scan the receipt barcode)").fill(receiptNo);
  await page.keyboard.press("Enter");
  return screen;
}

/** The refund screen with every item of the receipt ticked, a reason and the supervisor's credential. */
export async function wholeRefund(page: Page, receiptNo: string, items: number) {
  const screen = await openReceipt(page, receiptNo);
  const ticks = screen.getByRole("checkbox", { name: /^Return / });
  await expect.poll(() => ticks.count()).toBe(items);
  for (let i = 0; i < items; i++) await ticks.nth(i).check();
  await screen.getByRole("button", { name: "Wrong item" }).click();
  await screen.getByLabel("Supervisor code:PIN or badge").fill("900:9175");
  return { screen, action: screen.getByRole("button", { name: /^Refund GH₵/ }) };
}

/** The refund screen's card of the unsettled refund, with its supervisor's field. */
export function unsettledCard(page: Page) {
  const card = page.getByRole("region", { name: "Refund not settled" });
  return { card, credential: card.getByLabel("Supervisor code:PIN or badge") };
}

/** The supervisor records what the terminal's records show, or pays what is left, by keyboard: credential, Tab to the choice, Enter. */
export async function settleByKeyboard(page: Page, choice: "Paid back" | "Not paid back" | RegExp) {
  const { card, credential } = unsettledCard(page);
  await credential.focus();
  await page.keyboard.type("900:9175");
  const button = card.getByRole("button", { name: choice === "Paid back" ? /^Paid back GH₵/ : choice });
  for (let i = 0; i < 4 && !(await button.evaluate((b) => b === document.activeElement)); i++) await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
}

/** The demo card terminal set to answer as the demo tools' button `mode` says ("Decline", "Link lost", ...). */
export async function demoCardMode(page: Page, mode: string) {
  await page.getByRole("button", { name: "Demo tools" }).click();
  const tools = page.getByRole("complementary", { name: "Demo tools" });
  await tools.getByRole("button", { name: mode, exact: true }).click();
  await tools.getByRole("button", { name: "Close" }).click();
}
