import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { AuditLog } from "../src/core/db/auditLog";
import { errorText } from "../src/core/errorText";
import type { DatabaseClient, Statement } from "../src/core/db/databaseClient";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { HybridLogicalClock } from "../src/core/db/hlc";
import { insertStatement } from "../src/core/db/statements";
import { makeActor } from "../src/core/staff/permissions";
import type { DenominationCount } from "../src/core/till/denominations";
import { ShiftService } from "../src/core/till/shiftService";
import type { TillSession } from "../src/core/till/shiftRows";
import { startHost, type RunningHost } from "./host";
import { auditSince, lastAuditSeq, saleStatements, type FixtureSale } from "./tillFixture";

const T0 = 1767225600000; // 2026-01-01 00:00 in Accra
let t = T0;
const now = () => t;
let ids = 0;
const newId = () => `id-${String(++ids).padStart(4, "0")}`;
const hlc = new HybridLogicalClock("L01", now);
let host: RunningHost;
let db: DevHttpDatabaseClient;
let audit: AuditLog;

const cashier = makeActor("emp-ama", { "cash.drop": 20000 });
const supervisor = makeActor("emp-sup", { "cash.drop": 5000, "drawer.no_sale": null });
const FLOAT: DenominationCount = { "5000": 4, "1000": 10, "100": 20 };

const shiftService = (client: DatabaseClient = db, terminalId = "term-01") =>
  new ShiftService({ db: client }, audit, { storeId: "store-osu", terminalId, timezone: "Africa/Accra", hlc, now, newId });

beforeAll(async () => {
  host = await startHost();
  db = new DevHttpDatabaseClient(host.token, host.base);
  audit = new AuditLog(db, "term-01", hlc, now);
});
afterAll(async () => {
  await host.stop();
});

const count = async (sql: string, params: unknown[] = []) => (await db.get<{ n: number }>(sql, params))!.n;

/** The database, but `slipIn` runs once, right after the close has read its Z number and before it writes. */
function slippedInAfterZRead(slipIn: () => Promise<unknown>): DatabaseClient {
  let pending: (() => Promise<unknown>) | null = slipIn;
  return {
    all: (sql, params) => db.all(sql, params),
    batch: (statements) => db.batch(statements),
    async get(sql, params) {
      const row = await db.get(sql, params);
      if (pending && sql.includes("FROM local_sequence")) {
        const run = pending;
        pending = null;
        await run();
      }
      return row as never;
    },
  };
}

/** The shift_report outbox rows of a session's reports, oldest first. */
async function publishedReports(sessionId: string) {
  const rows = await db.all<{ payload_json: string; created_at: number; next_try_at: number }>(
    "SELECT o.payload_json, o.created_at, o.next_try_at FROM outbox o JOIN shift_report r ON r.id = o.entity_id WHERE o.stream = 'shift_report' AND r.till_session_id = ? ORDER BY o.seq",
    [sessionId],
  );
  return rows.map((r) => ({ report: JSON.parse(r.payload_json) as unknown, created_at: r.created_at, next_try_at: r.next_try_at }));
}

// Float 32000; two sales, one with a voided line and a manual discount; a refund.
const SALES: FixtureSale[] = [
  {
    id: "sale-1",
    receipt_no: "L01-20260101-000001",
    subtotal: 5000,
    discount_total: 500,
    total: 4500,
    lines: [
      { qty_milli: 2000, unit_price: 2500, discounts: [{ kind: "manual_amt", amount: 500 }] },
      { qty_milli: 1000, unit_price: 1800, voided: true },
    ],
    payments: [{ tender: "cash", approved_amount: 4500 }],
    taxes: [
      { tax_rate_id: "tr-gh26-vat", rate_ppm: 150000, taxable_amount: 3750, tax_amount: 563 },
      { tax_rate_id: "tr-gh26-nhil", rate_ppm: 25000, taxable_amount: 3750, tax_amount: 94 },
    ],
    fiscal: "stamped",
  },
  {
    id: "sale-2",
    receipt_no: "L01-20260101-000002",
    subtotal: 5000,
    total: 5000,
    lines: [
      { qty_milli: 1250, weight_g: 1250, unit_price: 1600 },
      { qty_milli: 3000, unit_price: 1000, discounts: [{ kind: "promotion", amount: 0 }] },
    ],
    payments: [{ tender: "card", approved_amount: 5000 }],
    taxes: [{ tax_rate_id: "tr-gh26-vat", rate_ppm: 150000, taxable_amount: 4167, tax_amount: 625 }],
    fiscal: "pending",
  },
  {
    id: "refund-1",
    receipt_no: "L01-20260101-R000003",
    kind: "return",
    subtotal: -1000,
    total: -1000,
    payments: [{ tender: "cash", approved_amount: -1000 }],
    taxes: [{ tax_rate_id: "tr-gh26-vat", rate_ppm: 150000, taxable_amount: -833, tax_amount: -125 }],
  },
];

