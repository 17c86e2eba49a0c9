// What one page of the lane saves, every other page of it uses at once: two pages of one Chromium,
// as two tabs of the till's browser, over the real host. Sefi sells on one; the administrator
// works in the back office on the other. A price saved there is Sefi's next scan's price, the
// store's phone is on her next receipt, an editor open on her page shows what the other saved,
// and till settings saved there start her page again once her sale, or her refund, is done. The tests tell one
// story, each going on from where the one before it left both pages.
import { readFileSync } from "node:fs";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, expect, test } from "vitest";
import { storeProfileReasonTexts } from "../src/backoffice/StoreDetailsPanel";
import { CHANGED_SINCE_OPENED } from "../src/backoffice/backOfficeTypes";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { backOffice, openedProduct as opened } from "./support/backOfficePages";
import { hostAndChromium } from "./support/hostAndChromium";
import { lanePage } from "./support/lanePage";
import { ELSEWHERE, paidExact, scan, SEFI, selling, signedIn } from "./support/lanePages";
import { showPageOnFailure } from "./support/showPageOnFailure";
import { textNow } from "./support/textNow";

const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
const BEMI = { code: "999", pin: "7294" };
/** Bar Soap 200g, GH₵4.50. */
const SOAP = demoEan13(19);
/** Jasmine Rice 5kg, GH₵95.00. */
const RICE = demoEan13(0);
const PHONE = "+233 30 555 0101";
const PRODUCT_SAVED = "Saved. The till uses the new details immediately.";
const STORE_SAVED = "Saved. New receipts and documents use these details.";

const served = hostAndChromium();
let context: BrowserContext | undefined;
let sefi: Awaited<ReturnType<typeof signedIn>>;
let admin: Awaited<ReturnType<typeof signedIn>>;
let shown: Page | undefined;
const logLines = () => readFileSync(served.host.logFile, "utf8").split("\n");
showPageOnFailure(
  () => shown,
  () => logLines().filter((l) => l.includes("] ui: ")),
);
afterAll(async () => {
  await context?.close();
});

const query = <T,>(sql: string, params: unknown[] = []) => served.host.call<T[]>("/api/db/query", { sql, params });
/** How many times a page has read `what` again after a save on another page. */
const heard = (what: string) => logLines().filter((l) => l.includes(`ui: ${what} changed on another page: read again`)).length;
/** Waits until a page has read `what` again after `save`, made on another page. */
async function heardAfter(what: string, save: () => Promise<unknown>) {
  const before = heard(what);
  await save();
  await expect.poll(() => heard(what)).toBeGreaterThan(before);
}

/** The sale on screen paid exact in cash; answers the "Sale complete" dialog's text. */
async function paid(on: Page) {
  await paidExact(on);
  return textNow(lanePage(on).dialog("Sale complete"));
}

test("a price saved on the back-office page is the selling page's next scan's price; the line already rung keeps its own", async () => {
  context = await served.browser.newContext({ viewport: { width: 1366, height: 768 } });
  sefi = await signedIn(context, served.host, SEFI);
  shown = sefi.page;
  await selling(sefi.page);
  await scan(sefi.page, SOAP, 1);
  admin = await signedIn(context, served.host, BEMI);
  await expect.poll(() => admin.page.getByText(ELSEWHERE).count()).toBeGreaterThan(0);

  await backOffice(admin.page, "Products & prices");
  const soap = await opened(admin.page, "Bar Soap 200g");
  await soap.price.fill("5.25");
  await heardAfter("the catalogue", async () => {
    await soap.editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => textNow(soap.said)).toBe(PRODUCT_SAVED);
  });

  await scan(sefi.page, SOAP, 2);
  const rows = sefi.page.locator(".ledger-row");
  expect([await textNow(rows.nth(0)), await textNow(rows.nth(1))]).toEqual([expect.stringContaining("4.50"), expect.stringContaining("5.25")]);
  await sefi.page.screenshot({ path: `${shots}price-saved-on-another-page-1366.png` });
  expect(await paid(sefi.page)).toContain("9.75");
  await sefi.page.keyboard.press("Enter");
  await sefi.lane.ready();
  await scan(sefi.page, SOAP, 1);
  expect(await textNow(rows.nth(0))).toContain("5.25");
});

