// The product import on a lane of a large catalogue, through the import panel in Chromium: the
// preview of a 10-row file (five of the lane's own products, five new) and the apply of a
// 10,000-row file, at 140,000 and 350,000 products. Baseline, measured in the same run: the same
// files on the demo lane.
import { chromium, type Browser } from "playwright-core";
import { afterAll, test } from "vitest";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { startHost, type RunningHost } from "../e2e/host";
import { openBackOffice, openLane } from "./backOfficePage";
import { applyMs, ean13, importCard, importWorkbook, previewMs } from "./importWorkbook";
import { median } from "./stats";

const SIZES = (process.env.PRODUCTS ?? "140000,350000").split(",").map(Number);
const APPLY_ROWS = Number(process.env.ROWS ?? 10_000);
const PREVIEW_ROWS = 10;
const PREVIEWS = 5;
// The start on a grown catalogue reads all its products before the sign-in shows: at 350,000 on a
// busy machine that took longer than 30 s.
const LARGE_START_MS = 15 * 60_000;
const hosts: RunningHost[] = [];
afterAll(async () => {
  for (const h of hosts) await h.stop();
});

/** `count` products with a price and a code each, written by the engine itself. */
async function addProducts(host: RunningHost, count: number): Promise<void> {
  const db = new DevHttpDatabaseClient(host.token, host.base);
  const dept = (await db.get<{ id: string }>("SELECT id FROM department WHERE id <> 'store' ORDER BY id LIMIT 1"))!.id;
  const step = 50_000;
  for (let from = 0; from < count; from += step) {
    const numbers = `WITH RECURSIVE n(i) AS (SELECT ${from} UNION ALL SELECT i + 1 FROM n WHERE i < ${Math.min(count, from + step) - 1})`;
    await db.batch([
      {
        sql: `${numbers} INSERT INTO product (id, sku, name, receipt_name, department_id, tax_class_id, sell_unit, version)
          SELECT 'bench-' || i, 'BENCH' || i, 'Bench item ' || printf('%06d', i), 'Bench ' || i, ?, 'tc-std', 'each', 1 FROM n`,
        params: [dept],
      },
      { sql: `${numbers} INSERT INTO price (id, product_id, unit_price, effective_from, version) SELECT 'bench-pr-' || i, 'bench-' || i, 100 + i % 5000, 0, 1 FROM n`, params: [] },
      { sql: `${numbers} INSERT INTO product_code (code, product_id, kind, version) SELECT printf('06%012d', i), 'bench-' || i, 'ean13', 1 FROM n`, params: [] },
    ]);
  }
}

/** The preview's median time and the apply's rows per second on a lane of `extra` products besides the demo catalogue. */
async function measure(browser: Browser, extra: number): Promise<{ previewMs: number; applyPerSecond: number }> {
  const host = await startHost();
  hosts.push(host);
  const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  // Every step on the way to the import card waits as long as the start may.
  page.setDefaultTimeout(LARGE_START_MS);
  try {
    await openLane(page, host);
    if (extra > 0) {
      await addProducts(host, extra);
      // The lane starts again on its grown catalogue, as it would in the store.
      await openLane(page, host, LARGE_START_MS);
    }
    await openBackOffice(page);
    const card = await importCard(page);
    const own = extra > 0 ? Array.from({ length: 5 }, (_, k) => `BENCH${Math.floor(((k + 1) * extra) / 6)}`) : ["TOMATO", "ONION", "BANANA", "YAM", "CHICKEN"];
    // A code of its own for each, as the generated ones carry no check digit.
    const tenRows = await importWorkbook(PREVIEW_ROWS, own.map((sku, k) => [sku, `Renamed ${k}`, ean13(900_000 + k), `Category ${k}`, "Standard", "each", 7 + k]));
    const previews: number[] = [];
    for (let i = 0; i < PREVIEWS; i++) previews.push(await previewMs(card, tenRows, PREVIEW_ROWS));
    const bytes = await importWorkbook(APPLY_ROWS);
    await previewMs(card, bytes, APPLY_ROWS);
    const ms = await applyMs(card, APPLY_ROWS, `Imported: ${APPLY_ROWS} new, 0 updated.`);
    return { previewMs: median(previews), applyPerSecond: Math.round((APPLY_ROWS * 1000) / ms) };
  } finally {
    await page.close();
    await host.stop();
    hosts.splice(hosts.indexOf(host), 1);
  }
}

test("import on a large catalogue", async () => {
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu", "--no-first-run"] });
  try {
    const demo = await measure(browser, 0);
    console.log(`baseline demo lane: preview of ${PREVIEW_ROWS} rows ${demo.previewMs.toFixed(0)} ms (median of ${PREVIEWS}); apply of ${APPLY_ROWS} rows ${demo.applyPerSecond} rows/s (panel in Chromium)`);
    for (const size of SIZES) {
      const large = await measure(browser, size);
      console.log(
        `${size} products: preview of ${PREVIEW_ROWS} rows ${large.previewMs.toFixed(0)} ms, ${(large.previewMs / demo.previewMs).toFixed(2)}x the demo lane's; ` +
          `apply of ${APPLY_ROWS} rows ${large.applyPerSecond} rows/s, ${(demo.applyPerSecond / large.applyPerSecond).toFixed(2)}x the demo lane's time`,
      );
    }
  } finally {
    await browser.close();
  }
}, 3 * 3600_000);
