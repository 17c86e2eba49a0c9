// The pending-payments screen's list, read every few seconds while the screen is open, on a lane
// that has kept 50,000 resolved rows against the same list on a lane that has kept none (the
// baseline, measured in the same run). Both lanes show the same rows: a few open ones and a few
// resolved in the last twelve hours. The OR of the two conditions, as the list was read before,
// is timed beside them; on a busy machine it may pass the host's 5 s limit for a query, and is
// then told as stopped.
import { afterAll, beforeAll, test } from "vitest";
import { startHost, type RunningHost } from "../e2e/host";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { PendingConfirmationService } from "../src/core/pending/pendingConfirmationService";
import { median, medianTime } from "./stats";

const KEPT = 50_000;
const ROUNDS = 3;
const RUNS = Number(process.env.RUNS ?? 15);
const NOW = 1_790_000_000_000;
const HOUR = 3_600_000;
const SINCE = NOW - 12 * HOUR;

const COLUMNS = "sale_id, payment_id, tender, amount, request_json, state_json, status, attempts, next_check_at, expires_at, created_at, created_by, resolved_at";
// A parked sale's cart and request as the lane keeps them: a row's bytes are what a scan reads.
const STATE = JSON.stringify({ cart: { lines: [] }, kept: "x".repeat(1500) });
const REQUEST = JSON.stringify({ saleId: "s", amountMinor: 2500, tender: "card", idempotencyKey: "k".repeat(36), note: "y".repeat(200) });

/** `n` rows numbered from `from`, of the status, created and resolved `age` ms before now. */
const rows = (from: number, n: number, status: string, age: number | null) => ({
  sql:
    `INSERT INTO pending_confirmation (${COLUMNS}) WITH RECURSIVE k(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM k WHERE i < ?) ` +
    `SELECT 'sale-' || i, 'pay-' || i, 'card', 2500, '${REQUEST}', '${STATE}', ?, 1, ?, ?, ? - i, 'emp-sefi', ? FROM k`,
  params: [from, from + n - 1, status, NOW, NOW + HOUR, NOW - (age ?? 0), age === null ? null : NOW - age],
});

/** What both lanes show: three open rows and five resolved in the last hour. */
const shown = (from: number) => [rows(from, 3, "pending", null), rows(from + 3, 5, "confirmed", HOUR)];

let empty: RunningHost;
let kept: RunningHost;
// Kept rows per batch: the whole 75 MB in one batch could pass the host's 30 s limit for a batch.
const KEPT_PER_BATCH = 5_000;

beforeAll(async () => {
  [empty, kept] = await Promise.all([startHost(), startHost()]);
  const db = new DevHttpDatabaseClient(kept.token, kept.base);
  for (let from = 1; from <= KEPT; from += KEPT_PER_BATCH) {
    const n = Math.min(KEPT_PER_BATCH, KEPT - from + 1);
    await db.batch([from <= KEPT * 0.9 ? rows(from, n, "confirmed", 30 * 24 * HOUR) : rows(from, n, "cancelled", 20 * 24 * HOUR)]);
  }
  await db.batch(shown(KEPT + 1));
  await new DevHttpDatabaseClient(empty.token, empty.base).batch(shown(1));
}, 600_000);
afterAll(async () => {
  await empty?.stop();
  await kept?.stop();
});

const service = (host: RunningHost) =>
  new PendingConfirmationService({
    db: new DevHttpDatabaseClient(host.token, host.base),
    adapterFor: () => {
      throw new Error("the list asks no provider");
    },
    ttlMs: HOUR,
    audit: () => undefined,
    notify: () => undefined,
    finish: async () => ({ ok: false, reason: "the list finishes nothing" }),
    onChange: () => undefined,
    now: () => NOW,
  });

// The list as it was read before: one OR over the table, scanned whole while resolved_at had no
// index (the unary plus keeps the index out of that plan now that it exists).
const OR_SQL =
  "SELECT p.*, e.display_name AS created_by_name FROM pending_confirmation p LEFT JOIN employee e ON e.id = p.created_by " +
  "WHERE p.status IN ('pending','attention','failed') OR (+p.resolved_at >= ?) ORDER BY p.created_at DESC";

/** The median time in ms of `RUNS` runs of the read, Infinity when most passed the host's limit, and how many did. */
async function timeUnderLimit(read: () => Promise<unknown>): Promise<{ ms: number; stopped: number }> {
  const samples: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const start = performance.now();
    try {
      await read();
      samples.push(performance.now() - start);
    } catch (e) {
      if (!/ran longer than \d+ seconds and was stopped/.test(String(e))) throw e;
      samples.push(Infinity);
    }
  }
  return { ms: median(samples), stopped: samples.filter((x) => x === Infinity).length };
}

/** Median times of the reads, taken in turn run after run, so a busy moment of the machine falls on all of them. */
async function inTurn(reads: (() => Promise<unknown>)[]): Promise<number[]> {
  const samples = reads.map(() => [] as number[]);
  for (let i = 0; i < RUNS; i++) for (const [k, read] of reads.entries()) samples[k]!.push(await medianTime(1, read));
  return samples.map(median);
}

test("pending-payments list: 50,000 kept rows against none", async () => {
  const lists = { empty: service(empty), kept: service(kept) };
  const shownRows = { empty: (await lists.empty.list(SINCE)).length, kept: (await lists.kept.list(SINCE)).length };
  if (shownRows.empty !== 8 || shownRows.kept !== 8) throw new Error(`the lanes list ${JSON.stringify(shownRows)} rows, not 8 each`);
  const keptDb = new DevHttpDatabaseClient(kept.token, kept.base);
  const stored = await keptDb.get<{ n: number }>("SELECT COUNT(*) AS n FROM pending_confirmation");
  if (stored?.n !== KEPT + 8) throw new Error(`the kept lane holds ${stored?.n} rows`);
  for (let round = 1; round <= ROUNDS; round++) {
    const [base = NaN, withKept = NaN] = await inTurn([() => lists.empty.list(SINCE), () => lists.kept.list(SINCE)]);
    const or = await timeUnderLimit(() => keptDb.all(OR_SQL, [SINCE]));
    const stopped = or.stopped ? ` (${or.stopped} of ${RUNS} runs stopped at the host's 5 s limit)` : "";
    console.log(
      `round ${round}: pending list, 0 kept rows (baseline) ${base.toFixed(2)} ms; ${KEPT} kept rows ${withKept.toFixed(2)} ms = ${(withKept / base).toFixed(2)}x ` +
        `(target at most 2x); the OR read as before the index ${or.ms === Infinity ? "over 5 s" : `${or.ms.toFixed(1)} ms = ${(or.ms / base).toFixed(1)}x`}${stopped}`,
    );
  }
}, 600_000);
