// The lane with a store's history: 100,000 products and 200,000 completed sales (saleHistory.ts,
// made once and kept under bench/out/). Each figure stands beside a baseline measured in the
// same run, over three rounds:
// - the products panel's list and one search with the history, against the same lane with no sales;
// - paying exact cash to the painted "Sale complete" step in Chromium, with and without the
//   history; and the first sale after a cold start of the window against the sales after it;
// - the refund screen's find by a whole receipt number and by its last digits, through the host,
//   against the same statement stepped natively;
// - every statement the lane sends per scan, per sale, per report (and those of the back office,
//   refunds and start-up) with its query plan at this history, flagging a scan of a table that
//   grows with sales, and the native time of the reads before this history had its indexes;
//   where the database's bytes go, and what the one-time upgrade to the indexes costs.
import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { beforeAll, test } from "vitest";
import { startHost, startWindowHost, type RunningHost } from "../e2e/host";
import { launchChromium } from "../e2e/support/browser";
import { installEventSource } from "../e2e/support/eventSource";
import { composeLane } from "../e2e/support/lane";
import { laneController } from "../e2e/support/laneController";
import { pageBundle } from "../e2e/support/pageBundle";
import { queryProducts } from "../src/backoffice/productQuery";
import type { Statement } from "../src/core/db/databaseClient";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { recoverLane } from "../src/core/sale/recovery/recoverLane";
import { makeActor } from "../src/core/staff/permissions";
import { findSales } from "../src/refund/refundReads";
import type { PayTimes } from "./payInPage";
import { saleHistory, type SaleHistory } from "./saleHistory";
import { median, medianTime } from "./stats";

const ROUNDS = 3;
const RUNS = Number(process.env.RUNS ?? 9);
const SALES_PER_ROUND = Number(process.env.SALES ?? 8);
const PLANS = resolve(__dirname, "../../build/bench/bench_sql_plans");
const ITEMS = ["rice5", "oil", "milo", "bread", "soap"];
// Tables that gain rows with sales (the audit log with what cashiers do): a scan of one of them
// is a cost that grows with the history.
const GROWING = ["sale", "sale_line", "sale_line_discount", "sale_tax", "payment", "stock_movement", "fiscal_record", "outbox", "payment_journal", "external_payment_ref", "audit_log"];

let history: SaleHistory;
beforeAll(async () => {
  installEventSource();
  history = await saleHistory();
  console.log(
    `history of ${history.sales} sales: ${history.madeNow ? "made now" : "kept from an earlier run"}, making it took ${history.madeInSeconds.toFixed(0)} s (bench/out/)`,
  );
}, 3 * 3600_000);

const ms = (x: number) => x.toFixed(x < 10 ? 2 : 1);
const ratio = (a: number, b: number) => (a / b).toFixed(2);

const timed = (run: () => Promise<unknown>) => medianTime(RUNS, run);

/** Both lanes at once: the history's and the one without sales (a copy, so runs leave it as made). */
async function bothHosts<T>(use: (withHistory: RunningHost, without: RunningHost) => Promise<T>): Promise<T> {
  const emptyCopy = mkdtempSync(join(tmpdir(), "pos-bench-nosales-"));
  cpSync(history.empty, emptyCopy, { recursive: true });
  const withHistory = await startHost({ home: history.home });
  const without = await startHost({ home: emptyCopy });
  try {
    return await use(withHistory, without);
  } finally {
    await withHistory.stop();
    await without.stop();
    rmSync(emptyCopy, { recursive: true, force: true });
  }
}

/**
 * The environment of the bench tools that open the history's lane.db: its home alone, as the host
 * has it, so the machine secret and the key are the history's own whatever the caller's
 * XDG_CONFIG_HOME, XDG_DATA_HOME or POS_DB_KEY say.
 */
const toolEnv = () => ({ PATH: process.env.PATH ?? "/usr/bin:/bin", HOME: history.home, TMPDIR: history.home });

const client = (host: RunningHost) => new DevHttpDatabaseClient(host.token, host.base);

test("products panel list and one search", async () => {
  await bothHosts(async (withHistory, without) => {
    for (let round = 1; round <= ROUNDS; round++) {
      for (const [what, query] of [["list", {}], ["search \"Milo\"", { search: "Milo" }]] as const) {
        const h = await timed(() => queryProducts(client(withHistory), "store-osu", Date.now(), query));
        const b = await timed(() => queryProducts(client(without), "store-osu", Date.now(), query));
        console.log(`round ${round}: products panel ${what}: ${ms(h)} ms at ${history.sales} sales; no sales ${ms(b)} ms; ratio ${ratio(h, b)}`);
      }
    }
  });
});

