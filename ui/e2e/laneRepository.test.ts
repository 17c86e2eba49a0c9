import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { HybridLogicalClock } from "../src/core/db/hlc";
import { IpcDatabaseClient } from "../src/core/db/ipcDatabaseClient";
import { LaneRepository } from "../src/core/db/laneRepository";
import { insertStatement } from "../src/core/db/statements";
import type { CartSnapshot, FiscalRecord, PaymentRow, SaleLineRow, SaleRecords } from "../src/core/sale/records";
import { startHost, type RunningHost } from "./host";
import { batchSql, recordingBridge } from "./support/recordingBridge";

let host: RunningHost;
let db: DevHttpDatabaseClient;
let repo: LaneRepository;
let wire: ReturnType<typeof recordingBridge>;
let t = 1700000000000;
let ids = 0;
const SESSION = "ts-1";

beforeAll(async () => {
  host = await startHost();
  db = new DevHttpDatabaseClient(host.token, host.base);
  wire = recordingBridge(host.token, host.base);
  const now = () => t;
  repo = new LaneRepository(new IpcDatabaseClient(wire), {
    storeId: "store-osu",
    terminalId: "term-01",
    hlc: new HybridLogicalClock("L01", now),
    now,
    newId: () => `id-${++ids}`,
  });
  await db.batch([
    insertStatement("till_session", {
      id: SESSION,
      store_id: "store-osu",
      terminal_id: "term-01",
      employee_id: "emp-1",
      business_date: "2023-11-14",
      status: "open",
      opening_float: 10000,
      opened_at: t,
      hlc: "1700000000000-0000-L01",
    }),
  ]);
});
afterAll(async () => {
  await host.stop();
});

const count = async (table: string) => (await db.get<{ n: number }>(`SELECT COUNT(*) n FROM ${table}`))!.n;

function line(saleId: string, lineNo: number, productId: string, over: Partial<SaleLineRow> = {}): SaleLineRow {
  return {
    id: `${saleId}-l${lineNo}`,
    sale_id: saleId,
    line_no: lineNo,
    product_id: productId,
    parent_line_id: null,
    scanned_code: null,
    entry_method: "scan",
    description: productId,
    qty_milli: 1000,
    weight_g: null,
    tare_g: null,
    unit_price: 500,
    price_source: "list",
    original_unit_price: null,
    override_by: null,
    tax_class_id: "STD",
    extended_amount: 500,
    discount_amount: 0,
    tax_amount: 0,
    net_amount: 500,
    age_verified_by: null,
    age_check_method: null,
    voided: 0,
    voided_at: null,
    voided_by: null,
    void_approved_by: null,
    created_at: t,
    ...over,
  };
}

function payment(saleId: string, seq: number, tender: string, over: Partial<PaymentRow> = {}): PaymentRow {
  return {
    id: `${saleId}-p${seq}`,
    sale_id: saleId,
    seq,
    tender,
    status: "captured",
    requested_amount: 1000,
    approved_amount: 1000,
    idempotency_key: `${saleId}-k${seq}`,
    processor_ref: null,
    auth_code: null,
    card_brand: null,
    pan_last4: null,
    emv_aid: null,
    stand_in: 0,
    receipt_lines: "[]",
    entry_mode: tender === "cash" ? "local" : "integrated",
    verified_by: null,
    created_at: t,
    updated_at: t,
    ...over,
  };
}

function sale(id: string, receiptNo: string, lines: SaleLineRow[], payments: PaymentRow[]): SaleRecords {
  return {
    sale: {
      id,
      store_id: "store-osu",
      terminal_id: "term-01",
      till_session_id: SESSION,
      employee_id: "emp-1",
      receipt_no: receiptNo,
      business_date: "2023-11-14",
      kind: "sale",
      status: "completed",
      training_mode: 0,
      loyalty_member_id: null,
      original_sale_id: null,
      subtotal: 1000,
      discount_total: 0,
      tax_total: 0,
      rounding_adj: 0,
      total: 1000,
      tendered_total: 1000,
      change_given: 0,
      started_at: t,
      completed_at: t,
    },
    lines,
    lineDiscounts: [],
    taxes: [],
    payments,
  };
}

