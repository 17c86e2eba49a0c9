// Two pages of the lane (two browser tabs on the development server) refund the whole of one sale
// at the same moment: the database lets exactly one return through.
import type { Browser, Page, Request, Route } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";

let host: RunningHost;
let browser: Browser;

beforeAll(async () => {
  host = await startHost();
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

const dialog = (page: Page, name: string) => page.getByRole("dialog", { name, exact: true });
const shown = (page: Page, name: string) => expect.poll(() => dialog(page, name).count(), { timeout: 30000 }).toBe(1);
const ready = (page: Page) => expect.poll(() => page.getByText("Ready for the next customer").count(), { timeout: 15000 }).toBe(1);

async function pad(page: Page, digits: string, enter: string) {
  for (const d of digits) await page.getByRole("button", { name: d, exact: true }).first().click();
  await page.getByRole("button", { name: enter, exact: true }).click();
}

/** A signed-in cashier on a lane page, the till open. */
async function lanePage(): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  await page.goto(`${host.base}/?token=${host.token}`);
  await signIn(page);
  return page;
}

async function signIn(page: Page) {
  await shown(page, "Sign in");
  await pad(page, "101", "Next");
  await pad(page, "7639", "Sign in");
  const open = page.getByRole("button", { name: /^Open shift with / });
  await expect.poll(async () => (await open.count()) + (await page.getByText("Ready for the next customer").count()), { timeout: 15000 }).toBe(1);
  if ((await open.count()) === 1) await open.click();
  await ready(page);
}

async function cashSale(page: Page, ...codes: string[]): Promise<string> {
  for (const [i, code] of codes.entries()) {
    await page.evaluate((keys) => {
      for (const key of keys) document.body.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
    }, [...code, "Enter"]);
    await expect.poll(() => page.locator(".ledger-row").count()).toBe(i + 1);
  }
  await page.keyboard.press("F9");
  await shown(page, "Take payment");
  await page.keyboard.press("Enter");
  await shown(page, "Sale complete");
  const receiptNo = /Receipt (L01-\d{8}-\d{6})/.exec((await dialog(page, "Sale complete").textContent()) ?? "")![1]!;
  await page.keyboard.press("Enter");
  await ready(page);
  return receiptNo;
}

/** The refund screen with every item of the receipt ticked, a reason and the supervisor's credential. */
async function wholeRefund(page: Page, receiptNo: string) {
  await page.keyboard.press("F10");
  await shown(page, "Shift menu");
  await dialog(page, "Shift menu").getByRole("button", { name: /^Refund/ }).click();
  const screen = page.getByRole("region", { name: "Refund" });
  await screen.getByLabel("Receipt number (type or scan the receipt barcode)").fill(receiptNo);
  await page.keyboard.press("Enter");
  const ticks = screen.getByRole("checkbox", { name: /^Return / });
  await expect.poll(() => ticks.count()).toBe(2);
  for (let i = 0; i < 2; i++) await ticks.nth(i).check();
  await screen.getByRole("button", { name: "Wrong item" }).click();
  await screen.getByLabel("Supervisor code:PIN or badge").fill("900:9175");
  return { screen, action: screen.getByRole("button", { name: /^Refund GH₵/ }) };
}

test("one page's full refund is held until the other's is written: exactly one return, the other refused as an over-refund and paid nothing", async () => {
  const first = await lanePage();
  const receiptNo = await cashSale(first, demoEan13(0), demoEan13(1));
  const second = await lanePage();
  const b = await wholeRefund(second, receiptNo);

  // The second page has read the sale and paid out nothing yet; its return waits at the door.
  let release: () => void = () => undefined;
  const held = new Promise<Request>((arrived) => {
    void second.route("**/api/db/batch", async (route: Route) => {
      if (!route.request().postData()?.includes("refund.completed")) return route.continue();
      arrived(route.request());
      await new Promise<void>((go) => (release = go));
      await route.continue();
    });
  });
  await b.action.click();
  await held;

  // Each page chains the audit trail from the last row it read: the first page starts afresh
  // after the second one's writes, as a tab opened then would.
  await first.reload();
  await signIn(first);
  const a = await wholeRefund(first, receiptNo);
  await a.action.click();
  await expect.poll(() => a.screen.getByRole("status").textContent(), { timeout: 15000 }).toMatch(new RegExp(`^Refund L01-\\d{8}-R\\d{6} done: `));
  // This lane has no receipt printer, and the screen says so rather than claim a printed receipt.
  expect(await a.screen.getByRole("status").textContent()).toMatch(/\. Receipt not printed: No receipt printer\. Download PDF$/);
  await first.screenshot({ path: new URL("../../build/screenshots/refund-not-printed-1366.png", import.meta.url).pathname });
  release();
  await expect.poll(() => b.screen.getByRole("alert").textContent(), { timeout: 15000 }).toBe("Quantity is more than what is left to refund.");
  expect(await b.screen.getByRole("status").count()).toBe(0);
  await second.screenshot({ path: new URL("../../build/screenshots/refund-race-refused-1366.png", import.meta.url).pathname });

  const returns = await host.call<Array<{ n: number; qty: number; paid: number }>>("/api/db/query", {
    sql:
      "SELECT COUNT(DISTINCT r.id) AS n, (SELECT -SUM(l.qty_milli) FROM sale_line l JOIN sale x ON x.id = l.sale_id WHERE x.original_sale_id = s.id) AS qty, " +
      "(SELECT -SUM(p.approved_amount) FROM payment p JOIN sale x ON x.id = p.sale_id WHERE x.original_sale_id = s.id) AS paid " +
      "FROM sale s JOIN sale r ON r.original_sale_id = s.id WHERE s.receipt_no = ?",
    params: [receiptNo],
  });
  const sold = await host.call<Array<{ qty: number; amount: number }>>("/api/db/query", {
    sql: "SELECT SUM(l.qty_milli) AS qty, SUM(l.net_amount) AS amount FROM sale_line l JOIN sale s ON s.id = l.sale_id WHERE s.receipt_no = ?",
    params: [receiptNo],
  });
  expect(returns).toEqual([{ n: 1, qty: sold[0]!.qty, paid: sold[0]!.amount }]);
}, 120000);
