// What a scan costs the lane with a store-sized catalogue loaded through the real host: from the
// scanned text to the published screen state, against a bare Map lookup of the same codes; the
// publish of a long cart; and the catalogue snapshot load against fetching its rows alone.
import { runInNewContext } from "node:vm";
import { setFlagsFromString } from "node:v8";
import { afterAll, beforeAll, test } from "vitest";
import { startHost, type RunningHost } from "../e2e/host";
import { installEventSource } from "../e2e/support/eventSource";
import { composeLane, type Lane } from "../e2e/support/lane";
import { laneController } from "../e2e/support/laneController";
import { gtinCheckDigit, isValidGtin, padGtin14 } from "../src/core/barcode/gtin";
import { CODES_SQL } from "../src/core/catalog/catalogQueries";
import { loadCatalogSnapshot } from "../src/core/catalog/loadCatalogSnapshot";
import { insertStatement } from "../src/core/db/statements";
import type { Statement } from "../src/core/db/databaseClient";
import type { LaneController } from "../src/lane/laneController";
import { fetchRows } from "./catalogueInPage";

const PRODUCTS = Number(process.env.PRODUCTS ?? 100_000);
const SCANS = Number(process.env.SCANS ?? 10_000);
const WEIGHED = 1000;
const PLU_ITEMS = 1000;
const UPC_E_ITEMS = 1000;
const SALE_LINES = 40;

setFlagsFromString("--expose-gc");
const gc = runInNewContext("gc") as () => void;

const withCheck = (body: string) => body + String(gtinCheckDigit(body));
const ean13 = (i: number) => withCheck("604" + String(i).padStart(9, "0"));
const weighedPlu = (i: number) => String(10000 + i);
const itemPlu = (i: number) => String(60000 + i);

/** A UPC-E of the zero number system ending in 5 to 9, with its UPC-A, or null when it also reads as an EAN-8. */
function upcE(j: number): { short: string; long: string } | null {
  const digits = String(10000 + j).slice(-5);
  const last = String(5 + (j % 5));
  const long = withCheck(`0${digits}0000${last}`);
  const short = `0${digits}${last}${long.at(-1)}`;
  return isValidGtin(short) ? null : { short, long };
}

function productStatements(i: number): Statement[] {
  const weighed = i < WEIGHED;
  const id = `b${i}`;
  const rows: Statement[] = [
    insertStatement("product", {
      id,
      sku: `B${i}`,
      name: `Bench product ${i}`,
      receipt_name: `Bench ${i}`,
      department_id: "grocery",
      tax_class_id: "tc-std",
      sell_unit: weighed ? "kg" : "each",
      is_weighed: weighed,
      version: 1,
    }),
    insertStatement("price", { id: `bp${i}`, product_id: id, store_id: null, price_list: "regular", unit_price: 100 + (i % 5000), effective_from: 0, version: 1 }),
  ];
  const code = (c: string, kind: string) => insertStatement("product_code", { code: c, product_id: id, kind, pack_qty_milli: 1000, version: 1 });
  if (weighed) rows.push(code(weighedPlu(i), "plu"));
  else rows.push(code(padGtin14(ean13(i)), "ean13"));
  const plu = i - WEIGHED;
  if (plu >= 0 && plu < PLU_ITEMS) rows.push(code(itemPlu(plu), "plu"));
  const upc = i - WEIGHED - PLU_ITEMS;
  const pair = upc >= 0 && upc < UPC_E_ITEMS ? upcE(upc) : null;
  if (pair) rows.push(code(padGtin14(pair.long), "upc_a"));
  return rows;
}

/** The texts a scanner or cashier gives, a quarter of each kind, and the product each should sell. */
function mixedScans(): Array<{ text: string; key: string }> {
  const scans: Array<{ text: string; key: string }> = [];
  for (let n = 0; scans.length < SCANS; n++) {
    switch (n % 4) {
      case 0: {
        const i = WEIGHED + PLU_ITEMS + UPC_E_ITEMS + ((n * 7919) % (PRODUCTS - WEIGHED - PLU_ITEMS - UPC_E_ITEMS));
        scans.push({ text: ean13(i), key: padGtin14(ean13(i)) });
        break;
      }
      case 1: {
        const pair = upcE((n * 31) % UPC_E_ITEMS);
        if (pair) scans.push({ text: pair.short, key: padGtin14(pair.long) });
        break;
      }
      case 2: {
        const plu = itemPlu((n * 13) % PLU_ITEMS);
        scans.push({ text: `3*${plu}`, key: plu });
        break;
      }
      default: {
        const plu = weighedPlu((n * 17) % WEIGHED);
        scans.push({ text: withCheck(`21${plu}01250`), key: plu });
      }
    }
  }
  return scans;
}

