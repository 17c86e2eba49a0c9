// The refund screen's fields on a lane page of the development server: a typed quantity or
// deduction that the readers refuse stays as typed, says what the field takes and refunds nothing,
// and the refund made after it pays back exactly what the fields then say; "Pay back by" offers
// only the ways the lane can pay back.
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { hostAndChromium } from "./support/hostAndChromium";
import { dialog, lanePage, openReceipt } from "./support/refundPages";
import { textNow } from "./support/textNow";
import { sendBurst } from "./support/wedgeBurst";
import { paced } from "./support/pace";

const lane = hostAndChromium();

/** One line of three units of the first demo item, paid exactly in cash; its receipt number. */
async function sellThree(page: Page): Promise<string> {
  await page.evaluate(sendBurst, demoEan13(0));
  await expect.poll(() => page.locator(".ledger-row").count()).toBe(1);
  await page.keyboard.type("3");
  await page.keyboard.press("F2");
  await expect.poll(() => textNow(page.locator(".ledger-row"))).toMatch(/3 ×/);
  await page.keyboard.press("F9");
  await expect.poll(() => dialog(page, "Take payment").count()).toBe(1);
  await page.keyboard.press("Enter");
  await expect.poll(() => dialog(page, "Sale complete").count()).toBe(1);
  const receiptNo = /Receipt (L01-\d{8}-\d{6})/.exec((await dialog(page, "Sale complete").textContent()) ?? "")![1]!;
  await page.keyboard.press("Enter");
  return receiptNo;
}

test("a quantity of 2.5 or -1 and a deduction of 5,50, -5, 0,500, 2,5 or 0.505 refund nothing and say, once, what the field takes; 2 units less GH₵0.50 then refund as typed", async () => {
  const page = await lanePage(lane.browser, lane.host);
  const receiptNo = await sellThree(page);
  const screen = await openReceipt(page, receiptNo);
  const returns = async () =>
    (await lane.host.call<Array<{ n: number }>>("/api/db/query", { sql: "SELECT COUNT(*) AS n FROM sale WHERE kind = 'return'", params: [] }))[0]!.n;
  const refund = screen.getByRole("button", { name: /^Refund/ });

  await screen.getByRole("checkbox", { name: /^Return / }).check();
  const quantity = screen.getByLabel(/^Quantity of /);
  await expect.poll(() => quantity.inputValue()).toBe("3");
  await screen.getByRole("button", { name: "Wrong item" }).click();
  await screen.getByLabel("Supervisor code:PIN or badge").fill("900:9175");
  // More than is left returns what is left.
  await quantity.fill("9");
  await expect.poll(() => quantity.inputValue()).toBe("3");
  await expect.poll(() => refund.isEnabled()).toBe(true);

  for (const typed of ["2.5", "-1"]) {
    await quantity.fill(typed);
    await expect.poll(() => textNow(screen.getByRole("alert"))).toBe("Enter the quantity as a whole number up to 9,999.");
    expect(await quantity.inputValue()).toBe(typed);
    expect(await textNow(refund)).toBe("Refund");
    expect(await refund.isDisabled()).toBe(true);
  }
  await page.screenshot({ path: new URL("../../build/screenshots/refund-quantity-refused-1366.png", import.meta.url).pathname });
  await quantity.fill("2");
  await expect.poll(() => screen.getByRole("alert").count()).toBe(0);
  const twoUnits = (await textNow(refund)) ?? "";
  expect(twoUnits).toMatch(/^Refund GH₵\d+\.\d\d$/);

  const deduction = screen.getByLabel("Other deduction (GH₵)");
  await screen.getByLabel("Deduction reason").fill("Opened box");
  // Each is said once, by the rule: none of them is negative.
  for (const typed of ["5,50", "-5", "0,500", "2,5", "0.505"]) {
    await deduction.fill(typed);
    await expect.poll(() => screen.getByText("Enter a deduction up to GH₵1,000,000.00 with at most two decimals.").count()).toBe(1);
    expect(await screen.getByText("Adjustment must be a positive amount.").count()).toBe(0);
    expect(await deduction.inputValue()).toBe(typed);
    expect(await refund.isDisabled()).toBe(true);
  }
  await page.screenshot({ path: new URL("../../build/screenshots/refund-deduction-refused-1366.png", import.meta.url).pathname });
  await deduction.fill("0.50");
  await expect.poll(() => refund.isEnabled()).toBe(true);
  expect(await returns()).toBe(0);
  await refund.click();
  await expect.poll(() => textNow(screen.getByRole("status")), { timeout: 15000 }).toMatch(/^Refund L01-\d{8}-R\d{6} done: /);

  const [made] = await lane.host.call<Array<{ qty: number; adjustment: number; total: number }>>("/api/db/query", {
    sql: "SELECT (SELECT -SUM(l.qty_milli) FROM sale_line l WHERE l.sale_id = r.id) AS qty, r.adjustment_total AS adjustment, -r.total AS total FROM sale r WHERE r.kind = 'return'",
    params: [],
  });
  expect(made).toEqual({ qty: 2000, adjustment: 50, total: Math.round(Number(twoUnits.replace(/[^0-9.]/g, "")) * 100) - 50 });
  await page.close();
}, paced(120000));

