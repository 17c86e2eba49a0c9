import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { HybridLogicalClock } from "../src/core/db/hlc";
import { LaneRepository } from "../src/core/db/laneRepository";
import { insertStatement } from "../src/core/db/statements";
import type { CartSnapshot, FiscalRecord, PaymentRow, SaleLineRow, SaleRecords } from "../src/core/sale/records";
import { startHost, type RunningHost } from "./host";

let host: RunningHost;
let db: DevHttpDatabaseClient;
let repo: LaneRepository;
let t = 1700000000000;
let ids = 0;
const SESSION = "ts-1";

beforeAll(async () => {
  host = await startHost();
  db = new DevHttpDatabaseClient(host.token, host.base);
  const now = () => t;
  repo = new LaneRepository(db, {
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
  test("writes every row in one batch, settles the journal and clears this cart's checkpoint", async () => {
    const id = "sale-1";
    await repo.checkpoint(snapshot(id));
    await repo.journalPayment({ paymentId: `${id}-p2`, from: null, to: "captured", at: t }, {
      saleId: id,
      idempotencyKey: `${id}-k2`,
      amountMinor: 600,
      currency: "GHS",
      tender: "mobile_money",
      allowPartial: false,
    });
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
    await repo.saveCompletedSale(records);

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
    expect(await db.get("SELECT status, updated_at FROM payment_journal WHERE sale_id = ?", [id])).toEqual({ status: "settled", updated_at: t });
    expect(await repo.loadCheckpoint()).toBeNull();
    expect(await repo.externalRefUsed("mobile_money", "  REF123 ")).toBe(true);
    expect(await repo.externalRefUsed("card", "REF123")).toBe(false);
    expect(await repo.externalRefUsed("mobile_money", "ref123")).toBe(false);
  });

  test("leaves another cart's checkpoint alone", async () => {
    await repo.checkpoint(snapshot("cart-on-screen"));
    await repo.saveCompletedSale(sale("sale-2", "L01-20231114-000002", [line("sale-2", 1, "p-1")], [payment("sale-2", 1, "cash")]));
    expect((await repo.loadCheckpoint())?.id).toBe("cart-on-screen");
  });

  test.each([
    { title: "a receipt number already stored", receiptNo: "L01-20231114-000001", ref: "NEW-REF", error: /UNIQUE constraint failed: sale\.receipt_no/ },
    { title: "an external reference already used", receiptNo: "L01-20231114-000009", ref: "REF123", error: /UNIQUE constraint failed: external_payment_ref/ },
  ])("a refused sale leaves nothing behind: $title", async ({ receiptNo, ref, error }) => {
    const tables = ["sale", "sale_line", "payment", "external_payment_ref", "stock_movement", "outbox", "cart_checkpoint"];
    const before = await Promise.all(tables.map(count));
    const id = "sale-refused";
    const records = sale(id, receiptNo, [line(id, 1, "p-1")], [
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
