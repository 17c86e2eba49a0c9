// An editor of the back office and a change made elsewhere to what it shows, in Chromium against
// the real host: an import changing the product open in the editor, two pages editing one
// product and the store details, and categories made since the products panel opened. A save
// never writes over what its editor never showed.
import { readFileSync } from "node:fs";
import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { IMPORT_CHANGED_SHOWN, IMPORT_CHANGED_TYPED } from "../src/backoffice/ProductsPanel";
import { storeProfileReasonTexts } from "../src/backoffice/StoreDetailsPanel";
import { backOfficeReasonTexts } from "../src/backoffice/backOfficeTexts";
import { CHANGED_SINCE_OPENED } from "../src/backoffice/backOfficeTypes";
import { holdRequests } from "./support/heldRequests";
import { backOffice, openedProduct as opened } from "./support/backOfficePages";
import { hostAndChromium } from "./support/hostAndChromium";
import { lanePage } from "./support/lanePage";
import { ORVI, SEFI, selling, signedIn } from "./support/lanePages";
import { showPageOnFailure } from "./support/showPageOnFailure";
import { textNow } from "./support/textNow";

const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
const PRODUCT_REFUSED = backOfficeReasonTexts[CHANGED_SINCE_OPENED]!;
const STORE_REFUSED = storeProfileReasonTexts[CHANGED_SINCE_OPENED]!;

const served = hostAndChromium();
let page: Page;
showPageOnFailure(
  () => page,
  () => readFileSync(served.host.logFile, "utf8").split("\n").filter((l) => l.includes("] ui: ")),
);

const query = <T,>(sql: string, params: unknown[] = []) => served.host.call<T[]>("/api/db/query", { sql, params });
/** What the lane sells a product at and prints for it, as stored now. */
async function stored(sku: string) {
  const [row] = await query<{ receipt_name: string; cost_price: number | null; price: number }>(
    `SELECT p.receipt_name, p.cost_price, (SELECT unit_price FROM price r WHERE r.product_id = p.id AND r.effective_to IS NULL AND r.store_id IS NULL
      AND r.price_list = 'regular' AND r.deleted = 0) AS price FROM product p WHERE p.sku = ?`,
    [sku],
  );
  return row;
}

/** The import of a CSV of one product, applied from the products panel's card. */
async function importedOne(on: Page, csv: string[], summary: string) {
  await on.getByRole("button", { name: "Import from Excel", exact: true }).click();
  const card = on.getByRole("region", { name: "Import from Excel" });
  await card.locator('input[type="file"]').setInputFiles({ name: "prices.csv", mimeType: "text/csv", buffer: Buffer.from(csv.join("\n")) });
  const apply = card.getByRole("button", { name: "Import 1 product" });
  await expect.poll(() => apply.count(), { timeout: 30000 }).toBe(1);
  await apply.click();
  await expect.poll(() => textNow(card.getByRole("status")), { timeout: 15000 }).toBe(summary);
  await card.getByRole("button", { name: "Close" }).click();
}

/** The import of a CSV that changes Bananas' price and receipt name. */
const imported = (price: string, receiptName: string) =>
  importedOne(
    page,
    ["SKU,Product name,Sold by,Selling price,Receipt name", `BANANA,Bananas,kg,${price},${receiptName}`],
    "Imported: 0 new, 1 updated. The till uses the new prices now.",
  );
/** The import of a new product in a new category. */
const importedNew = (on: Page, row: string) =>
  importedOne(on, ["SKU,Product name,Category,Sold by,Selling price", row], "Imported: 1 new, 0 updated. The till uses the new prices now.");

