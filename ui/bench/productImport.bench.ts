// Product import of a 10,000-row workbook through the real host: reading the .xlsx, the dry run
// and the apply, in rows per second. Baseline, measured in the same run: the same products
// inserted by one raw db_batch on a fresh lane.
import ExcelJS from "exceljs";
import { afterAll, test } from "vitest";
import { backOfficeLane, admin } from "../e2e/backOfficeFixture";
import type { RunningHost } from "../e2e/host";
import { readSpreadsheetRows } from "../src/backoffice/spreadsheet/readSpreadsheetRows";
import { gtinCheckDigit, padGtin14 } from "../src/core/barcode/gtin";
import type { Statement } from "../src/core/db/databaseClient";
import { insertStatement } from "../src/core/db/statements";

const ROWS = Number(process.env.ROWS ?? 10_000);
const hosts: RunningHost[] = [];
afterAll(async () => {
  for (const h of hosts) await h.stop();
});

const ean13 = (i: number) => {
  const body = "629" + String(i).padStart(9, "0");
  return body + String(gtinCheckDigit(body));
};

async function workbook(): Promise<Uint8Array> {
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet("Products");
  ws.addRow(["SKU *", "Product name *", "Barcode(s)", "Category *", "Tax *", "Sold by *", "Selling price (GH₵) *", "Cost price (GH₵)", "Stock on hand"]);
  for (let i = 0; i < ROWS; i++) {
    ws.addRow([`SKU-${i}`, `Product number ${i}`, ean13(i), `Category ${i % 40}`, i % 3 === 0 ? "Zero rated" : "Standard", "each", 1 + (i % 500) / 4, 0.5 + (i % 300) / 4, i % 50]);
  }
  return new Uint8Array(await wb.xlsx.writeBuffer());
}

async function timed<T>(f: () => Promise<T>): Promise<[T, number]> {
  const start = performance.now();
  const value = await f();
  return [value, performance.now() - start];
}

const perSecond = (n: number, ms: number) => Math.round((n * 1000) / ms);

test(`import of ${ROWS} product rows`, async () => {
  const bytes = await workbook();
  const [rows, readMs] = await timed(() => readSpreadsheetRows("bench.xlsx", bytes));

  const lane = await backOfficeLane();
  hosts.push(lane.host);
  const [preview, dryMs] = await timed(() => lane.service.importProducts(admin, rows, { dryRun: true }));
  const [applied, applyMs] = await timed(() => lane.service.importProducts(admin, rows, { dryRun: false }));
  if (preview.counts.create !== ROWS || applied.counts.create !== ROWS) throw new Error(`unexpected counts ${JSON.stringify(applied.counts)}`);

  const raw = await backOfficeLane();
  hosts.push(raw.host);
  const statements: Statement[] = [
    insertStatement("department", { id: "store", parent_id: null, code: "STORE", name: "All departments", version: 1 }),
    ...Array.from({ length: 40 }, (_, c) => insertStatement("department", { id: `dep-${c}`, parent_id: "store", code: `CATEGORY_${c}`, name: `Category ${c}`, version: 1 })),
  ];
  for (let i = 0; i < ROWS; i++) {
    const id = `p-${i}`;
    statements.push(
      insertStatement("product", { id, sku: `SKU-${i}`, name: `Product number ${i}`, receipt_name: `Product number ${i}`, department_id: `dep-${i % 40}`, tax_class_id: "tc-std", sell_unit: "each", version: 1 }),
      insertStatement("price", { id: `pr-${i}`, product_id: id, price_list: "regular", unit_price: 100 + i, effective_from: 0, version: 1 }),
      insertStatement("product_code", { code: padGtin14(ean13(i)), product_id: id, kind: "ean13", version: 1 }),
    );
  }
  const [, rawMs] = await timed(() => raw.db.batch(statements));

  const base = perSecond(ROWS, rawMs);
  console.log(`read ${ROWS}-row .xlsx (${(bytes.length / 1e6).toFixed(1)} MB): ${perSecond(ROWS, readMs)} rows/s (${readMs.toFixed(0)} ms)`);
  console.log(`import dry run: ${perSecond(ROWS, dryMs)} rows/s (${dryMs.toFixed(0)} ms)`);
  console.log(`import apply: ${perSecond(ROWS, applyMs)} rows/s (${applyMs.toFixed(0)} ms)`);
  console.log(`baseline one raw db_batch of the same products: ${base} rows/s (${rawMs.toFixed(0)} ms)`);
  console.log(`ratios to the baseline: read ${(perSecond(ROWS, readMs) / base).toFixed(2)}, dry run ${(perSecond(ROWS, dryMs) / base).toFixed(3)}, apply ${(perSecond(ROWS, applyMs) / base).toFixed(4)}`);
});
