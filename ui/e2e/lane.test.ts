// The real lane in Chromium through the development server: boot, sign-in, shift, sales, parking, close.
import { readFileSync } from "node:fs";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { FakePrinter } from "./support/fakePrinter";
import { showPageOnFailure } from "./support/showPageOnFailure";
import { textNow } from "./support/textNow";
import { sendBurst } from "./support/wedgeBurst";

let host: RunningHost;
let browser: Browser;
let page: Page;
let printer: FakePrinter;
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
const DRAWER_KICK = [0x1b, 0x70, 0x00];

beforeAll(async () => {
  host = await startHost();
  printer = await FakePrinter.start();
  browser = await launchChromium();
  page = await (await browser.newContext({ viewport: { width: 1366, height: 768 } })).newPage();
});
afterAll(async () => {
  await browser?.close();
  await printer?.stop();
  await host?.stop();
});

const uiLines = () =>
  readFileSync(host.logFile, "utf8")
    .split("\n")
    .filter((l) => l.includes("] ui: "))
    .map((l) => l.replace(/^.*?\] ui: /, ""));
showPageOnFailure(() => page, uiLines);
const dialog = (name: string) => page.getByRole("dialog", { name });
const shown = (name: string, timeout = 15000) => expect.poll(() => dialog(name).count(), { timeout }).toBe(1);
const button = (name: string | RegExp) => page.getByRole("button", { name, exact: typeof name === "string" });

async function pad(digits: string, enter: string) {
  for (const d of digits) await button(d).first().click();
  await button(enter).click();
}
async function signIn(code: string, pin: string) {
  await pad(code, "Next");
  await pad(pin, "Sign in");
}
/**
 * A scanner's burst: every key and Enter inside one task, as a wedge scanner sends them. Keys
 * typed through the browser's input pipeline drift apart on a loaded machine.
 */
async function scan(code: string) {
  await page.evaluate(sendBurst, code);
}
const rows = () => page.locator(".ledger-row").count();
const bigFigure = () => textNow(page.locator(".big-figure"));