describe("an import changing the product open in the editor", () => {
  test("nothing typed: the editor shows the import's price and receipt name, and Save keeps them", async () => {
    page = (await signedIn(served.browser, served.host, SEFI)).page;
    await selling(page);
    await backOffice(page);
    const { editor, price } = await opened(page, "Bananas");
    expect(await price.inputValue()).toBe("12.00");
    await imported("14.50", "Bananas Imported");
    await expect.poll(() => textNow(editor.getByRole("status"))).toBe(IMPORT_CHANGED_SHOWN);
    expect(await price.inputValue()).toBe("14.50");
    expect(await editor.getByLabel("Receipt name (24)").inputValue()).toBe("Bananas Imported");
    await page.screenshot({ path: `${shots}backoffice-import-shown-in-editor-1366.png` });
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => textNow(editor.getByRole("status"))).toBe("Saved. The till uses the new details immediately.");
    expect(await stored("BANANA")).toEqual({ receipt_name: "Bananas Imported", cost_price: null, price: 1450 });
  });

  test("something typed: it is kept and told, Save is refused with what to do, the import's price stands and the next sale charges it", async () => {
    const { editor, price, row } = await opened(page, "Bananas");
    await editor.getByLabel("Cost price (GH₵)").fill("9.00");
    await imported("16.00", "Bananas Fresh");
    await expect.poll(() => textNow(editor.getByRole("alert"))).toBe(IMPORT_CHANGED_TYPED);
    expect([await price.inputValue(), await editor.getByLabel("Cost price (GH₵)").inputValue()]).toEqual(["14.50", "9.00"]);
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => textNow(editor.getByRole("alert"))).toBe(PRODUCT_REFUSED);
    // What was typed stays until the product is opened again.
    expect([await price.inputValue(), await editor.getByLabel("Cost price (GH₵)").inputValue()]).toEqual(["14.50", "9.00"]);
    await page.screenshot({ path: `${shots}backoffice-save-refused-changed-1366.png` });
    expect(await stored("BANANA")).toEqual({ receipt_name: "Bananas Fresh", cost_price: null, price: 1600 });

    // Opened again, it shows the import's change, and the edit made again is saved over it.
    await row.click();
    await expect.poll(() => price.inputValue()).toBe("16.00");
    await editor.getByLabel("Cost price (GH₵)").fill("9.00");
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => textNow(editor.getByRole("status"))).toBe("Saved. The till uses the new details immediately.");
    expect(await stored("BANANA")).toEqual({ receipt_name: "Bananas Fresh", cost_price: 900, price: 1600 });

    await page.getByRole("button", { name: "Sign out & close", exact: true }).click();
    const lane = lanePage(page);
    await lane.ready();
    await page.keyboard.type("4011", { delay: 70 });
    await page.keyboard.press("Enter");
    await lane.shown("Weigh item");
    await page.getByRole("button", { name: "Demo tools", exact: true }).click();
    await page.getByLabel("Weight in grams").fill("1000");
    await expect.poll(() => lane.rows(), { timeout: 10000 }).toBe(1);
    await page.getByRole("button", { name: "Close", exact: true }).click();
    await expect.poll(() => textNow(page.locator(".ledger-row").first())).toContain("16.00");
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    await page.keyboard.press("Enter");
    await lane.shown("Sale complete");
    expect(await textNow(lane.dialog("Sale complete"))).toContain("16.00");
    await page.keyboard.press("Enter");
    await lane.ready();
  });
});

