// Product import of a 10,000-row workbook through the real host, in rows per second: reading the
// .xlsx, the dry run and the apply through the back-office service, and the apply as the import
// panel runs it in Chromium (from pressing "Import" to its result line). Baseline, measured in
// the same run: the same products inserted by one raw db_batch on a fresh lane.
import { chromium, type Browser } from "playwright-core";
import { afterAll, test } from "vitest";
import { backOfficeLane, admin } from "../e2e/backOfficeFixture";
import { startHost, type RunningHost } from "../e2e/host";
import { APPLY_GROUP } from "../src/backoffice/importApply";
import { readSpreadsheetRows } from "../src/backoffice/spreadsheet/readSpreadsheetRows";
import { padGtin14 } from "../src/core/barcode/gtin";
import type { Statement } from "../src/core/db/databaseClient";
import { insertStatement } from "../src/core/db/statements";
import { openBackOffice, openLane } from "./backOfficePage";
import { applyMs, ean13, importCard, importWorkbook, previewMs, timed } from "./importWorkbook";

const ROWS = Number(process.env.ROWS ?? 10_000);
const ROUNDS = 3;
const hosts: RunningHost[] = [];
afterAll(async () => {
  for (const h of hosts) await h.stop();
});

const perSecond = (n: number, ms: number) => Math.round((n * 1000) / ms);

async function lane() {
  const l = await backOfficeLane();
  hosts.push(l.host);
  return l;
}

/** The same products as the workbook, in one raw db_batch on a fresh lane; its time in ms. */
async function rawBatch(): Promise<number> {
  const raw = await lane();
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
  return (await timed(() => raw.db.batch(statements)))[1];
}

/**
 * The import panel in Chromium: the file chosen, its preview awaited, then the import timed; with
 * the batches it sent, more than its groups when the database refused one (a group that overtook
 * the one before it on the way is refused by the chain guard and sent again).
 */
async function panelApply(browser: Browser, bytes: Uint8Array): Promise<{ ms: number; batches: number }> {
  const host = await startHost();
  hosts.push(host);
  const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  try {
    await openLane(page, host);
    await openBackOffice(page);
    const card = await importCard(page);
    await previewMs(card, bytes, ROWS);
    let batches = 0;
    page.on("request", (r) => void (r.url().endsWith("/api/db/batch") && batches++));
    const ms = await applyMs(card, ROWS, `Imported: ${ROWS} new, 0 updated.`);
    return { ms, batches };
  } finally {
    await page.close();
  }
}

test(`import of ${ROWS} product rows`, async () => {
  const bytes = await importWorkbook(ROWS);
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu", "--no-first-run"] });
  try {
    for (let round = 1; round <= ROUNDS; round++) {
      const [rows, readMs] = await timed(() => readSpreadsheetRows("bench.xlsx", bytes));
      const { service } = await lane();
      const [preview, dryMs] = await timed(() => service.importProducts(admin, rows, { dryRun: true }));
      const [applied, serviceApplyMs] = await timed(() => service.importProducts(admin, rows, { dryRun: false }));
      if (preview.counts.create !== ROWS || applied.counts.create !== ROWS) throw new Error(`unexpected counts ${JSON.stringify(applied.counts)}`);
      const panel = await panelApply(browser, bytes);
      const rawMs = await rawBatch();

      const base = perSecond(ROWS, rawMs);
      const ratio = (ms: number) => (ms / rawMs).toFixed(2);
      console.log(
        [
          `round ${round}: read ${ROWS}-row .xlsx (${(bytes.length / 1e6).toFixed(1)} MB) ${perSecond(ROWS, readMs)} rows/s (${readMs.toFixed(0)} ms)`,
          `import dry run (service) ${perSecond(ROWS, dryMs)} rows/s (${dryMs.toFixed(0)} ms)`,
          `import apply (service) ${perSecond(ROWS, serviceApplyMs)} rows/s (${serviceApplyMs.toFixed(0)} ms), ${ratio(serviceApplyMs)}x the baseline's time`,
          `import apply (panel in Chromium) ${perSecond(ROWS, panel.ms)} rows/s (${panel.ms.toFixed(0)} ms, ${panel.batches} batches, ${Math.ceil(ROWS / APPLY_GROUP) + 2} when none is refused), ${ratio(panel.ms)}x the baseline's time`,
          `baseline one raw db_batch of the same products ${base} rows/s (${rawMs.toFixed(0)} ms)`,
        ].join("; "),
      );
    }
  } finally {
    await browser.close();
  }
});