test("the store's phone saved on the back-office page is on the selling page's next receipt, printed and A4", async () => {
  await backOffice(admin.page, "Store details & logo");
  const phone = admin.page.getByLabel("Phone", { exact: true });
  await expect.poll(() => phone.count()).toBe(1);
  await phone.fill(PHONE);
  await heardAfter("the store's details", async () => {
    await admin.page.getByRole("button", { name: "Save", exact: true }).click();
    await expect.poll(() => textNow(admin.page.getByRole("status"))).toBe(STORE_SAVED);
  });

  await paid(sefi.page);
  await sefi.lane.dialog("Sale complete").getByRole("button", { name: /^A4 copy/ }).click();
  const copies = () => sefi.page.evaluate(() => [...document.querySelectorAll("iframe")].map((f) => f.srcdoc).join("\n"));
  await expect.poll(copies).toContain(`Tel ${PHONE}`);
  await sefi.page.getByRole("button", { name: "Demo tools", exact: true }).click();
  const tools = sefi.page.locator(".tools");
  await tools.getByRole("button", { name: "Show", exact: true }).click();
  await expect.poll(() => textNow(tools.locator("pre"))).toContain(PHONE);
  await tools.getByRole("button", { name: "Close", exact: true }).click();
  await sefi.lane.dialog("Sale complete").getByRole("button", { name: /^Next customer/ }).click();
  await sefi.lane.ready();
});

test("an editor open on the selling page drops “Saved.” and shows what the other page saved; what was typed stays, and its save is refused", async () => {
  // Sefi's page in the back office too: the product saved there says "Saved.".
  await backOffice(sefi.page, "Products & prices");
  const ours = await opened(sefi.page, "Bar Soap 200g");
  await ours.editor.getByLabel("Cost price (GH₵)").fill("3.00");
  await ours.editor.getByRole("button", { name: "Save" }).click();
  await expect.poll(() => textNow(ours.said)).toBe(PRODUCT_SAVED);
  // A count typed in its stock card, not yet recorded.
  const counted = ours.editor.getByLabel(/^Counted on shelf/);
  await counted.fill("37");

  await backOffice(admin.page, "Products & prices");
  const theirs = await opened(admin.page, "Bar Soap 200g");
  await theirs.price.fill("5.50");
  await heardAfter("the catalogue", () => theirs.editor.getByRole("button", { name: "Save" }).click());
  await expect.poll(() => ours.price.inputValue()).toBe("5.50");
  expect(await ours.said.count()).toBe(0);
  expect(await ours.editor.getByLabel("Cost price (GH₵)").inputValue()).toBe("3.00");
  expect(await counted.inputValue()).toBe("37");
  await sefi.page.screenshot({ path: `${shots}editor-shows-another-pages-save-1366.png` });

  // The store details: the admin's "Saved." phone goes once Sefi's page saves a footer; then the
  // admin types a name, Sefi's page saves again, and the typing stays, its save refused.
  await backOffice(admin.page, "Store details & logo");
  await backOffice(sefi.page, "Store details & logo");
  const footer = (on: Page) => on.getByLabel("Message at the bottom of receipts");
  await expect.poll(() => footer(sefi.page).count()).toBe(1);
  await footer(sefi.page).fill("Thank you, come again");
  await heardAfter("the store's details", () => sefi.page.getByRole("button", { name: "Save", exact: true }).click());
  await expect.poll(() => footer(admin.page).inputValue()).toBe("Thank you, come again");
  expect(await admin.page.getByLabel("Phone", { exact: true }).inputValue()).toBe(PHONE);

  await admin.page.getByLabel("Store name").fill("Typed Here");
  await footer(sefi.page).fill("Come again soon");
  await heardAfter("the store's details", () => sefi.page.getByRole("button", { name: "Save", exact: true }).click());
  expect(await admin.page.getByLabel("Store name").inputValue()).toBe("Typed Here");
  expect(await footer(admin.page).inputValue()).toBe("Thank you, come again");
  await admin.page.getByRole("button", { name: "Save", exact: true }).click();
  await expect.poll(() => textNow(admin.page.getByRole("alert"))).toBe(storeProfileReasonTexts[CHANGED_SINCE_OPENED]);
  expect(await query("SELECT receipt_footer, phone FROM store")).toEqual([{ receipt_footer: "Come again soon", phone: PHONE }]);
});

