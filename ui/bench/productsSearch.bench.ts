// Products panel search over a 100,000-product catalogue, one barcode each: keystroke to the list
// painted with its answer in Chromium, on the lane the product boots. Baseline, measured in the
// same run on the same page: the same keystrokes on the demo lane, before the catalogue is added.
// Beside them, the panel's own query for the same texts sent straight to the development server.
import { chromium, type Page } from "playwright-core";
import { test } from "vitest";
import { queryProducts } from "../src/backoffice/productQuery";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { startHost } from "../e2e/host";
import { openBackOffice, openLane } from "./backOfficePage";
import { quantile } from "./stats";

const PRODUCTS = 100_000;
const KEYSTROKES = 100;
/** A keystroke whose list has not been answered by then has lost its request. */
const KEYSTROKE_LIMIT_MS = 120_000;

/** Four digits typed then taken back one by one: no text repeats the one before it. */
function searchTexts(): string[] {
  const texts: string[] = [];
  for (let cycle = 0; texts.length < KEYSTROKES; cycle++) {
    const digits = String(1234 + cycle * 1111).slice(-4);
    for (let i = 1; i <= 4; i++) texts.push(digits.slice(0, i));
    for (let i = 3; i >= 0; i--) texts.push(digits.slice(0, i));
  }
  return texts.slice(0, KEYSTROKES);
}

/**
 * The panel's list query as the page sends it, to the development server: the page tells when
 * the answer's body has been read. Installed once per page.
 */
function watchListAnswers(): void {
  const w = window as unknown as { benchListAnswered?: () => void };
  const send = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const response = await send(input, init);
    const listRead = typeof init?.body === "string" && init.body.includes("AS picked");
    if (!listRead) return response;
    const json = response.json.bind(response);
    response.json = async () => {
      const body: unknown = await json();
      w.benchListAnswered?.();
      return body;
    };
    return response;
  };
}

/**
 * Each text typed into the search in turn; per keystroke, the time from the input to the first
 * frame after the list took its answer. A keystroke that leaves the list as it was changes nothing
 * in the document, so the end is not a change seen but the answer's arrival, the list's render
 * after it and the frame that paints it.
 */
async function keystrokes(page: Page, texts: string[]): Promise<number[]> {
  const times: number[] = [];
  for (const text of texts) {
    times.push(
      await page.evaluate(
        async ([value, limit]) => {
          const w = window as unknown as { benchListAnswered?: () => void };
          const input = document.querySelector<HTMLInputElement>('input[aria-label="Search products"]')!;
          const answered = new Promise<void>((done, fail) => {
            const late = setTimeout(() => fail(new Error(`no list answered "${value}" within ${limit} ms`)), limit);
            w.benchListAnswered = () => {
              clearTimeout(late);
              w.benchListAnswered = undefined;
              done();
            };
          });
          const start = performance.now();
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
          input.dispatchEvent(new Event("input", { bubbles: true }));
          await answered;
          // The answer reaches the list through promise steps, which run before any task, and the
          // list's render is queued as a task of its own: one queued after it runs after it.
          await new Promise((next) => setTimeout(next, 0));
          await new Promise<void>((done) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => done();
            channel.port2.postMessage(null);
          });
          await new Promise((painted) => requestAnimationFrame(painted));
          return performance.now() - start;
        },
        [text, KEYSTROKE_LIMIT_MS] as const,
      ),
    );
  }
  return times;
}

const figures = (xs: number[]) => `median ${quantile(xs, 0.5).toFixed(1)} ms, p99 ${quantile(xs, 0.99).toFixed(1)} ms`;

test("products panel search", async () => {
  const host = await startHost();
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu", "--no-first-run"] });
  try {
    const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
    await page.addInitScript(watchListAnswers);
    await openLane(page, host);
    await openBackOffice(page);
    const texts = searchTexts();
    const demo = await keystrokes(page, texts);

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
    const panel = await keystrokes(page, texts);

    const query: number[] = [];
    for (const text of texts) {
      const start = performance.now();
      await queryProducts(db, "store-osu", Date.now(), { search: text, includeInactive: false });
      query.push(performance.now() - start);
    }
    const p50 = quantile(panel, 0.5);
    const b50 = quantile(demo, 0.5);
    console.log(`baseline the demo lane: ${figures(demo)} (keystroke to the list painted in Chromium, ${texts.length} keystrokes)`);
    console.log(`products panel search over ${PRODUCTS} products, ${texts.length} keystrokes: ${figures(panel)}; ratio ${(p50 / b50).toFixed(2)} against the demo lane`);
    console.log(`of which the panel's query alone through the development server: ${figures(query)}`);
  } finally {
    await browser.close();
    await host.stop();
  }
});