const snapshot = (id: string, suspendedAt = t): CartSnapshot => ({
  version: 1,
  id,
  lines: [],
  memberId: null,
  coupons: [],
  basketManual: null,
  suspendedAt,
  suspendedBy: "emp-1",
});

describe("counters", () => {
  test("start at 1 and rise by one, each name on its own", async () => {
    expect(await repo.nextSeq("receipt")).toBe(1);
    expect(await repo.nextSeq("receipt")).toBe(2);
    expect(await repo.nextCounter("MRC-DEMO-01")).toBe(1);
    expect(await db.get("SELECT value FROM local_sequence WHERE name = ?", ["fiscal:MRC-DEMO-01"])).toEqual({ value: 1 });
  });
});

describe("the completed-sale save", () => {
  test("writes every row in one batch and settles the journal of the payments it keeps; the cart's checkpoint stays, for a stop before the next sale to tell of it", async () => {
    const id = "sale-1";
    await repo.checkpoint(snapshot(id));
    const journalled = (seq: number, to: "captured" | "reversed" | "declined") =>
      repo.journalPayment({ paymentId: `${id}-p${seq}`, from: null, to, at: t }, {
        saleId: id,
        idempotencyKey: `${id}-k${seq}`,
        amountMinor: 600,
        currency: "GHS",
        tender: "mobile_money",
        allowPartial: false,
      });
    // Beside the payment the sale keeps, a card voided on the way and one declined: each keeps what became of it.
    await journalled(2, "captured");
    await journalled(3, "reversed");
    await journalled(4, "declined");
    const lines = [
      line(id, 1, "p-bottle", { qty_milli: 2000 }),
      line(id, 2, "p-voided", { voided: 1, extended_amount: 0, net_amount: 0 }),
      line(id, 3, "p-deposit", { parent_line_id: `${id}-l1` }),
    ];
    const records = sale(id, "L01-20231114-000001", lines, [
      payment(id, 1, "cash", { approved_amount: 400 }),
      payment(id, 2, "mobile_money", { approved_amount: 600, processor_ref: "REF123", entry_mode: "external_manual", verified_by: "emp-sup" }),
    ]);
    records.lineDiscounts = [
      { id: `${id}-l1-d0`, sale_line_id: `${id}-l1`, promotion_id: null, coupon_code: null, kind: "manual_amt", amount: 50, label: "Discount", approved_by: null },
    ];
    records.taxes = [{ sale_id: id, tax_rate_id: "tr-gh26-vat", rate_ppm: 150000, taxable_amount: 800, tax_amount: 120 }];
    t += 10;
    wire.sent.length = 0;
    await repo.saveCompletedSale(records);

    // One batch, in foreign-key order, with its fixed statement texts.
    expect(batchSql(wire.sent)).toHaveLength(1);
    const table = (sql: string) => (sql.startsWith("INSERT INTO ") ? sql.slice(0, sql.indexOf(" (")) : sql);
    const sent = batchSql(wire.sent)[0]!;
    expect(sent.map(table)).toEqual([
      "INSERT INTO sale",
      ...Array(3).fill("INSERT INTO sale_line"),
      "INSERT INTO sale_line_discount",
      "INSERT INTO sale_tax",
      ...Array(2).fill("INSERT INTO payment"),
      "INSERT INTO external_payment_ref",
      ...Array(2).fill("INSERT INTO stock_movement"),
      "INSERT INTO outbox",
      "UPDATE payment_journal SET status = 'settled', updated_at = ? WHERE sale_id = ? AND payment_id IN (SELECT id FROM payment WHERE sale_id = ?)",
    ]);
    expect([sent[8], sent[9], sent[11]]).toEqual([
      "INSERT INTO external_payment_ref (tender, reference, payment_id, sale_id, amount, recorded_at, recorded_by, approved_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      "INSERT INTO stock_movement (id, product_id, qty_delta_milli, reason, ref_id, at, hlc, synced) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      "INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at, next_try_at) VALUES (?, ?, ?, ?, ?, ?)",
    ]);
    expect(await db.all("SELECT discount_amount FROM sale_line WHERE id = ?", [`${id}-l2`])).toEqual([{ discount_amount: 0 }]);

    const stored = await db.get<{ hlc: string }>("SELECT hlc FROM sale WHERE id = ?", [id]);
    const moves = await db.all("SELECT id, product_id, qty_delta_milli, reason, ref_id, at, hlc, synced FROM stock_movement ORDER BY hlc");
    expect(moves).toEqual([
      { id: "id-1", product_id: "p-bottle", qty_delta_milli: -2000, reason: "sale", ref_id: `${id}-l1`, at: t, hlc: "1700000000010-0001-L01", synced: 0 },
      { id: "id-2", product_id: "p-deposit", qty_delta_milli: -1000, reason: "sale", ref_id: `${id}-l3`, at: t, hlc: "1700000000010-0002-L01", synced: 0 },
    ]);
    expect(stored!.hlc).toBe("1700000000010-0000-L01");
    expect(await db.all("SELECT * FROM external_payment_ref")).toEqual([
      { tender: "mobile_money", reference: "REF123", payment_id: `${id}-p2`, sale_id: id, amount: 600, recorded_at: t, recorded_by: "emp-1", approved_by: "emp-sup" },
    ]);
    const outbox = await db.get<{ payload_json: string; hlc: string; created_at: number; next_try_at: number }>(
      "SELECT payload_json, hlc, created_at, next_try_at FROM outbox WHERE stream = 'sale' AND entity_id = ?",
      [id],
    );
    expect(outbox!.hlc).toBe("1700000000010-0003-L01");
    expect([outbox!.created_at, outbox!.next_try_at]).toEqual([t, t]);
    const payload = JSON.parse(outbox!.payload_json) as Record<string, unknown>;
    expect(Object.keys(payload)).toEqual(["sale", "lines", "lineDiscounts", "taxes", "payments", "stock"]);
    expect(payload.sale).toEqual({ ...records.sale, hlc: stored!.hlc });
    expect(payload.stock).toEqual(moves);
    expect(await count("sale_line")).toBe(3);
    expect(await count("sale_line_discount")).toBe(1);
    expect(await count("sale_tax")).toBe(1);
    expect(await db.all("SELECT payment_id, status, updated_at FROM payment_journal WHERE sale_id = ? ORDER BY payment_id", [id])).toEqual([
      { payment_id: `${id}-p2`, status: "settled", updated_at: t },
      { payment_id: `${id}-p3`, status: "reversed", updated_at: t - 10 },
      { payment_id: `${id}-p4`, status: "declined", updated_at: t - 10 },
    ]);
    expect((await repo.loadCheckpoint())?.id).toBe(id);
    expect(await repo.externalRefUsed("mobile_money", "  REF123 ")).toBe(true);
    expect(await repo.externalRefUsed("card", "REF123")).toBe(false);
    expect(await repo.externalRefUsed("mobile_money", "ref123")).toBe(false);
  });

  test("a cash sale writes no external reference and leaves another cart's checkpoint alone", async () => {
    await repo.checkpoint(snapshot("cart-on-screen"));
    const refsBefore = await count("external_payment_ref");
    await repo.saveCompletedSale(sale("sale-2", "L01-20231114-000002", [line("sale-2", 1, "p-1")], [payment("sale-2", 1, "cash")]));
    expect((await repo.loadCheckpoint())?.id).toBe("cart-on-screen");
    expect(await count("external_payment_ref")).toBe(refsBefore);
  });

  test("the pages' SQL neither deletes nor changes a completed sale's payments", async () => {
    const kept = await db.all("SELECT * FROM payment ORDER BY id");
    expect(kept.length).toBeGreaterThan(0);
    await expect(db.all("DELETE FROM payment")).rejects.toMatch(/^payment of finalised sale is never deleted/);
    await expect(db.batch([{ sql: "UPDATE payment SET approved_amount = 0 WHERE sale_id = ?", params: ["sale-1"] }])).rejects.toMatch(
      /^payment of finalised sale is immutable/,
    );
    expect(await db.all("SELECT * FROM payment ORDER BY id")).toEqual(kept);
  });

  const pastExact = /not written: 9007199254740994 is beyond the numbers the lane keeps exactly/;
  test.each([
    { title: "a receipt number already stored", receiptNo: "L01-20231114-000001", ref: "NEW-REF", error: /UNIQUE constraint failed: sale\.receipt_no/ },
    { title: "an external reference already used", receiptNo: "L01-20231114-000009", ref: "REF123", error: /UNIQUE constraint failed: external_payment_ref/ },
    { title: "a line amount past 2^53", receiptNo: "L01-20231114-000010", ref: "NEW-REF", over: { extended_amount: 2 ** 53 + 2 }, error: pastExact },
  ])("a refused sale leaves nothing behind: $title", async ({ receiptNo, ref, over, error }) => {
    const tables = ["sale", "sale_line", "payment", "external_payment_ref", "stock_movement", "outbox", "cart_checkpoint"];
    const before = await Promise.all(tables.map(count));
    const id = "sale-refused";
    const records = sale(id, receiptNo, [line(id, 1, "p-1", over)], [
      payment(id, 1, "mobile_money", { processor_ref: ref, entry_mode: "external_manual" }),
    ]);
    await expect(repo.saveCompletedSale(records)).rejects.toMatch(error);
    expect(await Promise.all(tables.map(count))).toEqual(before);
  });
});