describe("a shift from float to Z", () => {
  let session: TillSession;
  let shifts: ShiftService;
  beforeAll(() => {
    shifts = shiftService();
  });

  test("without an open shift, movements, X reports and the close are refused", async () => {
    const mark = await lastAuditSeq(db);
    await expect(shifts.cashMovement("no_sale", 0, "", cashier, supervisor)).rejects.toThrow("no open shift");
    await expect(shifts.cashMovement("drop", 100, "safe", cashier)).rejects.toThrow("no open shift");
    await expect(shifts.xReport(cashier)).rejects.toThrow("no open shift");
    await expect(shifts.close(FLOAT, cashier)).rejects.toThrow("no open shift");
    await expect(shifts.report("X", "no-such-session", 1)).rejects.toThrow("no such shift");
    expect(await lastAuditSeq(db)).toBe(mark);
  });

  test.each([
    { title: "more pieces of a note than a drawer holds", float: { "20000": 10_000 }, error: "a count takes at most 9999 pieces of each note or coin" },
    // countTotal counts any whole key, so a count made in code can still add up past 2^53.
    { title: "a total past 2^53", float: { [String(2 ** 52)]: 3 }, error: /not written: 13510798882111488 is beyond the numbers the lane keeps exactly/ },
  ])("a float of $title opens nothing", async ({ float, error }) => {
    const mark = await lastAuditSeq(db);
    expect(await shifts.open(cashier, float).then(() => "opened", errorText)).toMatch(error);
    expect(await count("SELECT COUNT(*) n FROM till_session")).toBe(0);
    expect(await lastAuditSeq(db)).toBe(mark);
  });

  test("opening stores the counted float and audits it; a second opening is refused", async () => {
    const mark = await lastAuditSeq(db);
    session = await shifts.open(cashier, FLOAT);
    expect(session).toMatchObject({
      store_id: "store-osu",
      terminal_id: "term-01",
      employee_id: "emp-ama",
      business_date: "2026-01-01",
      status: "open",
      opening_float: 32000,
      count_json: JSON.stringify({ float: FLOAT }),
      opened_at: T0,
      closed_at: null,
    });
    expect(await auditSince(db, mark)).toEqual([
      { action: "shift.open", employeeId: "emp-ama", approverId: null, detail: { float: 32000 } },
    ]);
    await expect(shifts.open(cashier, FLOAT)).rejects.toThrow("a shift is already open on this till");
    expect(await count("SELECT COUNT(*) n FROM till_session")).toBe(1);
    expect(await count("SELECT COUNT(*) n FROM outbox WHERE stream = 'till_session'")).toBe(0);
  });

  test.each([
    { title: "NaN", kind: "drop", amount: Number.NaN, reason: "", error: "amount must be a whole number of minor units" },
    { title: "a fraction", kind: "paid_in", amount: 100.5, reason: "", error: "amount must be a whole number of minor units" },
    { title: "past 2^53", kind: "drop", amount: 2 ** 53 + 2, reason: "", error: "amount must be a whole number of minor units" },
    { title: "one pesewa past GH₵1,000,000.00", kind: "paid_in", amount: 100_000_001, reason: "", error: "amount must be at most 100000000 minor units" },
    { title: "zero", kind: "drop", amount: 0, reason: "", error: "amount must be positive" },
    { title: "negative", kind: "pickup", amount: -100, reason: "", error: "amount must be positive" },
    { title: "paid out without reason", kind: "paid_out", amount: 100, reason: "   ", error: "paid out needs a reason" },
  ] as const)("a movement with $title is refused before anything is written", async ({ kind, amount, reason, error }) => {
    await expect(shifts.cashMovement(kind, amount, reason, cashier, supervisor)).rejects.toThrow(error);
    expect(await count("SELECT COUNT(*) n FROM cash_movement")).toBe(0);
  });

  test("movements: paid in alone, paid out and no-sale with a supervisor, a drop; each with its audit and outbox rows", async () => {
    const mark = await lastAuditSeq(db);
    const outboxMark = await count("SELECT COALESCE(MAX(seq), 0) n FROM outbox");
    t = T0 + 60_000;
    expect(await shifts.cashMovement("paid_in", 2000, "change from bank", cashier, supervisor)).toMatchObject({ ok: true });
    expect(await shifts.cashMovement("paid_out", 1500, "window cleaner", cashier)).toEqual({
      ok: false,
      check: { ok: false, reason: "needs_approval", permission: "cash.drop", amount: 1500 },
    });
    expect(await shifts.cashMovement("paid_out", 1500, "window cleaner", cashier, supervisor)).toMatchObject({ ok: true });
    expect(await shifts.cashMovement("no_sale", 0, "", supervisor, supervisor)).toEqual({
      ok: false,
      check: { ok: false, reason: "self_approval", permission: "drawer.no_sale", amount: 0 },
    });
    expect(await shifts.cashMovement("no_sale", 0, "", cashier, supervisor)).toMatchObject({ ok: true });
    const drop = await shifts.cashMovement("drop", 10000, "safe", cashier);
    expect(drop.ok).toBe(true);

    const rows = await db.all("SELECT kind, amount, reason, employee_id, approved_by, at FROM cash_movement ORDER BY id");
    expect(rows).toEqual([
      { kind: "paid_in", amount: 2000, reason: "change from bank", employee_id: "emp-ama", approved_by: null, at: T0 + 60_000 },
      { kind: "paid_out", amount: 1500, reason: "window cleaner", employee_id: "emp-ama", approved_by: "emp-sup", at: T0 + 60_000 },
      { kind: "no_sale", amount: 0, reason: "", employee_id: "emp-ama", approved_by: "emp-sup", at: T0 + 60_000 },
      { kind: "drop", amount: 10000, reason: "safe", employee_id: "emp-ama", approved_by: null, at: T0 + 60_000 },
    ]);
    expect((await auditSince(db, mark)).map((e) => [e.action, e.approverId, e.detail])).toEqual([
      ["cash.paid_in", null, { amount: 2000, reason: "change from bank" }],
      ["cash.paid_out", "emp-sup", { amount: 1500, reason: "window cleaner" }],
      ["drawer.no_sale", "emp-sup", { amount: 0, reason: "" }],
      ["cash.drop", null, { amount: 10000, reason: "safe" }],
    ]);
    const outbox = await db.get<{ payload_json: string; hlc: string; created_at: number }>(
      "SELECT payload_json, hlc, created_at FROM outbox WHERE stream = 'cash_movement' AND entity_id = ?",
      [drop.ok ? drop.id : ""],
    );
    expect(JSON.parse(outbox!.payload_json)).toMatchObject({ kind: "drop", amount: 10000, hlc: outbox!.hlc, at: outbox!.created_at });
    // Each movement is one batch: its row and outbox row first, then the audit row and its outbox row.
    const streams = await db.all<{ stream: string }>("SELECT stream FROM outbox WHERE seq > ? ORDER BY seq", [outboxMark]);
    expect(streams.map((r) => r.stream)).toEqual(Array(4).fill(["cash_movement", "audit"]).flat());
  });

  test("the X report counts the fixture and is stored with the next X number", async () => {
    await db.batch(SALES.flatMap((s) => saleStatements(session.id, s, T0 + 120_000)));
    t = T0 + 3_600_000;
    // Age refusals from the opening to the printing time count, both ends included.
    for (const at of [T0 - 1, T0, t, t + 1]) await audit.append({ action: "age.refused", at });
    const mark = await lastAuditSeq(db);
    const x = await shifts.xReport(cashier);
    expect(x).toMatchObject({ kind: "X", number: 1, sessionId: session.id, cashierId: "emp-ama", openedAt: T0, printedAt: t });
    expect(x.sales).toEqual({
      count: 2,
      items: 2 + 1 + 3,
      gross: 10000,
      discounts: 500,
      net: 8500,
      rounding: 0,
      averageBasket: 4750,
      firstReceipt: "L01-20260101-000001",
      lastReceipt: "L01-20260101-000002",
    });
    expect(x.refunds).toEqual({ count: 1, amount: 1000, retained: 0 });
    expect(x.tenders).toEqual([
      { tender: "card", count: 1, amount: 5000 },
      { tender: "cash", count: 1, amount: 3500 },
    ]);
    expect(x.taxes).toEqual([
      { taxRateId: "tr-gh26-vat", name: "VAT", ratePpm: 150000, taxable: 7084, amount: 1063 },
      { taxRateId: "tr-gh26-nhil", name: "NHIL", ratePpm: 25000, taxable: 3750, amount: 94 },
    ]);
    expect(x.exceptions).toEqual({
      voidedLines: 1,
      voidedAmount: 1800,
      priceOverrides: 0,
      manualDiscounts: 1,
      manualDiscountAmount: 500,
      noSaleOpens: 1,
      ageRefusals: 2,
      trainingSales: 0,
    });
    expect(x.cash).toEqual({
      openingFloat: 32000,
      cashSales: 4500,
      cashRefunds: 1000,
      paidIn: 2000,
      paidOut: 1500,
      drops: 10000,
      pickups: 0,
      expected: 26000,
    });
    expect(x.fiscal).toEqual({ stamped: 1, pending: 1, rejected: 0 });
    expect(x).not.toHaveProperty("closedAt");

    const stored = await db.get<{ kind: string; seq: number; report_json: string; created_at: number; created_by: string }>(
      "SELECT kind, seq, report_json, created_at, created_by FROM shift_report WHERE till_session_id = ?",
      [session.id],
    );
    expect(stored).toMatchObject({ kind: "X", seq: 1, created_at: t, created_by: "emp-ama" });
    expect(JSON.parse(stored!.report_json)).toEqual(x);
    expect(await publishedReports(session.id)).toEqual([{ report: x, created_at: t, next_try_at: t }]);
    expect(await auditSince(db, mark)).toEqual([
      { action: "report.x", employeeId: "emp-ama", approverId: null, detail: { number: 1, net: 8500 } },
    ]);
    expect((await shifts.xReport(cashier)).number).toBe(2);
  });

  test("a variance one pesewa beyond the tolerance needs another employee holding cash.drop", async () => {
    const short = { "5000": 5, "100": 4, "1": 99 }; // 25499: the expected 26000 less 501
    const before = await lastAuditSeq(db);
    expect(await shifts.close(short, cashier)).toEqual({ ok: false, reason: "needs_approval", variance: -501 });
    expect(await shifts.close(short, cashier, cashier)).toEqual({ ok: false, reason: "self_approval", variance: -501 });
    expect(await shifts.close(short, cashier, makeActor("emp-x", { "line.void": null }))).toEqual({
      ok: false,
      reason: "approver_lacks_permission",
      variance: -501,
    });
    expect(await lastAuditSeq(db)).toBe(before);
    expect((await shifts.current())?.status).toBe("open");

    t = T0 + 7_200_000;
    // The approver's cash.drop limit is not weighed against the variance.
    const closed = await shifts.close(short, cashier, makeActor("emp-sup", { "cash.drop": 100 }));
    expect(closed.ok).toBe(true);
    const z = closed.ok ? closed.report : null;
    expect(z).toMatchObject({ kind: "Z", number: 1, printedAt: t, closedAt: t });
    expect(z!.cash).toMatchObject({ expected: 26000, counted: 25499, variance: -501, varianceApprovedBy: "emp-sup" });

    const row = await db.get<TillSession & Record<string, unknown>>("SELECT * FROM till_session WHERE id = ?", [session.id]);
    expect(row).toMatchObject({
      status: "closed",
      expected_cash: 26000,
      counted_cash: 25499,
      cash_variance: -501,
      variance_approved_by: "emp-sup",
      z_report_no: 1,
      closed_at: t,
      closed_by: "emp-ama",
    });
    expect(JSON.parse(row!.count_json!)).toEqual({ float: FLOAT, close: short });
    expect(await db.get("SELECT value FROM local_sequence WHERE name = 'z_report'")).toEqual({ value: 1 });
    expect((await auditSince(db, before)).map((e) => [e.action, e.approverId, e.detail])).toEqual([
      ["report.z", null, { number: 1, net: 8500 }],
      ["shift.close", "emp-sup", { z: 1, expected: 26000, counted: 25499, variance: -501 }],
    ]);
    const published = await db.get<{ payload_json: string }>(
      "SELECT payload_json FROM outbox WHERE stream = 'till_session' AND entity_id = ?",
      [session.id],
    );
    expect(JSON.parse(published!.payload_json)).toMatchObject({ status: "closed", z_report_no: 1, count_json: session.count_json });
    expect((await publishedReports(session.id)).at(-1)).toEqual({ report: z, created_at: t, next_try_at: t });
    const zRow = await db.get<{ seq: number; created_by: string; report_json: string }>(
      "SELECT seq, created_by, report_json FROM shift_report WHERE till_session_id = ? AND kind = 'Z'",
      [session.id],
    );
    expect({ ...zRow, report_json: JSON.parse(zRow!.report_json) as unknown }).toEqual({ seq: 1, created_by: "emp-ama", report_json: z });
    expect(await shifts.current()).toBeNull();
    await expect(shifts.xReport(cashier)).rejects.toThrow("no open shift");
  });

  test("the next session numbers its X reports from 1; a variance of exactly the tolerance closes unapproved as Z 2", async () => {
    await shifts.open(cashier, FLOAT);
    expect((await shifts.xReport(cashier)).number).toBe(1);
    const [first, second] = await Promise.allSettled([
      shifts.close({ "5000": 6, "100": 15 }, cashier, supervisor),
      shifts.close({ "5000": 6, "100": 15 }, cashier, supervisor),
    ]);
    expect(first).toMatchObject({ status: "fulfilled", value: { ok: true, report: { number: 2, cash: { variance: -500, varianceApprovedBy: null } } } });
    expect(second).toMatchObject({ status: "rejected", reason: new Error("no open shift") });
    expect(await count("SELECT COUNT(*) n FROM shift_report WHERE kind = 'Z'")).toBe(2);
  });

  test("a Z number read before another close committed fails the whole close and leaves the session open", async () => {
    const other = shiftService(db, "term-02");
    await other.open(supervisor, {});
    const shifts = shiftService(slippedInAfterZRead(() => other.close({}, supervisor)));
    const open = await shifts.open(cashier, FLOAT);
    const before = await lastAuditSeq(db);
    await expect(shifts.close(FLOAT, cashier)).rejects.toMatch(/UNIQUE constraint failed: shift_report/);
    expect((await shifts.current())?.id).toBe(open.id);
    expect(await db.get("SELECT value FROM local_sequence WHERE name = 'z_report'")).toEqual({ value: 3 });
    expect((await auditSince(db, before)).map((e) => e.action)).toEqual(["report.z", "shift.close"]); // the other lane's

    const retried = await shifts.close(FLOAT, cashier);
    expect(retried.ok && retried.report.number).toBe(4);
  });
});

