// A store's sale history for the benchmarks, made once and kept under bench/out/ (git ignores it):
// a generated catalogue of 100,000 products and 200,000 completed five-line cash sales, stamped
// by E-VAT, in 100 closed till sessions. One sale is completed by the lane itself; every other sale
// copies its rows (sale, lines, taxes, payment, stock movements, fiscal record, outbox rows) with
// new ids, receipt numbers, times and products, inside the engine, so every index and trigger sees
// rows of the real shape. A second lane with the same catalogue and no sales is the baseline.
import { cpSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { startHost, type RunningHost } from "../e2e/host";
import { installEventSource } from "../e2e/support/eventSource";
import { composeLane, scanOf } from "../e2e/support/lane";
import type { Statement } from "../src/core/db/databaseClient";
import { completeSale } from "../src/core/sale/completion/completeSale";
import { makeActor } from "../src/core/staff/permissions";
import { generateCatalogue } from "./catalogueGenerator";

export const SALES = Number(process.env.HISTORY_SALES ?? 200_000);
export const PRODUCTS = 100_000;
const LINES = 5;
const SESSIONS = 100;
const PER_DAY = 1000;
const CHUNK = 2000;
/** The first history day, 2025-07-15; 200 days of 1,000 sales end the day before the lanes' NOON. */
const DAY0 = Date.UTC(2025, 6, 15);
const OUT = resolve(__dirname, "../../bench/out");

export interface SaleHistory {
  /** Home folder of the lane with the history (its data folder and machine secret). */
  home: string;
  /** Home folder of the same lane before any sale. */
  empty: string;
  sales: number;
  /** How long making it took, in seconds, as measured when it was made. */
  madeInSeconds: number;
  /** Whether this call made it (false: it was kept from an earlier run). */
  madeNow: boolean;
}

/** The kept history of `sales` sales over a catalogue of `products`, made first when it is missing. */
export async function saleHistory(sales = SALES, products = PRODUCTS): Promise<SaleHistory> {
  const folder = join(OUT, products === PRODUCTS ? `history-${sales}` : `history-${sales}-of-${products}`);
  const home = join(folder, "lane");
  const empty = join(folder, "no-sales");
  const ready = join(folder, "ready.json");
  if (existsSync(ready)) {
    const kept = JSON.parse(readFileSync(ready, "utf8")) as { madeInSeconds: number };
    return { home, empty, sales, madeInSeconds: kept.madeInSeconds, madeNow: false };
  }
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(home, { recursive: true });
  installEventSource();
  const started = performance.now();

  let host = await startHost({ home });
  try {
    const lane = await composeLane(host);
    const share = products / PRODUCTS;
    await generateCatalogue(lane.db, { products, caseCodes: Math.round(22425 * share), promotions: Math.round(200 * share) });
    // Pages and windows started on this folder boot the same lane.
    await host.call("/api/hal/lane_config_save", { config: lane.parts.running.value });
  } finally {
    await host.stop();
  }
  cpSync(home, empty, { recursive: true });

  host = await startHost({ home });
  try {
    const template = await oneRealSale(host);
    const db = (await composeLane(host)).db;
    for (let from = 1; from <= sales; from += CHUNK) {
      await db.batch(copies(template, from, Math.min(sales, from + CHUNK - 1), sales, products));
    }
    await db.batch([
      {
        sql: "UPDATE till_session SET status = 'closed', terminal_id = (SELECT terminal_id FROM till_session WHERE id = ?) WHERE id LIKE 'till-history-%' AND status = 'open'",
        params: [template.tillId],
      },
      { sql: "UPDATE local_sequence SET value = max(value, ?) WHERE name = 'receipt'", params: [sales + 1] },
      { sql: "UPDATE local_sequence SET value = value + ? WHERE name LIKE 'fiscal:%'", params: [sales] },
    ]);
  } finally {
    await host.stop();
  }
  const madeInSeconds = (performance.now() - started) / 1000;
  writeFileSync(ready, JSON.stringify({ sales, madeInSeconds }));
  return { home, empty, sales, madeInSeconds, madeNow: true };
}

interface Template {
  saleId: string;
  receiptNo: string;
  tillId: string;
  columns: Record<string, string[]>;
}

/** A five-line cash sale completed by the lane, with E-VAT, in a till session of its own. */
async function oneRealSale(host: RunningHost): Promise<Template> {
  const lane = await composeLane(host);
  const tillId = await lane.openTill("till-history-template");
  const cashier = makeActor("emp-sefi", {});
  const cart = lane.newCart();
  for (const item of ["rice5", "oil", "milo", "bread", "soap"]) {
    const added = cart.addFromIntent(scanOf(item), cashier);
    if (!added.ok) throw new Error(added.reason);
  }
  const tender = lane.newTender(cart);
  const paid = tender.addCash(tender.due);
  if (!paid.ok) throw new Error(paid.reason);
  const done = await completeSale(cart, tender, lane.deps, lane.context(cart), { openDrawer: false });
  if (done.fiscal !== "stamped") throw new Error(`template sale not stamped: ${done.fiscal}`);
  const columns: Record<string, string[]> = {};
  for (const table of ["till_session", "sale", "sale_line", "sale_tax", "payment", "stock_movement", "fiscal_record", "outbox"]) {
    const row = await lane.db.get(`SELECT * FROM ${table} LIMIT 1`);
    if (!row) throw new Error(`template sale wrote no ${table} row`);
    columns[table] = Object.keys(row);
  }
  return { saleId: cart.id, receiptNo: done.receiptNo, tillId, columns };
}

// n is the copy's number, from 1. Ids keep the 36-character UUID form, rising with n as
// time-ordered ids do; `kind` keeps ids of different rows of one copy apart.
const idOf = (kind: number, sub: string) => `printf('%08x-%04x-7%03x-8000-%012x', n.i, ${sub}, ${kind}, n.i)`;
const completedAt = `(${DAY0} + ((n.i - 1) / ${PER_DAY}) * 86400000 + 28800000 + ((n.i - 1) % ${PER_DAY}) * 40000)`;
const businessDate = `date(${completedAt} / 1000, 'unixepoch')`;
const receiptNo = (prefix: string) => `'${prefix}-' || strftime('%Y%m%d', ${completedAt} / 1000, 'unixepoch') || '-' || printf('%06d', n.i)`;
const saleId = idOf(1, "0");
const tillOf = (sales: number) => `'till-history-' || ((n.i - 1) / ${Math.max(1, Math.floor(sales / SESSIONS))})`;
const hlcAt = (offset: number) => `printf('%013d-%04d-L01', ${completedAt}, ${offset})`;
const productOf = (lineNo: string, products: number) => `printf('p%06d', 1 + ((n.i * ${LINES} + ${lineNo}) * 7919) % ${products})`;
const swapIds = (text: string, t: Template) =>
  `replace(replace(${text}, '${t.saleId}', ${saleId}), '${t.receiptNo}', ${receiptNo(t.receiptNo.split("-")[0]!)})`;

function copyOf(table: string, t: Template, from: number, to: number, where: string, set: Record<string, string>, join = ""): Statement {
  const cols = t.columns[table]!;
  const values = cols.map((c) => set[c] ?? `tp.${c}`);
  return {
    sql:
      `WITH RECURSIVE n(i) AS (SELECT ${from} UNION ALL SELECT i + 1 FROM n WHERE i < ${to}) ` +
      `INSERT INTO ${table} (${cols.join(", ")}) SELECT ${values.join(", ")} FROM n, ${table} tp ${join} WHERE ${where}`,
    params: [],
  };
}

function copies(t: Template, from: number, to: number, sales: number, products: number): Statement[] {
  const prefix = t.receiptNo.split("-")[0]!;
  const first = from === 1;
  const ofSale = `tp.sale_id = '${t.saleId}'`;
  const statements: Statement[] = [];
  if (first) {
    // The till sessions, one per 2,000 sales: the template's own session is the model. A closed till
    // takes no sale, so each is open until its sales are in, under a terminal of its own (one till
    // of a terminal is open at a time); they close with the lane's terminal once all are copied.
    statements.push({
      sql:
        `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${SESSIONS - 1}) ` +
        `INSERT INTO till_session (${t.columns.till_session!.join(", ")}) SELECT ${t.columns.till_session!
          .map((c) =>
            ({
              id: "'till-history-' || n.i",
              terminal_id: "'history-' || n.i",
              status: "'open'",
              business_date: `date((${DAY0} + n.i * 2 * 86400000) / 1000, 'unixepoch')`,
              opened_at: `${DAY0} + n.i * 2 * 86400000 + 25200000`,
              closed_at: `${DAY0} + n.i * 2 * 86400000 + 2 * 86400000 - 3600000`,
              closed_by: "tp.employee_id",
            })[c] ?? `tp.${c}`,
          )
          .join(", ")} FROM n, till_session tp WHERE tp.id = '${t.tillId}'`,
      params: [],
    });
  }
  statements.push(
    copyOf("sale", t, from, to, `tp.id = '${t.saleId}'`, {
      id: saleId,
      till_session_id: tillOf(sales),
      receipt_no: receiptNo(prefix),
      business_date: businessDate,
      started_at: `${completedAt} - 60000`,
      completed_at: completedAt,
      hlc: hlcAt(0),
    }),
    copyOf("sale_line", t, from, to, ofSale, {
      id: idOf(2, "tp.line_no"),
      sale_id: saleId,
      product_id: productOf("tp.line_no", products),
      parent_line_id: "NULL",
      created_at: `${completedAt} - 30000`,
    }),
    copyOf("sale_tax", t, from, to, ofSale, { sale_id: saleId }),
    copyOf("payment", t, from, to, ofSale, {
      id: idOf(3, "tp.seq"),
      sale_id: saleId,
      idempotency_key: idOf(4, "tp.seq"),
      created_at: completedAt,
      updated_at: completedAt,
    }),
    copyOf(
      "stock_movement",
      t,
      from,
      to,
      "l.sale_id = '" + t.saleId + "'",
      { id: idOf(5, "l.line_no"), product_id: productOf("l.line_no", products), ref_id: idOf(2, "l.line_no"), at: completedAt, hlc: hlcAt(1) },
      "JOIN sale_line l ON l.id = tp.ref_id",
    ),
    copyOf("fiscal_record", t, from, to, ofSale, {
      counter: "tp.counter + n.i",
      sale_id: saleId,
      receipt_json: swapIds("tp.receipt_json", t),
      sdc_id: `'SDC-' || tp.device_id || '-' || (tp.counter + n.i)`,
      signature: "'sig' || (tp.counter + n.i)",
      stamped_at: `${completedAt} + 500`,
      issued_at: completedAt,
    }),
    copyOf("outbox", t, from, to, `tp.entity_id = '${t.saleId}'`, {
      seq: "NULL",
      entity_id: saleId,
      payload_json: swapIds("tp.payload_json", t),
      hlc: hlcAt(9),
      created_at: completedAt,
      next_try_at: completedAt,
    }),
  );
  if (first) statements.push({ sql: "UPDATE till_session SET status = 'closed' WHERE id = ?", params: [t.tillId] });
  return statements;
}