describe("checkpoint, journal and suspended carts", () => {
  test("a checkpoint is replaced in place and removed by null", async () => {
    await repo.checkpoint(null);
    await repo.checkpoint(null);
    expect(await repo.loadCheckpoint()).toBeNull();
    await repo.checkpoint(snapshot("cart-a"));
    await repo.checkpoint({ ...snapshot("cart-b"), coupons: ["X"] });
    expect(await repo.loadCheckpoint()).toEqual({ ...snapshot("cart-b"), coupons: ["X"] });
    expect(await count("cart_checkpoint")).toBe(1);
  });

  test("a checkpoint is forgotten by its cart's id only: one of a sale started since stays", async () => {
    await repo.checkpoint(snapshot("cart-next"));
    await repo.forgetCheckpoint("cart-done");
    expect((await repo.loadCheckpoint())?.id).toBe("cart-next");
    await repo.forgetCheckpoint("cart-next");
    expect(await repo.loadCheckpoint()).toBeNull();
  });

  test("the first journal write fixes sale and request; later writes change the state only", async () => {
    await repo.journalPayment({ paymentId: "pay-9", from: null, to: "pending", at: 1 });
    const request = { saleId: "cart-9", idempotencyKey: "k9", amountMinor: 100, currency: "GHS", tender: "card", allowPartial: true };
    await repo.journalPayment({ paymentId: "pay-9", from: "pending", to: "unknown", payload: { code: "T" }, at: 2 }, request);
    expect(await db.get("SELECT * FROM payment_journal WHERE payment_id = 'pay-9'")).toEqual({
      payment_id: "pay-9",
      sale_id: "",
      request_json: "{}",
      status: "unknown",
      detail_json: '{"code":"T"}',
      updated_at: 2,
    });
    await repo.journalPayment({ paymentId: "pay-8", from: null, to: "captured", at: 3 }, request);
    const open = await repo.openPayments();
    expect(open.filter((p) => p.paymentId.startsWith("pay-")).sort((a, b) => a.paymentId.localeCompare(b.paymentId))).toEqual([
      { paymentId: "pay-8", saleId: "cart-9", request, status: "captured" },
      { paymentId: "pay-9", saleId: "", request: {}, status: "unknown" },
    ]);
    await repo.journalPayment({ paymentId: "pay-9", from: "unknown", to: "reversed", at: 4 });
    expect((await repo.openPayments()).map((p) => p.paymentId)).not.toContain("pay-9");
  });

  test("suspending clears the checkpoint; recall lists oldest first and removes by id", async () => {
    await repo.checkpoint(snapshot("cart-s2"));
    await repo.saveSuspended(snapshot("cart-s2", 2000));
    await repo.saveSuspended(snapshot("cart-s1", 1000));
    expect(await repo.loadCheckpoint()).toBeNull();
    expect((await repo.loadSuspended()).map((s) => s.id)).toEqual(["cart-s1", "cart-s2"]);
    await repo.removeSuspended("cart-s1");
    expect((await repo.loadSuspended()).map((s) => s.id)).toEqual(["cart-s2"]);
  });
});