const sorted = (xs: number[]) => [...xs].sort((a, b) => a - b);
const at = (xs: number[], q: number) => xs[Math.min(xs.length - 1, Math.floor(q * xs.length))]!;
const us = (ms: number) => (ms * 1000).toFixed(1);

let host: RunningHost;
let lane: Lane;
let till: string;

beforeAll(async () => {
  installEventSource();
  host = await startHost();
  lane = await composeLane(host);
  till = await lane.openTill();
  const started = performance.now();
  for (let from = 0; from < PRODUCTS; from += 500) {
    const batch: Statement[] = [];
    for (let i = from; i < Math.min(PRODUCTS, from + 500); i++) batch.push(...productStatements(i));
    await lane.db.batch(batch);
  }
  console.log(`generated ${PRODUCTS} products in ${((performance.now() - started) / 1000).toFixed(1)} s`);
  await lane.catalog.reload();
}, 1_800_000);
afterAll(async () => {
  await host.stop();
});

test("catalogue snapshot load against fetching the same rows", async () => {
  const fetchOnly = () => fetchRows(lane.db, lane.cfg.storeId);
  const loads: number[] = [];
  const fetches: number[] = [];
  for (let run = 0; run < 5; run++) {
    let t = performance.now();
    await loadCatalogSnapshot(lane.db, lane.cfg.storeId);
    loads.push(performance.now() - t);
    t = performance.now();
    await fetchOnly();
    fetches.push(performance.now() - t);
  }
  const load = at(sorted(loads), 0.5);
  const fetch = at(sorted(fetches), 0.5);
  console.log(`catalogue snapshot load (${PRODUCTS} products): median ${load.toFixed(0)} ms over 5 runs`);
  console.log(`baseline same six queries, rows dropped: median ${fetch.toFixed(0)} ms; ratio ${(load / fetch).toFixed(2)}`);

  gc();
  const before = process.memoryUsage().heapUsed;
  const kept = await loadCatalogSnapshot(lane.db, lane.cfg.storeId);
  gc();
  const after = process.memoryUsage().heapUsed;
  console.log(`catalogue snapshot size: ${((after - before) / kept.productCount).toFixed(0)} bytes per product (heap after a collection)`);
});

function timeScans(ctl: LaneController, scans: Array<{ text: string }>): number[] {
  const times: number[] = [];
  scans.forEach((scan, n) => {
    if (n % SALE_LINES === 0) ctl.newSale();
    const t = performance.now();
    void ctl.scan(scan.text);
    times.push(performance.now() - t);
  });
  return times;
}

test("scan to published state, mixed codes, against a bare Map lookup", async () => {
  // No checkpoint here: its writes go to the host after the publish and are not part of it.
  const { ctl } = await laneController(lane, { tillSessionId: till, deps: { checkpoint: undefined, audit: undefined } });
  const scans = mixedScans();
  timeScans(ctl, scans.slice(0, 1000));
  const lanes = sorted(timeScans(ctl, scans));
  const refused = ctl.store.get().toast;
  if (refused?.tone === "error") throw new Error(`a scan was refused: ${refused.text}`);

  const map = new Map<string, string>();
  for (const [key, value] of (await lane.db.all<{ code: string; product_id: string }>(CODES_SQL)).map((r) => [r.code, r.product_id] as const)) {
    map.set(key, value);
  }
  const bare: number[] = [];
  let found = 0;
  for (const scan of scans) {
    const t = performance.now();
    if (map.get(scan.key) !== undefined) found++;
    bare.push(performance.now() - t);
  }
  if (found !== scans.length) throw new Error(`the Map found ${found} of ${scans.length} codes`);
  const b = sorted(bare);
  console.log(`scan to published state (${scans.length} scans, ${SALE_LINES}-line sales): median ${us(at(lanes, 0.5))} µs, p99 ${us(at(lanes, 0.99))} µs`);
  console.log(`baseline Map.get of the same codes: median ${us(at(b, 0.5))} µs, p99 ${us(at(b, 0.99))} µs`);
});

test("publish of a 200-line cart against a 400-line one", async () => {
  const { ctl } = await laneController(lane, { tillSessionId: till, deps: { checkpoint: undefined, audit: undefined } });
  const scans = mixedScans().filter((s) => !s.text.startsWith("21"));
  const publishAt = (lines: number) => {
    ctl.newSale();
    for (const scan of scans.slice(0, lines)) void ctl.scan(scan.text);
    const times: number[] = [];
    for (let run = 0; run < 200; run++) {
      const t = performance.now();
      ctl.emit();
      times.push(performance.now() - t);
    }
    return at(sorted(times), 0.5);
  };
  publishAt(200);
  const two = publishAt(200);
  const four = publishAt(400);
  console.log(`publish, 200 lines: median ${us(two)} µs; 400 lines: median ${us(four)} µs; ratio ${(four / two).toFixed(2)}`);
});