test("a sale paid to the MoMo merchant number with Mobile Money prompts off is offered Cash and Store credit only, starts at Cash, and refunds in cash", async () => {
  const stored = await lane.host.call<{ features: Record<string, boolean> }>("/api/hal/lane_config");
  lane.host.writeConfig({ ...stored, features: { ...stored.features, momo: false } });
  const page = await lanePage(lane.browser, lane.host);
  await page.evaluate(sendBurst, demoEan13(1));
  await expect.poll(() => page.locator(".ledger-row").count()).toBe(1);
  await page.keyboard.press("F9");
  const take = dialog(page, "Take payment");
  await expect.poll(() => take.count()).toBe(1);
  expect(await take.getByRole("button", { name: /^Mobile Money/ }).count()).toBe(0);
  await take.getByRole("button", { name: /^MoMo merchant/ }).click();
  const outside = dialog(page, "Payment outside the till");
  await expect.poll(() => outside.count()).toBe(1);
  await outside.getByLabel("MoMo transaction ID").fill("47123456789");
  await outside.getByRole("button", { name: /^Record payment/ }).click();
  await expect.poll(() => dialog(page, "Sale complete").count(), { timeout: paced(15000) }).toBe(1);
  const receiptNo = /Receipt (L01-\d{8}-\d{6})/.exec((await dialog(page, "Sale complete").textContent()) ?? "")![1]!;
  await page.keyboard.press("Enter");

  const screen = await openReceipt(page, receiptNo);
  await screen.getByRole("checkbox", { name: /^Return / }).check();
  const ways = screen.locator("h4:text-is('Pay back by') + .seg button");
  const shown = () => ways.evaluateAll((buttons) => buttons.map((b) => `${b.textContent}${b.getAttribute("aria-pressed") === "true" ? " (pressed)" : ""}`));
  await expect.poll(shown).toEqual(["Cash (pressed)", "Store credit"]);
  await expect.poll(() => textNow(screen.locator(".breakdown-row.muted").last())).toMatch(/^→ Cash/);
  await page.screenshot({ path: new URL("../../build/screenshots/refund-momo-off-pay-back-1366.png", import.meta.url).pathname });

  await screen.getByRole("button", { name: "Wrong item" }).click();
  await screen.getByLabel("Supervisor code:PIN or badge").fill("900:9175");
  await screen.getByRole("button", { name: /^Refund GH₵/ }).click();
  await expect.poll(() => textNow(screen.getByRole("status")), { timeout: paced(15000) }).toMatch(/^Refund L01-\d{8}-R\d{6} done: GH₵[\d.,]+ paid back — hand GH₵[\d.,]+ cash to the customer/);
  const paidBack = await lane.host.call<Array<{ tender: string; entry_mode: string }>>("/api/db/query", {
    sql: "SELECT p.tender, p.entry_mode FROM payment p JOIN sale r ON r.id = p.sale_id JOIN sale s ON s.id = r.original_sale_id WHERE s.receipt_no = ?",
    params: [receiptNo],
  });
  expect(paidBack).toEqual([{ tender: "cash", entry_mode: "local" }]);
  await page.close();
}, paced(120000));