describe("fiscal records", () => {
  const record = (deviceId: string, counter: number, saleId: string, over: Partial<FiscalRecord> = {}): FiscalRecord => ({
    receipt: {
      kind: "sale",
      saleId,
      localReceiptNo: "L01-20231114-000001",
      deviceId,
      issuedAt: t,
      currency: "GHS",
      sellerTaxId: "C0000000000",
      lines: [],
      taxSummary: [],
      total: 1000,
      payments: [{ kind: "cash", amount: 1000 }],
      counter,
    },
    status: "pending",
    attempts: 0,
    ...over,
  });

  test("pending records update in place and list across devices by device and counter", async () => {
    await repo.save(record("MRC-B", 1, "sale-1"));
    await repo.save(record("MRC-A", 7, "sale-2"));
    await repo.save(record("MRC-B", 1, "sale-1", { attempts: 2, lastError: "unreachable" }));
    const pending = await repo.pending();
    expect(pending.map((r) => [r.receipt.deviceId, r.receipt.counter, r.attempts, r.lastError])).toEqual([
      ["MRC-A", 7, 0, undefined],
      ["MRC-B", 1, 2, "unreachable"],
    ]);
    expect(pending[0]).not.toHaveProperty("lastError");
    expect(pending[1]!.receipt).toEqual(record("MRC-B", 1, "sale-1").receipt);
  });

  test("a stamp is stored once with one fiscal outbox row; a second save is refused whole", async () => {
    const stamp = { authority: "SIM", sdcId: "SDC-1", signature: "sig", qrPayload: "qr", stampedAt: t };
    await repo.save(record("MRC-A", 7, "sale-2", { status: "stamped", attempts: 1, stamp }));
    expect(await db.get("SELECT status, sdc_id, signature, qr_payload, stamped_at, attempts, last_error FROM fiscal_record WHERE device_id = 'MRC-A'")).toEqual({
      status: "stamped",
      sdc_id: "SDC-1",
      signature: "sig",
      qr_payload: "qr",
      stamped_at: t,
      attempts: 1,
      last_error: null,
    });
    const outbox = await db.all<{ payload_json: string }>("SELECT payload_json FROM outbox WHERE stream = 'fiscal'");
    expect(outbox.map((r) => JSON.parse(r.payload_json))).toEqual([{ device_id: "MRC-A", counter: 7, sdc_id: "SDC-1", status: "stamped" }]);
    await expect(repo.save(record("MRC-A", 7, "sale-2", { status: "stamped", attempts: 2, stamp }))).rejects.toMatch(
      /^stamped fiscal record is immutable/,
    );
    expect(await count("outbox WHERE stream = 'fiscal'")).toBe(1);
  });
});

