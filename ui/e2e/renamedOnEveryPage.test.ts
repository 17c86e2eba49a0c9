// A rename in Staff reaches every page of the lane at once: Sefi, selling on one page while the
// administrator renames her on another, is named anew on her header, her lock screen and her next
// receipt; the administrator who renames themselves sees it in the back office's header, then on
// the selling header and the next receipt. Two pages of one Chromium over the real host.
import { readFileSync } from "node:fs";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { hostAndChromium } from "./support/hostAndChromium";
import { lanePage } from "./support/lanePage";
import { ELSEWHERE, paidExact, scan, SEFI, selling, signedIn } from "./support/lanePages";
import { showPageOnFailure } from "./support/showPageOnFailure";
import { textNow } from "./support/textNow";

const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
const BEMI = { code: "999", pin: "7294" };
/** GH₵95.00. */
const RICE = demoEan13(0);

const served = hostAndChromium();
let context: BrowserContext | undefined;
let shown: Page | undefined;
showPageOnFailure(
  () => shown,
  () => readFileSync(served.host.logFile, "utf8").split("\n").filter((l) => l.includes("] ui: ")),
);
afterAll(async () => {
  await context?.close();
});
/** Two pages of one browser, as two tabs of the till's browser are. */
const pages = async () => (context ??= await served.browser.newContext({ viewport: { width: 1366, height: 768 } }));

const header = (page: Page) => textNow(page.locator(".lane-id small"));

/** The page's signed-in administrator renames the employee of the Staff row `row` in the back office; answers who its header says is signed in. */
async function renamed(page: Page, row: RegExp, name: string) {
  const lane = lanePage(page);
  await page.keyboard.press("F10");
  await lane.dialog("Shift menu").getByRole("button", { name: /^Back office/ }).click();
  await lane.shown("Back office sign-in");
  await page.getByLabel("Employee code:PIN, or tap badge").fill(`${BEMI.code}:${BEMI.pin}`);
  await page.keyboard.press("Enter");
  await lane.shown("Back office");
  await page.getByRole("navigation", { name: "Back office sections" }).getByRole("button", { name: "Staff", exact: true }).click();
  await page.getByRole("table", { name: "Staff" }).getByRole("row", { name: row }).click();
  const editor = page.getByRole("region", { name: "Employee editor" });
  await editor.getByLabel("First name").fill(name);
  await editor.getByRole("button", { name: "Save" }).click();
  await expect.poll(() => textNow(editor.getByRole("status"))).toBe("Saved.");
  return lane.dialog("Back office").getByText(/^Signed in: /);
}

/** The sale on screen paid exact in cash; answers the line of its A4 copy that names the till and the cashier. */
async function receiptCashierLine(page: Page) {
  const lane = lanePage(page);
  await paidExact(page);
  await lane.dialog("Sale complete").getByRole("button", { name: /^A4 copy/ }).click();
  const copies = () => page.evaluate(() => [...document.querySelectorAll("iframe")].map((f) => f.srcdoc).join("\n"));
  await expect.poll(copies).toMatch(/ · Till /);
  return (await copies()).match(/ · Till [^<]*/)![0];
}

test("Sefi, selling on one page, renamed on another: her header, her lock screen and her next receipt say the new name at once", async () => {
  const sefi = await signedIn(await pages(), served.host, SEFI);
  shown = sefi.page;
  await selling(sefi.page);
  await scan(sefi.page, RICE, 1);
  expect(await header(sefi.page)).toBe("Cashier Sefi");

  const admin = await signedIn(await pages(), served.host, BEMI);
  await expect.poll(() => admin.page.getByText(ELSEWHERE).count()).toBeGreaterThan(0);
  await renamed(admin.page, /Sefi/, "Sefi Owusu");

  await expect.poll(() => header(sefi.page)).toBe("Cashier Sefi Owusu");
  await sefi.page.screenshot({ path: `${shots}renamed-on-another-page-1366.png` });
  await sefi.page.keyboard.press("F10");
  await sefi.lane.dialog("Shift menu").getByRole("button", { name: /^Lock screen/ }).click();
  await sefi.lane.shown("Screen locked");
  expect(await textNow(sefi.lane.dialog("Screen locked").locator("p").first())).toBe("Sefi Owusu's till. Enter your PIN to continue. The sale in progress is kept.");
  await sefi.page.screenshot({ path: `${shots}renamed-on-another-page-lock-1366.png` });
  await sefi.lane.pad(SEFI.pin, "Unlock", "Screen locked");
  await sefi.lane.gone("Screen locked");
  // The lock kept the shift menu it was taken from.
  await sefi.page.keyboard.press("Escape");
  await sefi.lane.gone("Shift menu");
  expect(await receiptCashierLine(sefi.page)).toMatch(/ · Sefi Owusu$/);
  await sefi.lane.dialog("Sale complete").getByRole("button", { name: /^Next customer/ }).click();
  await sefi.lane.ready();
  await admin.page.close();
});

test("the administrator renames themselves: the back office's header says it at once, then the selling header and the next receipt", async () => {
  const admin = await signedIn(await pages(), served.host, BEMI);
  shown = admin.page;
  await admin.lane.button("Take over the lane").click();
  await admin.lane.ready(30000);
  expect(await header(admin.page)).toBe("Cashier Bemi");

  const note = await renamed(admin.page, /Bemi/, "Bemi Asante");
  await expect.poll(() => textNow(note)).toBe("Signed in: Bemi Asante · every change is audited");
  await admin.page.screenshot({ path: `${shots}renamed-self-back-office-1366.png` });
  await admin.lane.button("Sign out & close").click();
  await admin.lane.ready();
  expect(await header(admin.page)).toBe("Cashier Bemi Asante");
  await admin.page.screenshot({ path: `${shots}renamed-self-header-1366.png` });
  await scan(admin.page, RICE, 1);
  expect(await receiptCashierLine(admin.page)).toMatch(/ · Bemi Asante$/);
});