test.each([
  ["Categories", "Categories", "Name", "Bakery", "Bakery & Pastry"],
  ["Staff", "Staff", "First name", "Naru", "Naru Owusu"],
])("%s: the row saved on the selling page, renamed on the other: its editor drops “Saved.” and shows the new name", async (section, table, label, name, renamed) => {
  const row = (on: Page, text: string) => on.getByRole("table", { name: table }).getByRole("row", { name: text });
  const field = (on: Page) => on.getByLabel(label, { exact: true });
  await backOffice(sefi.page, section);
  await row(sefi.page, name).click();
  await sefi.page.getByRole("button", { name: "Save", exact: true }).click();
  const said = sefi.lane.dialog("Back office").getByRole("status");
  await expect.poll(() => textNow(said)).toBe("Saved.");

  await backOffice(admin.page, section);
  await row(admin.page, name).click();
  await field(admin.page).fill(renamed);
  await admin.page.getByRole("button", { name: "Save", exact: true }).click();
  await expect.poll(() => field(sefi.page).inputValue()).toBe(renamed);
  expect(await said.count()).toBe(0);
  expect(await row(sefi.page, renamed).count()).toBe(1);
});

test("a New product form open on the selling page offers the category an import on the other page just made", async () => {
  await backOffice(sefi.page, "Products & prices");
  await sefi.page.getByRole("button", { name: "New product", exact: true }).click();
  const offered = () => sefi.page.getByRole("region", { name: "Product editor" }).getByLabel(/^Category/).locator("option").allTextContents();
  expect(await offered()).not.toContain("Frozen Foods");

  await backOffice(admin.page, "Products & prices");
  await admin.page.getByRole("button", { name: "Import from Excel", exact: true }).click();
  const card = admin.page.getByRole("region", { name: "Import from Excel" });
  const csv = ["SKU,Product name,Category,Sold by,Selling price", "FISHFING,Fish Fingers,Frozen Foods,each,25.00"].join("\n");
  await card.locator('input[type="file"]').setInputFiles({ name: "new.csv", mimeType: "text/csv", buffer: Buffer.from(csv) });
  await card.getByRole("button", { name: "Import 1 product" }).click();
  await expect.poll(() => textNow(card.getByRole("status")), { timeout: 15000 }).toBe("Imported: 1 new, 0 updated. The till uses the new prices now.");
  await expect.poll(offered).toContain("Frozen Foods");
  await sefi.page.screenshot({ path: `${shots}new-product-offers-imported-category-1366.png` });
  await sefi.lane.button("Sign out & close").click();
  await sefi.lane.ready();
});

test("till settings saved on the back-office page: the selling page finishes the sale on screen under the old ones, then starts again with the new", async () => {
  const cardOff = () => logLines().filter((l) => /ui: boot: config loaded .*card off/.test(l)).length;
  expect(cardOff()).toBe(0);
  await scan(sefi.page, RICE, 1);

  await backOffice(admin.page, "Till settings");
  await admin.page.getByLabel(/^Card terminal \(connected\)/).click();
  await admin.page.getByRole("button", { name: /^Save and restart till/ }).click();
  await admin.lane.shown("Sign in", 30000);
  await expect
    .poll(logLines)
    .toContainEqual(expect.stringContaining("ui: the till settings changed on another page: this page starts again with them once what is on its screen is done"));
  expect(await sefi.lane.rows()).toBe(1);

  expect(await paid(sefi.page)).toContain("95.00");
  await sefi.page.keyboard.press("Enter");
  await sefi.lane.shown("Sign in", 30000);
  await expect.poll(cardOff).toBe(2);
  expect(await query("SELECT COUNT(*) AS n FROM sale WHERE status = 'completed' AND total = 9500")).toEqual([{ n: 1 }]);
});

test("till settings saved on the back-office page while the selling page has Refund open: it starts again once Refund is closed", async () => {
  const waiting = () => logLines().filter((l) => l.includes("ui: the till settings changed on another page: this page starts again with them once what is on its screen is done")).length;
  await sefi.page.close();
  await admin.page.close();
  sefi = await signedIn(context!, served.host, SEFI);
  shown = sefi.page;
  await selling(sefi.page);
  await sefi.page.keyboard.press("F10");
  await sefi.lane.shown("Shift menu");
  await sefi.lane.button(/^Refund/).click();
  const refund = sefi.page.getByRole("region", { name: "Refund" });
  await expect.poll(() => refund.count()).toBe(1);

  admin = await signedIn(context!, served.host, BEMI);
  await expect.poll(() => admin.page.getByText(ELSEWHERE).count()).toBeGreaterThan(0);
  await backOffice(admin.page, "Till settings");
  await admin.page.getByLabel(/^Card terminal/).click();
  const before = waiting();
  await admin.page.getByRole("button", { name: /^Save and restart till/ }).click();
  await admin.lane.shown("Sign in", 30000);
  await expect.poll(waiting).toBe(before + 1);
  expect(await refund.count()).toBe(1);

  await refund.getByRole("button", { name: "Close", exact: true }).click();
  await sefi.lane.shown("Sign in", 30000);
});