describe("a final sale's records through the pages' SQL", () => {
  const FINAL = ["sale", "sale_line", "sale_line_discount", "sale_tax", "payment", "payment_event", "external_payment_ref", "stock_movement", "cash_movement", "fiscal_record", "till_session", "audit_log"];
  const finalRows = () => Promise.all(FINAL.map((table) => db.all(`SELECT * FROM ${table}`)));

  beforeAll(async () => {
    // Beside sale-1 and sale-2, written whole above and sale-2's fiscal record stamped: the ledgers'
    // rows and a till closed earlier.
    await db.batch([
      { sql: "INSERT INTO payment_event (id, payment_id, to_status, at) VALUES ('pe-1', 'sale-1-p1', 'captured', ?)", params: [t] },
      { sql: "INSERT INTO cash_movement (id, till_session_id, kind, amount, employee_id, at, hlc) VALUES ('cm-1', ?, 'drop', 5000, 'emp-1', ?, 'h')", params: [SESSION, t] },
      { sql: "INSERT INTO audit_log (seq, id, terminal_id, at, hlc, action, prev_hash, hash) VALUES (1, 'au-1', 'term-01', ?, 'h', 'auth.login', 'genesis', 'x')", params: [t] },
      insertStatement("till_session", {
        id: "ts-0",
        store_id: "store-osu",
        terminal_id: "term-01",
        employee_id: "emp-1",
        business_date: "2023-11-13",
        status: "closed",
        opening_float: 10000,
        opened_at: t - 86400000,
        hlc: "1699913600000-0000-L01",
      }),
    ]);
    expect(await db.get("SELECT status FROM fiscal_record WHERE sale_id = 'sale-2'")).toEqual({ status: "stamped" });
  });

  const paymentCols = "id, sale_id, seq, tender, status, requested_amount, approved_amount, idempotency_key, created_at, updated_at";
  const saleCols = "id, store_id, terminal_id, till_session_id, employee_id, receipt_no, business_date, status, total, started_at, completed_at, hlc";
  const lineCols = "id, sale_id, line_no, product_id, entry_method, description, qty_milli, unit_price, price_source, tax_class_id, extended_amount, net_amount, created_at";
  const fiscalCols = "device_id, counter, sale_id, kind, status, receipt_json, issued_at";
  test.each([
    ["a payment replaced for a pesewa", `INSERT OR REPLACE INTO payment (${paymentCols}) SELECT id, sale_id, seq, tender, status, 1, 1, idempotency_key, created_at, updated_at FROM payment WHERE id = 'sale-1-p1'`, "payment of finalised sale is immutable"],
    ["the sale replaced with a total of 1", `INSERT OR REPLACE INTO sale (${saleCols}) SELECT id, store_id, terminal_id, till_session_id, employee_id, receipt_no, business_date, status, 1, started_at, completed_at, hlc FROM sale WHERE id = 'sale-1'`, "sale is finalised and immutable"],
    ["the sale set back to open", `REPLACE INTO sale (${saleCols}) SELECT id, store_id, terminal_id, till_session_id, employee_id, receipt_no, business_date, 'open', total, started_at, completed_at, hlc FROM sale WHERE id = 'sale-1'`, "sale is finalised and immutable"],
    ["a line replaced", `INSERT OR REPLACE INTO sale_line (${lineCols}) SELECT id, sale_id, line_no, product_id, entry_method, description, qty_milli, 1, price_source, tax_class_id, 1, 1, created_at FROM sale_line WHERE id = 'sale-1-l1'`, "line of finalised sale is immutable"],
    ["audit row 1 forged", "INSERT OR REPLACE INTO audit_log (seq, id, terminal_id, at, hlc, action, prev_hash, hash) SELECT seq, id, terminal_id, at, hlc, 'forged', prev_hash, hash FROM audit_log WHERE seq = 1", "audit_log is append-only"],
    ["a further payment", `INSERT INTO payment (${paymentCols}) VALUES ('sale-1-p3', 'sale-1', 3, 'cash', 'captured', 100, 100, 'sale-1-k3', 1, 1)`, "payment of finalised sale is immutable"],
    ["a further line", `INSERT INTO sale_line (${lineCols}) VALUES ('sale-1-l4', 'sale-1', 4, 'p-extra', 'scan', 'Extra', 1000, 500, 'list', 'STD', 500, 500, 1)`, "line of finalised sale is immutable"],
    ["its taxes changed", "UPDATE sale_tax SET tax_amount = 0 WHERE sale_id = 'sale-1'", "tax of finalised sale is immutable"],
    ["its taxes deleted", "DELETE FROM sale_tax", "tax of finalised sale is never deleted"],
    ["the stock movements deleted", "DELETE FROM stock_movement", "stock_movement is append-only"],
    ["the cash movements deleted", "DELETE FROM cash_movement", "cash_movement is append-only"],
    ["the payment events deleted", "DELETE FROM payment_event", "payment_event is append-only"],
    ["a closed till's float changed", "UPDATE till_session SET opening_float = 0 WHERE id = 'ts-0'", "closed till session is immutable"],
    ["a stamped fiscal record replaced back to pending", `INSERT OR REPLACE INTO fiscal_record (${fiscalCols}) SELECT device_id, counter, sale_id, kind, 'pending', receipt_json, issued_at FROM fiscal_record WHERE sale_id = 'sale-2'`, "stamped fiscal record is immutable"],
  ])("%s is refused, nothing changed", async (_, sql, error) => {
    const before = await finalRows();
    await expect(db.all(sql)).rejects.toMatch(new RegExp(`^${error}`));
    await expect(db.batch([{ sql: "INSERT INTO local_sequence (name, value) VALUES ('probe', 1)" }, { sql }])).rejects.toMatch(new RegExp(`^${error}`));
    expect(await db.get("SELECT value FROM local_sequence WHERE name = 'probe'")).toBeUndefined();
    expect(await finalRows()).toEqual(before);
  });

  test("a sale reopened, stripped of its payments and completed again in one batch stays as made", async () => {
    const before = await finalRows();
    const reopen = (status: string) => ({
      sql: `INSERT OR REPLACE INTO sale (${saleCols}) SELECT id, store_id, terminal_id, till_session_id, employee_id, receipt_no, business_date, '${status}', 0, started_at, completed_at, hlc FROM sale WHERE id = 'sale-1'`,
    });
    await expect(
      db.batch([reopen("open"), { sql: "DELETE FROM external_payment_ref WHERE sale_id = 'sale-1'" }, { sql: "DELETE FROM payment WHERE sale_id = 'sale-1'" }, reopen("completed")]),
    ).rejects.toMatch(/^sale is finalised and immutable/);
    expect(await finalRows()).toEqual(before);
    expect(await db.get("SELECT status, total, (SELECT COUNT(*) FROM payment WHERE sale_id = 'sale-1') AS payments FROM sale WHERE id = 'sale-1'")).toEqual({
      status: "completed",
      total: 1000,
      payments: 2,
    });
  });
});

