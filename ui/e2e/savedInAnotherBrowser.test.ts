// A save is the lane's, whichever browser made it: two Chromiums, each with its own profile (as
// two browsers on the lane PC), over one development server. Sefi sells in one; the administrator
// works in the back office in the other, where nothing the first browser's pages say to each other
// reaches. Each of Sefi's acts right after "Saved." (a scan, a lookup, a receipt) goes by what was
// saved. Then two pages of one browser, where a scan right after "Saved." sells at the saved price
// every time; and a till settings save, after which each page's sign-in says why it started again.
// The tests tell one story, each going on from where the one before it left the pages.
import { readFileSync } from "node:fs";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { TILL_CHANGED_ELSEWHERE, TILL_SAVED_HERE } from "../src/boot/tillRestart";
import { gtinCheckDigit } from "../src/core/barcode/gtin";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { backOffice, openedProduct } from "./support/backOfficePages";
import { launchChromium } from "./support/browser";
import { hostAndChromium } from "./support/hostAndChromium";
import { lanePage } from "./support/lanePage";
import { ELSEWHERE, paidExact, scan, SEFI, selling, signedIn } from "./support/lanePages";
import { showPageOnFailure } from "./support/showPageOnFailure";
import { textNow } from "./support/textNow";

const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
const BEMI = { code: "999", pin: "7294" };
/** Bar Soap 200g, GH₵4.50. */
const SOAP = demoEan13(19);
const PRODUCT_SAVED = "Saved. The till uses the new details immediately.";
const STORE_SAVED = "Saved. New receipts and documents use these details.";
const PHONE = "+233 30 555 0177";
const NEW_CODE = (() => {
  const body = "600987654399";
  return body + String(gtinCheckDigit(body));
})();

const served = hostAndChromium();
let other: Browser | undefined;
let sefi: Awaited<ReturnType<typeof signedIn>>;
let admin: Awaited<ReturnType<typeof signedIn>>;
let shown: Page | undefined;
showPageOnFailure(
  () => shown,
  () =>
    readFileSync(served.host.logFile, "utf8")
      .split("\n")
      .filter((l) => l.includes("] ui: ")),
);
beforeAll(async () => {
  other = await launchChromium();
});
afterAll(async () => {
  await other?.close();
});

const rows = (on: Page) => on.locator(".ledger-row");
/** The amount on the sale's newest line. */
const lastLine = async (on: Page) => textNow(rows(on).last());

/** Saves `price` on the product editor open on the administrator's page; answers once it says "Saved.". */
async function savedPrice(price: string) {
  const soap = await openedProduct(admin.page, "Bar Soap 200g");
  await soap.price.fill(price);
  await soap.editor.getByRole("button", { name: "Save" }).click();
  await expect.poll(() => textNow(soap.said)).toBe(PRODUCT_SAVED);
}

test("a price saved in the other browser is the selling page's next scan's price and its lookup's, at once", async () => {
  sefi = await signedIn(served.browser, served.host, SEFI);
  shown = sefi.page;
  await selling(sefi.page);
  admin = await signedIn(other!, served.host, BEMI);
  await expect.poll(() => admin.page.getByText(ELSEWHERE).count()).toBeGreaterThan(0);
  await backOffice(admin.page, "Products & prices");

  await savedPrice("6.10");
  await scan(sefi.page, SOAP, 1);
  expect(await lastLine(sefi.page)).toContain("6.10");

  await savedPrice("6.35");
  await sefi.page.keyboard.press("F1");
  await sefi.lane.shown("Find an item");
  await sefi.page.getByLabel("Search items").fill("Bar Soap");
  const tiles = sefi.lane.dialog("Find an item").locator(".lookup-grid button");
  await expect.poll(() => tiles.allTextContents()).toEqual([expect.stringContaining("GH₵6.35")]);
  await tiles.first().click();
  await expect.poll(() => rows(sefi.page).count()).toBe(2);
  expect(await lastLine(sefi.page)).toContain("6.35");
  await sefi.page.screenshot({ path: `${shots}price-saved-in-another-browser-1366.png` });
});

