// The benchmarks' import files and their way through the import panel in Chromium.
import ExcelJS from "exceljs";
import type { Locator, Page } from "playwright-core";
import { gtinCheckDigit } from "../src/core/barcode/gtin";

/** The EAN-13 of the workbook's row `i`, outside every generated catalogue's codes. */
export const ean13 = (i: number) => {
  const body = "629" + String(i).padStart(9, "0");
  return body + String(gtinCheckDigit(body));
};

export const HEADER = ["SKU *", "Product name *", "Barcode(s)", "Category *", "Tax *", "Sold by *", "Selling price (GH₵) *", "Cost price (GH₵)", "Stock on hand"];

/** A template-shaped workbook of new products `SKU-0` … and, first, `existing` rows of the lane's own. */
export async function importWorkbook(rows: number, existing: unknown[][] = []): Promise<Uint8Array> {
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet("Products");
  ws.addRow(HEADER);
  for (const row of existing) ws.addRow(row);
  for (let i = 0; i < rows - existing.length; i++) {
    ws.addRow([`SKU-${i}`, `Product number ${i}`, ean13(i), `Category ${i % 40}`, i % 3 === 0 ? "Zero rated" : "Standard", "each", 1 + (i % 500) / 4, 0.5 + (i % 300) / 4, i % 50]);
  }
  return new Uint8Array(await wb.xlsx.writeBuffer());
}

export async function timed<T>(f: () => Promise<T>): Promise<[T, number]> {
  const start = performance.now();
  const value = await f();
  return [value, performance.now() - start];
}

/** The import card of the back office shown on `page`. */
export async function importCard(page: Page): Promise<Locator> {
  await page.getByRole("button", { name: "Import from Excel", exact: true }).click();
  return page.getByRole("region", { name: "Import from Excel" });
}

/** Chooses the file on the card and waits for its preview's import button; the time in ms. */
export async function previewMs(card: Locator, bytes: Uint8Array, products: number): Promise<number> {
  const [, ms] = await timed(async () => {
    await card.locator('input[type="file"]').setInputFiles({ name: "bench.xlsx", mimeType: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", buffer: Buffer.from(bytes) });
    await card.getByRole("button", { name: `Import ${products} products` }).waitFor({ timeout: 120000 });
  });
  return ms;
}

/** Presses the card's import button and waits for its result line, which must say `expected`; the time in ms. */
export async function applyMs(card: Locator, products: number, expected: string): Promise<number> {
  const [, ms] = await timed(async () => {
    await card.getByRole("button", { name: `Import ${products} products` }).click();
    await card.getByRole("status").getByText(/^Imported: /).waitFor({ timeout: 600000 });
  });
  const line = await card.getByRole("status").textContent();
  if (!line?.startsWith(expected)) throw new Error(`unexpected result: ${line}`);
  return ms;
}