describe("the texts sent", () => {
  test("every read and write sends its fixed statement text", async () => {
    const request = { saleId: "cart-w", idempotencyKey: "kw", amountMinor: 100, currency: "GHS", tender: "card", allowPartial: false };
    const steps: [() => Promise<unknown>, string, string[]][] = [
      [() => repo.nextSeq("wire"), "db_query", ["INSERT INTO local_sequence (name, value) VALUES (?, 1) ON CONFLICT(name) DO UPDATE SET value = value + 1 RETURNING value"]],
      [() => repo.externalRefUsed("card", "R"), "db_query", ["SELECT 1 AS x FROM external_payment_ref WHERE tender = ? AND reference = ?"]],
      [() => repo.checkpoint(null), "db_batch", ["DELETE FROM cart_checkpoint WHERE terminal_id = ?"]],
      [
        () => repo.checkpoint(snapshot("cart-w")),
        "db_batch",
        ["INSERT INTO cart_checkpoint (terminal_id, cart_id, payload_json, saved_at) VALUES (?, ?, ?, ?) ON CONFLICT(terminal_id) DO UPDATE SET cart_id = excluded.cart_id, payload_json = excluded.payload_json, saved_at = excluded.saved_at"],
      ],
      [() => repo.loadCheckpoint(), "db_query", ["SELECT payload_json FROM cart_checkpoint WHERE terminal_id = ?"]],
      [() => repo.forgetCheckpoint("cart-w"), "db_batch", ["DELETE FROM cart_checkpoint WHERE terminal_id = ? AND cart_id = ?"]],
      [
        () => repo.journalPayment({ paymentId: "pay-w", from: null, to: "pending", at: 1 }, request),
        "db_batch",
        ["INSERT INTO payment_journal (payment_id, sale_id, request_json, status, detail_json, updated_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(payment_id) DO UPDATE SET status = excluded.status, detail_json = excluded.detail_json, updated_at = excluded.updated_at"],
      ],
      [() => repo.openPayments(), "db_query", ["SELECT payment_id, sale_id, request_json, status FROM payment_journal WHERE status IN ('pending','unknown','captured','partial')"]],
      [
        () => repo.saveSuspended(snapshot("cart-w")),
        "db_batch",
        [
          "INSERT INTO suspended_cart (id, terminal_id, payload_json, suspended_at, suspended_by) VALUES (?, ?, ?, ?, ?)",
          "DELETE FROM cart_checkpoint WHERE terminal_id = ?",
        ],
      ],
      [() => repo.loadSuspended(), "db_query", ["SELECT payload_json FROM suspended_cart WHERE terminal_id = ? ORDER BY suspended_at"]],
      [() => repo.removeSuspended("cart-w"), "db_batch", ["DELETE FROM suspended_cart WHERE id = ?"]],
      [() => repo.nextCounter("MRC-W"), "db_query", ["INSERT INTO local_sequence (name, value) VALUES (?, 1) ON CONFLICT(name) DO UPDATE SET value = value + 1 RETURNING value"]],
      [
        () =>
          repo.save({
            receipt: { kind: "refund", saleId: "sale-1", localReceiptNo: "L01-1", deviceId: "MRC-W", issuedAt: t, currency: "GHS", sellerTaxId: "C0", lines: [], taxSummary: [], total: 0, payments: [], counter: 1 },
            status: "stamped",
            attempts: 1,
            stamp: { authority: "SIM", sdcId: "S", signature: "g", qrPayload: "q", stampedAt: t },
          }),
        "db_batch",
        [
          "INSERT INTO fiscal_record (device_id, counter, sale_id, kind, status, receipt_json, sdc_id, signature, qr_payload, stamped_at, attempts, last_error, issued_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(device_id, counter) DO UPDATE SET status = excluded.status, sdc_id = excluded.sdc_id, signature = excluded.signature, qr_payload = excluded.qr_payload, stamped_at = excluded.stamped_at, attempts = excluded.attempts, last_error = excluded.last_error",
          "INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at, next_try_at) VALUES (?, ?, ?, ?, ?, ?)",
        ],
      ],
      [
        () => repo.pending(),
        "db_query",
        ["SELECT receipt_json, attempts, last_error FROM fiscal_record WHERE status = 'pending' AND status <> 'stamped' ORDER BY device_id, counter"],
      ],
    ];
    for (const [run, command, sql] of steps) {
      wire.sent.length = 0;
      await run();
      const [only, ...more] = wire.sent;
      expect(more).toEqual([]);
      expect(only!.command).toBe(command);
      expect(command === "db_query" ? [only!.args.sql] : batchSql(wire.sent)[0]).toEqual(sql);
    }
  });

  test("params travel in column order; a reference is trimmed, a counter named after its device", async () => {
    wire.sent.length = 0;
    await repo.externalRefUsed("momo", "  AB12 ");
    await repo.nextCounter("MRC-X");
    expect(wire.sent.map((c) => c.args.params)).toEqual([["momo", "AB12"], ["fiscal:MRC-X"]]);
  });

  test("removeSuspended deletes by id whatever the terminal", async () => {
    await db.batch([
      insertStatement("suspended_cart", { id: "cart-other", terminal_id: "term-02", payload_json: "{}", suspended_at: 1, suspended_by: "emp-1" }),
    ]);
    await repo.removeSuspended("cart-other");
    expect(await db.get("SELECT id FROM suspended_cart WHERE id = 'cart-other'")).toBeUndefined();
  });
});

// A sale's own reads and writes must cost the same at any history: each of these searches an index.
test("the pending read and the settling of a sale's journal search their indexes", async () => {
  const plan = async (sql: string) => (await db.all<{ detail: string }>(`EXPLAIN QUERY PLAN ${sql}`)).map((r) => r.detail).join("; ");
  wire.sent.length = 0;
  await repo.pending();
  expect(await plan(String(wire.sent[0]!.args.sql))).toMatch(/^SEARCH fiscal_record USING INDEX ix_fiscal_pending \(status=\?\)/);
  wire.sent.length = 0;
  await repo.saveCompletedSale(sale("s-plan", "L01-PLAN", [line("s-plan", 1, "p1")], [payment("s-plan", 1, "cash")]));
  const settle = batchSql(wire.sent)[0]!.find((sql) => sql.startsWith("UPDATE payment_journal"))!;
  expect(await plan(settle.replace("?", "0").replaceAll("?", "'s-plan'"))).toMatch(/^SEARCH payment_journal USING INDEX ix_payment_journal_sale/);
});