test("a product imported in the other browser is found by the selling page's next scan", async () => {
  await admin.page.getByRole("button", { name: "Import from Excel", exact: true }).click();
  const card = admin.page.getByRole("region", { name: "Import from Excel" });
  const csv = ["SKU,Product name,Category,Sold by,Selling price,Barcode", `FUFU1,Fufu Flour 1kg,Grocery,each,18.40,${NEW_CODE}`].join("\n");
  await card.locator('input[type="file"]').setInputFiles({ name: "new.csv", mimeType: "text/csv", buffer: Buffer.from(csv) });
  await card.getByRole("button", { name: "Import 1 product" }).click();
  await expect.poll(() => textNow(card.getByRole("status")), { timeout: 15000 }).toBe("Imported: 1 new, 0 updated. The till uses the new prices now.");

  await scan(sefi.page, NEW_CODE, 3);
  expect(await lastLine(sefi.page)).toMatch(/Fufu Flour 1kg.*18\.40/);
});

test("the store's phone saved in the other browser is on the selling page's next receipt", async () => {
  await backOffice(admin.page, "Store details & logo");
  const phone = admin.page.getByLabel("Phone", { exact: true });
  await expect.poll(() => phone.count()).toBe(1);
  await phone.fill(PHONE);
  await admin.page.getByRole("button", { name: "Save", exact: true }).click();
  await expect.poll(() => textNow(admin.page.getByRole("status"))).toBe(STORE_SAVED);

  await paidExact(sefi.page);
  await sefi.page.getByRole("button", { name: "Demo tools", exact: true }).click();
  const tools = sefi.page.locator(".tools");
  await tools.getByRole("button", { name: "Show", exact: true }).click();
  expect(await textNow(tools.locator("pre"))).toContain(PHONE);
  await tools.getByRole("button", { name: "Close", exact: true }).click();
  await sefi.lane.dialog("Sale complete").getByRole("button", { name: /^Next customer/ }).click();
  await sefi.lane.ready();
});

test("two pages of one browser: a scan right after “Saved.” sells at the saved price, 20 times", async () => {
  await admin.page.close();
  admin = await signedIn(served.browser, served.host, BEMI);
  await expect.poll(() => admin.page.getByText(ELSEWHERE).count()).toBeGreaterThan(0);
  await backOffice(admin.page, "Products & prices");
  for (let round = 1; round <= 20; round++) {
    const price = (7 + round / 100).toFixed(2);
    await savedPrice(price);
    await scan(sefi.page, SOAP, round);
    expect({ round, line: await lastLine(sefi.page) }).toEqual({ round, line: expect.stringContaining(price) });
  }
  await paidExact(sefi.page);
  await sefi.page.keyboard.press("Enter");
  await sefi.lane.ready();
});

test("till settings saved in the other browser: the selling page starts again with them, and its sign-in says why; so does the page that saved", async () => {
  await admin.page.close();
  admin = await signedIn(other!, served.host, BEMI);
  await expect.poll(() => admin.page.getByText(ELSEWHERE).count()).toBeGreaterThan(0);
  await backOffice(admin.page, "Till settings");
  await admin.page.getByLabel(/^Card terminal \(connected\)/).click();
  await admin.page.getByRole("button", { name: /^Save and restart till/ }).click();

  const said = (on: Page) => lanePage(on).dialog("Sign in").getByRole("status");
  await sefi.lane.shown("Sign in", 30000);
  await expect.poll(() => textNow(said(sefi.page))).toBe(TILL_CHANGED_ELSEWHERE);
  await sefi.page.screenshot({ path: `${shots}sign-in-after-till-settings-elsewhere-1366.png` });
  await admin.lane.shown("Sign in", 30000);
  await expect.poll(() => textNow(said(admin.page))).toBe(TILL_SAVED_HERE);

  // Said once: the next sign-in's screen says nothing of it.
  await sefi.lane.pad(SEFI.code, "Next");
  await sefi.lane.pad(SEFI.pin, "Sign in");
  await selling(sefi.page);
  await sefi.page.reload();
  await sefi.lane.shown("Sign in", 30000);
  expect(await said(sefi.page).count()).toBe(0);
});