/** The scanned form of the demo products' barcodes. */
async function demoCodes(host: RunningHost): Promise<string[]> {
  const db = client(host);
  const codes: string[] = [];
  for (const id of ITEMS) {
    const row = await db.get<{ code: string }>("SELECT code FROM product_code WHERE product_id = ? AND kind = 'ean13'", [id]);
    codes.push(row!.code.replace(/^0/, ""));
  }
  return codes;
}

/** Closes a shift a benchmark left open, so the next start opens its own. */
async function closeOpenShift(host: RunningHost) {
  await client(host).batch([{ sql: "UPDATE till_session SET status = 'closed', closed_at = ? WHERE status <> 'closed'", params: [Date.now()] }]);
}

test("pay exact cash with and without the history, in Chromium", async () => {
  const bundle = await pageBundle("bench/payInPage.ts");
  const browser = await launchChromium();
  try {
    await bothHosts(async (withHistory, without) => {
      const codes = await demoCodes(withHistory);
      const pay = async (host: RunningHost): Promise<PayTimes> => {
        await closeOpenShift(host);
        const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
        try {
          await page.goto(`${host.base}/?token=${host.token}`);
          await page.evaluate(bundle);
          return await page.evaluate(
            ([c, n]) => (window as unknown as { posPayBench: (c: string[], n: number, log: boolean) => Promise<PayTimes> }).posPayBench(c, n, false),
            [codes, SALES_PER_ROUND] as const,
          );
        } finally {
          await page.close();
        }
      };
      for (let round = 1; round <= ROUNDS; round++) {
        // The first sale of a page warms it up; the medians are of the sales after it.
        const h = (await pay(withHistory)).pay.slice(1);
        const b = (await pay(without)).pay.slice(1);
        console.log(
          `round ${round}: pay exact cash to "Sale complete": median ${ms(median(h))} ms (max ${ms(Math.max(...h))}) at ${history.sales} sales; ` +
            `no sales ${ms(median(b))} ms (max ${ms(Math.max(...b))}); ratio ${ratio(median(h), median(b))} (${h.length} sales each)`,
        );
      }
    });
  } finally {
    await browser.close();
  }
});

