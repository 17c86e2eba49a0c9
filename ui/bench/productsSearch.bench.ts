// Products panel search over a 100,000-product catalogue, one barcode each: keystroke to updated
// list in Chromium, on the lane the product boots. Baseline, measured in the same run: the panel's
// own query for the same texts sent straight to the development server, without the page.
import { chromium } from "playwright-core";
import { test } from "vitest";
import { queryProducts } from "../src/backoffice/productQuery";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { startHost } from "../e2e/host";
import { openBackOffice, openLane } from "./backOfficePage";
import { quantile } from "./stats";

const PRODUCTS = 100_000;
const KEYSTROKES = 100;

/** Four digits typed then taken back one by one: every keystroke changes what the list holds. */
function searchTexts(): string[] {
  const texts: string[] = [];
  for (let cycle = 0; texts.length < KEYSTROKES; cycle++) {
    const digits = String(1234 + cycle * 1111).slice(-4);
    for (let i = 1; i <= 4; i++) texts.push(digits.slice(0, i));
    for (let i = 3; i >= 0; i--) texts.push(digits.slice(0, i));
  }
  return texts.slice(0, KEYSTROKES);
}

test("products panel search", async () => {
  const host = await startHost();
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu", "--no-first-run"] });
  try {
    const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
    await openLane(page, host);

    const db = new DevHttpDatabaseClient(host.token, host.base);
    const dept = (await db.get<{ id: string }>("SELECT id FROM department WHERE id <> 'store' ORDER BY id LIMIT 1"))!.id;
    const count = `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${PRODUCTS - 1})`;
    await db.batch([
      {
        sql: `${count} INSERT INTO product (id, sku, name, receipt_name, department_id, tax_class_id, sell_unit, version)
          SELECT 'bench-' || i, 'BENCH' || i, 'Bench item ' || printf('%05d', i), 'Bench ' || i, ?, 'tc-std', 'each', 1 FROM n`,
        params: [dept],
      },
      {
        sql: `${count} INSERT INTO price (id, product_id, unit_price, effective_from, version) SELECT 'bench-pr-' || i, 'bench-' || i, 100 + i % 5000, 0, 1 FROM n`,
        params: [],
      },
      {
        sql: `${count} INSERT INTO product_code (code, product_id, kind, version) SELECT printf('06%012d', i), 'bench-' || i, 'ean13', 1 FROM n`,
        params: [],
      },
    ]);
    await openBackOffice(page);

    const texts = searchTexts();
    const panel: number[] = [];
    for (const text of texts) {
      panel.push(
        await page.evaluate(async (value) => {
          const input = document.querySelector<HTMLInputElement>('input[aria-label="Search products"]')!;
          const body = document.querySelector('table[aria-label="Products"] tbody')!;
          const before = body.textContent;
          const changed = new Promise<void>((done) => {
            const watch = new MutationObserver(() => {
              if (body.textContent !== before) {
                watch.disconnect();
                done();
              }
            });
            watch.observe(body, { childList: true, subtree: true, characterData: true });
          });
          const start = performance.now();
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
          input.dispatchEvent(new Event("input", { bubbles: true }));
          await changed;
          return performance.now() - start;
        }, text),
      );
    }

    const query: number[] = [];
    for (const text of texts) {
      const start = performance.now();
      await queryProducts(db, "store-osu", Date.now(), { search: text, includeInactive: false });
      query.push(performance.now() - start);
    }
    const p50 = quantile(panel, 0.5);
    const b50 = quantile(query, 0.5);
    console.log(`products panel search over ${PRODUCTS} products, ${texts.length} keystrokes: median ${p50.toFixed(1)} ms, p99 ${quantile(panel, 0.99).toFixed(1)} ms (keystroke to updated list in Chromium)`);
    console.log(`baseline the panel's query alone through the development server: median ${b50.toFixed(1)} ms, p99 ${quantile(query, 0.99).toFixed(1)} ms; ratio ${(p50 / b50).toFixed(2)}`);
  } finally {
    await browser.close();
    await host.stop();
  }
});
