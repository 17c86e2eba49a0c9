// The catalogue benchmark's page side, bundled into the lane's window (over the host's bridge)
// and into Chromium (over the development server): snapshot loads to watch the host's memory, and
// the page's own timings of the same reads.
import { pageToken } from "../src/host/devHttp";
import { hostBridge, hostIpc } from "../src/host/hostBridge";
import { logLine } from "../src/host/logLine";
import { CODES_READ, DEPARTMENTS_SQL, PRICES_READ, PRODUCTS_READ, PRODUCTS_SQL, PROMOTIONS_SQL, VARIABLE_RULES_SQL } from "../src/core/catalog/catalogQueries";
import { loadCatalogSnapshot } from "../src/core/catalog/loadCatalogSnapshot";
import { readInPages } from "../src/core/catalog/readInPages";
import type { DatabaseClient } from "../src/core/db/databaseClient";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { IpcDatabaseClient } from "../src/core/db/ipcDatabaseClient";
import { STORE_ID } from "./catalogueGenerator";
import { median } from "./stats";

/** The raw fetch a snapshot load makes: the six reads in turn (three in pages), their rows left as they come. */
export async function fetchRows(db: DatabaseClient, storeId = STORE_ID): Promise<void> {
  await db.all(DEPARTMENTS_SQL);
  await readInPages(db, PRODUCTS_READ);
  await readInPages(db, PRICES_READ, [storeId]);
  await readInPages(db, CODES_READ);
  await db.all(VARIABLE_RULES_SQL);
  await db.all(PROMOTIONS_SQL);
}

function client(token: string): DatabaseClient {
  const ipc = hostIpc();
  return ipc ? new IpcDatabaseClient(hostBridge(ipc)) : new DevHttpDatabaseClient(token);
}

async function timeMs(f: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await f();
  return performance.now() - start;
}

export interface PageTimings {
  products: number;
  raw: number;
  load: number;
}

/** Medians in ms: the product rows read and parsed, the six reads, the snapshot load. */
export async function timings(runs: number, token = pageToken()): Promise<PageTimings> {
  const db = client(token);
  const products: number[] = [];
  const raw: number[] = [];
  const load: number[] = [];
  for (let i = 0; i < runs; i++) {
    products.push(await timeMs(() => db.all(PRODUCTS_SQL)));
    raw.push(await timeMs(() => fetchRows(db)));
    load.push(await timeMs(() => loadCatalogSnapshot(db, STORE_ID)));
  }
  return { products: median(products), raw: median(raw), load: median(load) };
}

const pause = () => new Promise((r) => setTimeout(r, 3000));

/** In the window: `loads` snapshot loads, told in the log after the first and the last (each followed by a pause to read the host's memory), then the timings. */
export async function inWindow(loads: number, runs: number): Promise<void> {
  try {
    const db = client("");
    for (let i = 1; i <= loads; i++) {
      await loadCatalogSnapshot(db, STORE_ID);
      if (i === 1 || i === loads) {
        logLine("INFO", `bench: catalogue load ${i} done`);
        await pause();
      }
    }
    logLine("INFO", `bench: timings ${JSON.stringify(await timings(runs))}`);
  } catch (e) {
    logLine("ERROR", `bench: ${String(e)}`);
  }
}