test("first sale after a cold start of the window", async () => {
  const bundle = await pageBundle("bench/payInPage.ts");
  const dir = mkdtempSync(join(tmpdir(), "pos-bench-cold-"));
  const host = await startHost({ home: history.home });
  const codes = await demoCodes(host);
  await host.stop();
  try {
    for (let round = 1; round <= ROUNDS; round++) {
      const setup = await startHost({ home: history.home });
      await closeOpenShift(setup);
      await setup.stop();
      const script = join(dir, "page.js");
      writeFileSync(script, `${bundle}\nposPayBench(${JSON.stringify(codes)}, ${SALES_PER_ROUND}, true);\n`);
      const logFile = join(history.home, ".local/share/com.varnetica.pos/logs/varnetica-pos.log");
      const before = existsSync(logFile) ? readFileSync(logFile, "utf8").length : 0;
      const lane = startWindowHost(["--devtools"], { POS_DEV_PAGE_SCRIPT: script }, history.home);
      let times: PayTimes | null = null;
      try {
        const until = Date.now() + 600_000;
        while (!times) {
          const log = lane.log().slice(before);
          const found = log.match(/test: pay times (\{.*\})/);
          if (found) times = JSON.parse(found[1]!) as PayTimes;
          else if (/\[ERROR\] ui: test: /.test(log) || Date.now() > until) throw new Error(log.slice(-2000));
          else await new Promise((r) => setTimeout(r, 200));
        }
      } finally {
        await lane.stop();
      }
      const rest = times.pay.slice(1);
      console.log(
        `round ${round}: window at ${history.sales} sales: first sale after the start, pay to "Sale complete" ${ms(times.pay[0]!)} ms ` +
          `(scan to complete ${ms(times.sale[0]!)} ms); the ${rest.length} sales after it median ${ms(median(rest))} ms ` +
          `(scan to complete ${ms(median(times.sale.slice(1)))} ms); ratio ${ratio(times.pay[0]!, median(rest))}`,
      );
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

/** Statements as the lane sends them while `work` runs, each once, in the order first sent. */
async function recorded(work: () => Promise<unknown>): Promise<Statement[]> {
  const seen = new Map<string, Statement>();
  const proto = DevHttpDatabaseClient.prototype;
  const { all, batch } = proto;
  proto.all = function (this: DevHttpDatabaseClient, sql: string, params: unknown[] = []) {
    if (!seen.has(sql.trim())) seen.set(sql.trim(), { sql: sql.trim(), params });
    return all.call(this, sql, params) as never;
  } as typeof all;
  proto.batch = function (this: DevHttpDatabaseClient, statements: Statement[]) {
    for (const s of statements) if (!seen.has(s.sql.trim())) seen.set(s.sql.trim(), { sql: s.sql.trim(), params: s.params ?? [] });
    return batch.call(this, statements);
  };
  try {
    await work();
  } finally {
    proto.all = all;
    proto.batch = batch;
  }
  return [...seen.values()];
}

interface Planned {
  label: string;
  plan?: string[];
  nativeMs?: number;
  rows?: number;
  error?: string;
}

function plansOf(statements: Array<Statement & { label: string }>): Planned[] {
  const file = join(mkdtempSync(join(tmpdir(), "pos-bench-plans-")), "statements.json");
  writeFileSync(file, JSON.stringify(statements));
  const out = execFileSync(PLANS, [join(history.home, ".local/share/com.varnetica.pos"), file], {
    env: toolEnv(),
    encoding: "utf8",
    maxBuffer: 64 << 20,
  });
  rmSync(file, { force: true });
  return JSON.parse(out) as Planned[];
}

const growingScans = (plan: string[] = []) =>
  plan.filter((line) => GROWING.some((t) => new RegExp(`^\\s*SCAN ${t}\\b`).test(line)));

test("refund find by receipt number and by its last digits", async () => {
  const host = await startHost({ home: history.home });
  try {
    const db = client(host);
    const middle = (await db.get<{ receipt_no: string }>("SELECT receipt_no FROM sale WHERE kind = 'sale' ORDER BY rowid LIMIT 1 OFFSET ?", [Math.floor(history.sales * 0.6) + 1233]))!.receipt_no;
    const queries = [
      ["whole number", middle],
      ["last digits", middle.slice(-4)],
    ] as const;
    for (let round = 1; round <= ROUNDS; round++) {
      for (const [what, text] of queries) {
        let found = 0;
        const statements = await recorded(async () => (found = (await findSales(db, { receiptNo: text })).length));
        const viaHost = await timed(() => findSales(db, { receiptNo: text }));
        const [native] = plansOf(statements.map((s) => ({ ...s, label: what })));
        console.log(
          `round ${round}: refund find by ${what} "${text}" (${found} found): ${ms(viaHost)} ms through the host; ` +
            `the query natively ${ms(native!.nativeMs!)} ms; ratio ${ratio(viaHost, native!.nativeMs!)}`,
        );
      }
    }
  } finally {
    await host.stop();
  }
});

test("query plans of the lane's statements at this history", async () => {
  const host = await startHost({ home: history.home });
  const all: Array<Statement & { label: string }> = [];
  const add = (label: string, statements: Statement[]) => {
    for (const s of statements) if (!all.some((a) => a.sql === s.sql)) all.push({ ...s, label });
  };
  try {
    await closeOpenShift(host);
    const lane = await composeLane(host);
    // The history is kept from run to run: a till id of this run's own, closed whatever happens.
    const till = await lane.openTill(`till-bench-plans-${Date.now()}`);
    const { ctl } = await laneController(lane, { tillSessionId: till });
    const codes = await demoCodes(host);
    add("per scan", await recorded(async () => {
      for (const code of codes) await ctl.scan(code);
    }));
    add("per sale", await recorded(async () => {
      await ctl.enter();
      await ctl.payCash(ctl.store.get().quickCash[0]!.minor);
      await ctl.refreshFiscalHealth();
      await ctl.newSale();
    }));
    const session = history.sales > 0 ? "till-history-50" : till;
    add("per report", await recorded(async () => {
      await lane.services.shift.report("X", session, 1);
      await lane.services.shift.xReport(makeActor("emp-sefi", {}));
    }));
    add("refund", await recorded(async () => {
      const [sale] = await lane.refunds.find({ receiptNo: "" });
      await lane.refunds.find({ date: "2025-10-01" });
      await lane.refunds.load(sale!.saleId);
    }));
    add("back office", await recorded(async () => {
      await lane.services.backOffice.products({});
      await lane.services.backOffice.products({ search: "Milo" });
    }));
    add("start-up", await recorded(() => recoverLane(lane.repo, lane.audit, lane.adapterFor, { fmt: lane.services.fmt })));
  } finally {
    await closeOpenShift(host).catch((e: unknown) => console.log(`the till could not be closed: ${String(e)}`));
    await host.stop();
  }

  // What these reads cost before this history had its indexes, natively.
  const before: Array<Statement & { label: string }> = [
    { label: "before: stock total of one product", sql: "SELECT COALESCE(SUM(qty_delta_milli), 0) FROM stock_movement NOT INDEXED WHERE product_id = 'p000100'", params: [] },
    { label: "now: stock total of one product", sql: "SELECT COALESCE(SUM(qty_delta_milli), 0) FROM stock_movement WHERE product_id = 'p000100'", params: [] },
    { label: "before: fiscal pending read", sql: "SELECT receipt_json, attempts, last_error FROM fiscal_record WHERE status = 'pending' ORDER BY device_id, counter", params: [] },
    { label: "before: refund find by number", sql: "SELECT id FROM sale s WHERE s.kind = 'sale' AND s.status = 'completed' AND s.receipt_no LIKE '%-123457%' ORDER BY s.completed_at DESC LIMIT 50", params: [] },
  ];
  const inputs = [...all, ...before];
  const planned = plansOf(inputs);
  let flagged = 0;
  planned.forEach((p, i) => {
    const scans = growingScans(p.plan);
    if (scans.length > 0 && !p.label.startsWith("before")) flagged++;
    console.log(
      `[${p.label}]${scans.length ? " SCAN OF A GROWING TABLE" : ""}${p.nativeMs !== undefined ? ` ${ms(p.nativeMs)} ms, ${p.rows} rows` : " (a write: planned, not run)"}\n` +
        `  ${inputs[i]!.sql.replace(/\s+/g, " ").slice(0, 400)}\n` +
        (p.error ? `  error: ${p.error}` : (p.plan ?? []).map((l) => `    ${l}`).join("\n")),
    );
  });
  console.log(`${planned.length} statements planned; ${flagged} of the lane's own scan a table that grows with sales`);
  const bytes = JSON.parse(
    execFileSync(PLANS, [join(history.home, ".local/share/com.varnetica.pos"), "--bytes"], { env: toolEnv(), encoding: "utf8" }),
  ) as { objects: Array<[string, number, number]>; file: Array<[number, number, number, number]>; columns: Array<[string, number, number]> };
  const total = bytes.file[0]![0];
  console.log(`lane.db at ${history.sales} sales: ${(total / 2 ** 20).toFixed(0)} MiB (${bytes.file[0]![2]} pages of ${bytes.file[0]![1]} bytes, ${bytes.file[0]![3]} free)`);
  for (const [name, size] of bytes.objects.filter(([, size]) => size > total / 1000))
    console.log(`  ${name.padEnd(34)} ${(size / 2 ** 20).toFixed(1).padStart(8)} MiB ${((100 * size) / total).toFixed(1).padStart(5)} %`);
  for (const [name, size, count] of bytes.columns)
    console.log(`  text ${name.padEnd(29)} ${(size / 2 ** 20).toFixed(1).padStart(8)} MiB ${((100 * size) / total).toFixed(1).padStart(5)} % over ${count} rows`);
  const steps = JSON.parse(
    execFileSync(PLANS, [join(history.home, ".local/share/com.varnetica.pos"), "--migration-cost"], { env: toolEnv(), encoding: "utf8" }),
  ) as Array<{ step: string; ms: number; ok: boolean }>;
  console.log(`the one-time upgrade of a lane with this history to its indexes, rolled back: ${ms(steps.reduce((t, s) => t + s.ms, 0))} ms`);
  for (const step of steps) console.log(`  ${ms(step.ms).padStart(9)} ms${step.ok ? "" : " (failed)"} ${step.step}`);
});

test("the database check at open against its time limit at this history", () => {
  const checker = resolve(__dirname, "../../build/bench/bench_open_check");
  const out = execFileSync(checker, [join(history.home, ".local/share/com.varnetica.pos")], {
    env: toolEnv(),
    encoding: "utf8",
  });
  console.log(`the check of lane.db at open, at ${history.sales} sales:\n${out.trimEnd()}`);
});