describe("two pages editing one record", () => {
  test("the page that saves second is refused, keeps what it typed, and shows the first page's change once opened again: a product and the store details", async () => {
    const other = (await signedIn(served.browser, served.host, ORVI)).page;
    try {
      await backOffice(page);
      await backOffice(other);
      const ours = await opened(page, "Cola 500ml");
      const theirs = await opened(other, "Cola 500ml");
      // Typed before the other page saves: an editor nothing was typed in shows the other
      // page's change as soon as it hears of it, and its save then goes through.
      await ours.price.fill("10.00");
      await theirs.price.fill("9.50");
      await theirs.editor.getByRole("button", { name: "Save" }).click();
      await expect.poll(() => textNow(theirs.editor.getByRole("status"))).toBe("Saved. The till uses the new details immediately.");
      await ours.editor.getByRole("button", { name: "Save" }).click();
      await expect.poll(() => textNow(ours.editor.getByRole("alert"))).toBe(PRODUCT_REFUSED);
      expect(await ours.price.inputValue()).toBe("10.00");
      expect((await stored("COLA"))!.price).toBe(950);
      await ours.row.click();
      await expect.poll(() => ours.price.inputValue()).toBe("9.50");

      const section = (on: Page, name: string) =>
        on.getByRole("navigation", { name: "Back office sections" }).getByRole("button", { name, exact: true }).click();
      await section(page, "Store details & logo");
      await section(other, "Store details & logo");
      const footer = (on: Page) => on.getByLabel("Message at the bottom of receipts");
      await expect.poll(() => footer(page).count()).toBe(1);
      await expect.poll(() => footer(other).count()).toBe(1);
      await page.getByLabel("Store name").fill("Osu Typed Here");
      await footer(other).fill("Changed on the other page");
      await other.getByRole("button", { name: "Save", exact: true }).click();
      await expect.poll(() => textNow(other.getByRole("status"))).toBe("Saved. New receipts and documents use these details.");
      await page.getByRole("button", { name: "Save", exact: true }).click();
      await expect.poll(() => textNow(page.getByRole("alert"))).toBe(STORE_REFUSED);
      expect(await page.getByLabel("Store name").inputValue()).toBe("Osu Typed Here");
      await page.screenshot({ path: `${shots}backoffice-store-save-refused-changed-1366.png` });
      expect(await query("SELECT receipt_footer FROM store")).toEqual([{ receipt_footer: "Changed on the other page" }]);
      // Left and opened again, the section shows the other page's change.
      await section(page, "Categories");
      await section(page, "Store details & logo");
      await expect.poll(() => footer(page).inputValue()).toBe("Changed on the other page");
    } finally {
      await other.close();
    }
  });
});

describe("categories made since the products panel opened", () => {
  test("an import's is offered at once; another page's, not yet read, shows as its product's own and Save keeps it", async () => {
    const other = (await signedIn(served.browser, served.host, ORVI)).page;
    const categoryOf = async (sku: string) =>
      (await query<{ name: string }>("SELECT d.name FROM product p JOIN department d ON d.id = p.department_id WHERE p.sku = ?", [sku]))[0]?.name;
    try {
      await page.getByRole("navigation", { name: "Back office sections" }).getByRole("button", { name: "Products & prices", exact: true }).click();
      const cola = await opened(page, "Cola 500ml");
      const category = cola.editor.getByLabel(/^Category/);
      const shownCategory = () => category.locator("option:checked").textContent();
      const offered = () => category.locator("option").allTextContents();
      await importedNew(page, "FISHFING,Fish Fingers,Frozen Foods,each,25.00");
      expect(await shownCategory()).toBe("Drinks");
      await opened(page, "Fish Fingers");
      await expect.poll(shownCategory).toBe("Frozen Foods");
      await page.screenshot({ path: `${shots}backoffice-imported-category-shown-1366.png` });
      await page.getByRole("button", { name: "New product", exact: true }).click();
      await expect.poll(offered).toContain("Frozen Foods");

      // Made on another page, with a product in it, while this page is slow to read the
      // categories: the product shows in its own category, and is saved there.
      await backOffice(other);
      await importedNew(other, "VANILLA,Vanilla Tub,Ice Cream,each,30.00");
      const lists = await holdRequests(page, "/api/db/query", "age_min, version FROM department");
      const vanilla = await opened(page, "Vanilla Tub");
      await lists.reached;
      expect(await shownCategory()).toBe("Ice Cream");
      await page.screenshot({ path: `${shots}backoffice-category-not-yet-listed-1366.png` });
      await vanilla.price.fill("31.00");
      await vanilla.editor.getByRole("button", { name: "Save" }).click();
      await expect.poll(() => textNow(vanilla.editor.getByRole("status"))).toBe("Saved. The till uses the new details immediately.");
      expect(await categoryOf("VANILLA")).toBe("Ice Cream");
      await lists.release();
      await page.getByRole("button", { name: "New product", exact: true }).click();
      await expect.poll(offered).toContain("Ice Cream");
    } finally {
      await other.close();
    }
  });
});