describe("a day at the lane", () => {
  test("a first start boots in order to the sign-in screen; the demo cashier signs in and opens the till", async () => {
    await page.goto(`${host.base}/?token=${host.token}`);
    await shown("Sign in", 30000);
    await expect.poll(() => uiLines().at(-1)).toBe("BOOT_OK sign-in screen shown");
    const lines = uiLines();
    expect(lines[0]).toMatch(/^boot: Varnetica POS 0\.8\.3, data /);
    expect(lines.slice(1)).toEqual([
      "boot: config loaded (mode demo, store OSU, till L01, E-VAT on, card on, MoMo on)",
      "boot: database seeded / checked",
      expect.stringMatching(/^boot: catalogue loaded \(\d+ products\)$/),
      "BOOT_OK sign-in screen shown",
    ]);
    await page.screenshot({ path: `${shots}sign-in-1366.png` });

    await pad("101", "Next");
    await expect.poll(() => page.getByText("Employee 101: enter your PIN").count()).toBe(1);
    await pad("7639", "Sign in");
    const open = button(/^Open shift with /);
    await expect.poll(() => textNow(open), { timeout: 15000 }).toBe("Open shift with GH₵320.00");
    await button("One less GH₵50").click();
    await expect.poll(() => textNow(open)).toBe("Open shift with GH₵270.00");
    await page.screenshot({ path: `${shots}open-shift-1366.png` });
    await open.click();
    await expect.poll(() => page.getByText("Ready for the next customer").count(), { timeout: 15000 }).toBe(1);
    await page.screenshot({ path: `${shots}pos-1366.png` });
    await page.setViewportSize({ width: 1920, height: 1080 });
    await page.screenshot({ path: `${shots}pos-1920.png` });
    await page.setViewportSize({ width: 1366, height: 768 });
  });

  test("with a TCP printer and quick mobile-money time-outs configured, the page boots again to the open till", async () => {
    const cfg = await host.call<Record<string, any>>("/api/hal/lane_config");
    cfg.hardware.printer = { type: "tcp", host: "127.0.0.1", port: printer.port, columns: 42 };
    cfg.payments.momoTimeoutSeconds = 4;
    host.writeConfig(cfg);
    await page.reload();
    await shown("Sign in", 30000);
    await signIn("101", "7639");
    await expect.poll(() => page.getByText("Ready for the next customer").count(), { timeout: 15000 }).toBe(1);
    await expect.poll(() => page.getByLabel("Printer: OK").count(), { timeout: 10000 }).toBe(1);
  });

  test("two scans, a weighed item from the simulated scale, quick cash: the drawer opens, then the receipt prints", async () => {
    const display = await page.context().newPage();
    await display.goto(`${host.base}/cfd.html?token=${host.token}`);
    await scan(demoEan13(0));
    await expect.poll(rows).toBe(1);
    // The customer display follows the sale.
    await expect.poll(() => textNow(display.locator(".cfd-line-name").first()), { timeout: 10000 }).toBe("Jasmine Rice 5kg");
    await display.close();
    await scan(demoEan13(1));
    await expect.poll(rows).toBe(2);
    await page.keyboard.type("4664", { delay: 70 });
    await page.keyboard.press("Enter");
    await shown("Weigh item");
    await button("Demo tools").click();
    await page.getByLabel("Weight in grams").fill("1250");
    await expect.poll(rows, { timeout: 10000 }).toBe(3);
    await expect.poll(() => textNow(page.locator(".ledger-row").nth(2))).toContain("1.250 kg");
    await button("Close").click();

    printer.received.length = 0;
    await page.keyboard.press("F9");
    await shown("Take payment");
    await page.screenshot({ path: `${shots}take-payment-1366.png` });
    await page.keyboard.press("Enter");
    await shown("Sale complete");
    await expect.poll(() => textNow(dialog("Sale complete"))).toMatch(/Receipt L01-\d{8}-000001/);
    await page.screenshot({ path: `${shots}sale-complete-1366.png` });
    await printer.waitFor(200);
    expect(printer.received.slice(0, 3)).toEqual(DRAWER_KICK);
    await expect.poll(() => Buffer.from(printer.received).toString("latin1")).toContain("Tomatoes");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByText("Ready for the next customer").count()).toBe(1);
  });

  test("a card payment approved in part leaves the balance due, which cash settles", async () => {
    await button("Demo tools").click();
    await button("Partial").click();
    await button("Close").click();
    await scan(demoEan13(0));
    await expect.poll(rows).toBe(1);
    await scan(demoEan13(0));
    await expect.poll(rows).toBe(2);
    await page.keyboard.press("F9");
    await shown("Take payment");
    await dialog("Take payment").getByRole("button", { name: "Card insert · tap · swipe" }).click();
    await expect.poll(() => textNow(page.locator(".toast")), { timeout: 15000 }).toBe("Only GH₵50.00 approved. Collect GH₵140.00 another way.");
    await expect.poll(bigFigure).toBe("Balance dueGH₵140.00");
    await expect.poll(() => textNow(page.locator(".tender-chip"))).toBe("Card GH₵50.00 · partial");
    await page.screenshot({ path: `${shots}card-partial-1366.png` });
    await dialog("Take payment").getByRole("button", { name: "Exact GH₵140.00" }).click();
    await shown("Sale complete");
    await page.keyboard.press("Enter");
    await button("Demo tools").click();
    await button("Approve").click();
    await button("Close").click();
  });

  test("an age-restricted item is sold on a date of birth typed from the ID", async () => {
    await scan(demoEan13(13));
    await shown("Age check");
    const age = dialog("Age check");
    await expect.poll(() => textNow(age.locator(".notice-amber"))).toBe(`Born on or before ${new Date().getUTCDate()} ${new Date().toLocaleString("en-GB", { month: "long", timeZone: "UTC" })} ${new Date().getUTCFullYear() - 18}`);
    const dob = age.getByPlaceholder("DD/MM/YYYY");
    await dob.fill("1/2/1990");
    await dob.press("Enter");
    await expect.poll(() => textNow(age.getByRole("alert"))).toBe("Enter the date as DD/MM/YYYY");
    await page.screenshot({ path: `${shots}age-check-1366.png` });
    await dob.fill(`01/01/${new Date().getUTCFullYear() - 10}`);
    await expect.poll(() => age.getByRole("alert").count()).toBe(0);
    await age.getByRole("button", { name: "Check ID" }).click();
    await expect.poll(() => textNow(age.getByRole("alert"))).toBe("Customer is under age. Remove the item.");
    await dob.fill("05.03.1990");
    await age.getByRole("button", { name: "Check ID" }).click();
    await expect.poll(() => dialog("Age check").count()).toBe(0);
    await expect.poll(rows).toBe(1);
    await page.keyboard.press("F9");
    await shown("Take payment");
    await page.keyboard.press("Enter");
    await shown("Sale complete");
    await page.keyboard.press("Enter");
  });

  test("mobile money with no answer: park the sale, the banner, and a supervisor confirms it with a reference", async () => {
    await button("Demo tools").click();
    await button("No response").click();
    await button("Close").click();
    await scan(demoEan13(1));
    await expect.poll(rows).toBe(1);
    await page.keyboard.press("F9");
    await shown("Take payment");
    await dialog("Take payment").getByRole("button", { name: /^Mobile Money/ }).click();
    await shown("Mobile Money");
    await page.getByLabel("Customer's mobile money number").fill("0241234567");
    await button("Send request").click();
    await shown("Payment result unknown", 30000);
    await page.screenshot({ path: `${shots}unknown-payment-1366.png` });
    await button(/^Park sale · serve next customer/).click();
    await expect.poll(() => page.getByText("Ready for the next customer").count(), { timeout: 15000 }).toBe(1);
    const banner = page.locator(".banner");
    await expect.poll(() => banner.count(), { timeout: 15000 }).toBe(1);
    await banner.getByRole("button", { name: "Open" }).click();
    const screen = page.getByRole("region", { name: "Pending payments" });
    await screen.locator("tbody tr").first().click();
    await page.getByLabel("Provider reference (from the statement / merchant app)").fill("mp123456");
    await page.getByLabel("Supervisor code:PIN or badge").fill("900:9175");
    await page.screenshot({ path: `${shots}pending-1366.png` });
    await button(/^Money received/).click();
    await expect.poll(() => textNow(screen.getByRole("status")), { timeout: 15000 }).toMatch(/^Paid\. Receipt L01-\d{8}-00000\d printed\.$/);
    await button("Close").click();
    await button("Demo tools").click();
    await button("Approves").click();
    await button("Close").click();
  });

  test("a blind count GH₵6.00 short needs a supervisor, who signs off Z report No. 00001", async () => {
    await page.keyboard.press("F10");
    await shown("Shift menu");
    await button(/^Close shift/).click();
    // The drawer holds the float and the cash taken; count GH₵6.00 less than expected by
    // reading the expected amount off an X report first.
    await button("Back").click();
    await button(/^X report/).click();
    const expected = await page.locator(".report-row", { hasText: "Expected in drawer" }).locator("span").nth(1).textContent();
    const minor = Math.round(Number(expected!.replace(/[^0-9.]/g, "")) * 100) - 600;
    await button("Back").click();
    await button(/^Close shift/).click();
    // A count past what a drawer holds is not taken: the counter says what it takes, and nothing is submitted.
    await page.getByLabel("GH₵1 count", { exact: true }).fill("6031000137117");
    await expect.poll(() => textNow(dialog("Shift menu").getByRole("alert"))).toBe("Enter the pieces of each note or coin as a whole number up to 9,999.");
    expect(await page.getByLabel("GH₵1 count", { exact: true }).inputValue()).toBe("6031000137117");
    expect(await button(/^Submit count/).isDisabled()).toBe(true);
    await page.screenshot({ path: `${shots}close-count-refused-1366.png` });
    await page.getByLabel("GH₵1 count", { exact: true }).fill(String(Math.floor(minor / 100)));
    await page.getByLabel("1p count", { exact: true }).fill(String(minor % 100));
    await button(/^Submit count/).click();
    await shown("Shift menu");
    await expect.poll(() => textNow(page.getByRole("alert").first())).toBe("The drawer is short by GH₵6.00. Recount, or a supervisor signs it off.");
    await page.getByLabel("Supervisor code:PIN or badge").fill("900:9175");
    await button("Approve and close").click();
    await expect.poll(() => textNow(page.locator(".report h3"))).toMatch(/^Z report No\. 00001 · /);
    await page.screenshot({ path: `${shots}z-report-1366.png` });
    await button("Done").click();
    await expect.poll(() => dialog("Open shift").count(), { timeout: 15000 }).toBe(1);
  });

  test("five wrong PINs in a row lock the account and say until when", async () => {
    await page.reload();
    await shown("Sign in", 30000);
    await pad("101", "Next");
    for (const left of [4, 3, 2, 1]) {
      await pad("0000", "Sign in");
      await expect.poll(() => textNow(page.getByRole("alert"))).toBe(`Wrong PIN. ${left} attempt(s) left before the account locks.`);
    }
    await pad("0000", "Sign in");
    await expect.poll(() => textNow(page.getByRole("alert"))).toMatch(/^Account locked until \d\d:\d\d\. Ask a supervisor\.$/);
  });
});