describe("a close while sales put aside on the lane hold cash taken", () => {
  const terminalId = "term-03";
  const putAside = (id: string, terminal: string, at: number, payload: object) => ({
    sql: "INSERT INTO suspended_cart (id, terminal_id, payload_json, suspended_at, suspended_by) VALUES (?, ?, ?, ?, 'emp-ama')",
    params: [id, terminal, JSON.stringify({ id, ...payload }), at],
  });
  const keptWithCash = (at: number) => putAside("kept-cash", terminalId, at, { keptMessage: "Your sale …", taken: [{ kind: "cash", amount: 200 }] });
  const logged: string[] = [];
  const shifts = (client: DatabaseClient = db) =>
    new ShiftService({ db: client }, audit, { storeId: "store-osu", terminalId, timezone: "Africa/Accra", hlc, now, newId, log: (level, text) => void logged.push(`${level} ${text}`) });
  /** What a close writes: the audit trail, the Z number, the session's status. */
  const untouched = async (sessionId: string) => ({
    audit: await lastAuditSeq(db),
    z: await db.get("SELECT value FROM local_sequence WHERE name = 'z_report'"),
    status: await db.get("SELECT status FROM till_session WHERE id = ?", [sessionId]),
  });

  test("only the lane's own sales with cash wait the close, each with its cash summed; nothing is counted or written", async () => {
    const service = shifts();
    const open = await service.open(cashier, FLOAT);
    await db.batch([
      keptWithCash(T0 + 60_000),
      // Suspended after a restart: cash and a payment taken outside the till; only the cash is the drawer's.
      putAside("suspended-cash", terminalId, T0 + 30_000, { taken: [{ kind: "cash", amount: 500 }, { kind: "mobile_money", amount: 900, reference: "MP1" }, { kind: "cash", amount: 50 }] }),
      putAside("momo-only", terminalId, T0, { taken: [{ kind: "mobile_money", amount: 900, reference: "MP2" }] }),
      putAside("nothing-taken", terminalId, T0, { keptMessage: "Your sale …" }),
      putAside("other-lane", "term-04", T0, { taken: [{ kind: "cash", amount: 700 }] }),
    ]);
    const held = [
      { saleId: "suspended-cash", cashier: "emp-ama", at: T0 + 30_000, cash: 550 },
      { saleId: "kept-cash", cashier: "emp-ama", at: T0 + 60_000, cash: 200 },
    ];
    expect(await service.cashHeld()).toEqual(held);
    const before = await untouched(open.id);
    expect(await service.close(FLOAT, cashier, supervisor)).toEqual({ ok: false, reason: "cash_held", held });
    expect(await untouched(open.id)).toEqual(before);

    // Recalled (taken off the suspended sales) and finished or voided: the close goes on.
    await db.batch([{ sql: "DELETE FROM suspended_cart WHERE id IN ('kept-cash', 'suspended-cash')", params: [] }]);
    expect(await service.close(FLOAT, cashier)).toMatchObject({ ok: true, report: { cash: { variance: 0 } } });
  });

  test("a sale put aside with cash after the close read the lane fails the close's batch whole, and the close says which sale", async () => {
    const service = shifts(slippedInAfterZRead(() => db.batch([keptWithCash(T0 + 90_000)])));
    const open = await service.open(cashier, FLOAT);
    const before = await untouched(open.id);
    logged.length = 0;
    expect(await service.close(FLOAT, cashier)).toEqual({
      ok: false,
      reason: "cash_held",
      held: [{ saleId: "kept-cash", cashier: "emp-ama", at: T0 + 90_000, cash: 200 }],
    });
    expect(await untouched(open.id)).toEqual(before);
    // A close that waits is no failure to write.
    expect(logged).toEqual([]);

    await db.batch([{ sql: "DELETE FROM suspended_cart WHERE id = 'kept-cash'", params: [] }]);
    expect(await service.close(FLOAT, cashier)).toMatchObject({ ok: true });
    expect(await shifts().current()).toBeNull();
  });
});

describe("a closed till through the pages' SQL", () => {
  const terminalId = "term-05";
  const sold: FixtureSale = {
    id: "sale-c1",
    receipt_no: "L01-20260101-000101",
    subtotal: 1000,
    total: 1000,
    lines: [{ qty_milli: 1000, unit_price: 1000 }],
    payments: [{ tender: "card", approved_amount: 1000 }],
  };
  const row = (table: string, values: Record<string, unknown>) => insertStatement(table, values);
  const saleOutbox = (saleId: string) => row("outbox", { stream: "sale", entity_id: saleId, payload_json: JSON.stringify({ total: 1000 }), hlc: "h", created_at: t, next_try_at: t });

  test("a paid-out, a completed sale and a second Z into it, a seal of an open sale, a sealed sale's outbox payload and a settled journal row are each refused, naming what it keeps; the next close numbers its Z and closes", async () => {
    const shifts = shiftService(db, terminalId);
    const till = await shifts.open(cashier, FLOAT);
    // A card sale written whole as the lane writes it, its payment's journal settled with it; and an
    // open sale, which the lane never writes.
    await db.batch([
      row("payment_journal", { payment_id: "sale-c1-p1", sale_id: "sale-c1", request_json: "{}", status: "captured", updated_at: t }),
      ...saleStatements(till.id, sold, t),
      saleOutbox("sale-c1"),
      { sql: "UPDATE payment_journal SET status = 'settled', updated_at = ? WHERE sale_id = ?", params: [t, "sale-c1"] },
      row("sale", { id: "sale-open", store_id: "store-osu", terminal_id: terminalId, till_session_id: till.id, employee_id: "emp-ama", business_date: "2026-01-01", status: "open", started_at: t, hlc: "h" }),
    ]);
    const closed = await shifts.close(FLOAT, cashier, supervisor);
    const z = closed.ok ? closed.report.number : 0;
    expect(z).toBeGreaterThan(0);

    const refused: [string, Statement, string][] = [
      [
        "a paid-out",
        row("cash_movement", { id: "cm-late", till_session_id: till.id, kind: "paid_out", amount: 5000, reason: "fuel", employee_id: "emp-ama", approved_by: "emp-sup", at: t, hlc: "h" }),
        "closed till session takes no more cash movements",
      ],
      ["a completed sale", saleStatements(till.id, { ...sold, id: "sale-late", receipt_no: "L01-20260101-000102" }, t)[0]!, "closed till session takes no more sales"],
      [
        "a second Z",
        row("shift_report", { id: "z-late", till_session_id: till.id, kind: "Z", seq: z + 1, report_json: "{}", created_at: t, created_by: "emp-ama" }),
        "closed till session takes no report beyond its Z",
      ],
      ["a seal of the open sale", saleOutbox("sale-open"), "only a finalised sale is sealed"],
      [
        "the sealed sale's outbox payload",
        { sql: "UPDATE outbox SET payload_json = ? WHERE stream = 'sale' AND entity_id = ?", params: [JSON.stringify({ total: 1 }), "sale-c1"] },
        "outbox row of sealed sale is immutable",
      ],
      ["its settled journal row", { sql: "UPDATE payment_journal SET status = 'reversed' WHERE payment_id = ?", params: ["sale-c1-p1"] }, "settled payment journal row is immutable"],
    ];
    const kept = () =>
      Promise.all([
        db.all("SELECT id, status FROM sale WHERE till_session_id = ? ORDER BY id", [till.id]),
        db.all("SELECT id FROM cash_movement WHERE till_session_id = ?", [till.id]),
        db.all("SELECT id, kind, seq FROM shift_report WHERE till_session_id = ?", [till.id]),
        db.all("SELECT sale_id FROM sale_sealed WHERE sale_id IN ('sale-c1', 'sale-open')"),
        db.all("SELECT payload_json FROM outbox WHERE stream = 'sale' AND entity_id IN ('sale-c1', 'sale-open')"),
        db.all("SELECT status, updated_at FROM payment_journal WHERE payment_id = 'sale-c1-p1'"),
      ]);
    const before = await kept();
    for (const [what, statement, text] of refused) await expect(db.batch([statement]), what).rejects.toMatch(new RegExp(`^${text}: `));
    expect(await kept()).toEqual(before);

    // Its sending is still marked on the sealed sale's outbox row.
    await db.batch([{ sql: "UPDATE outbox SET attempts = attempts + 1, acked_at = ? WHERE stream = 'sale' AND entity_id = ?", params: [t, "sale-c1"] }]);
    await shifts.open(cashier, FLOAT);
    expect(await shifts.close(FLOAT, cashier)).toMatchObject({ ok: true, report: { number: z + 1 } });
    expect(await shifts.current()).toBeNull();
  });
});
