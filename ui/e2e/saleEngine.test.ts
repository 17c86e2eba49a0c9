// The sale engine against the real host: payment sessions journalled through the lane repository,
// and a finalised sale saved into the real schema.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { HybridLogicalClock } from "../src/core/db/hlc";
import { LaneRepository } from "../src/core/db/laneRepository";
import { insertStatement } from "../src/core/db/statements";
import { MARKET_GH } from "../src/core/pricing/market";
import { finaliseSale } from "../src/core/sale/finaliseSale";
import { PaymentSession } from "../src/core/sale/paymentSession";
import type { PaymentAdapter, PaymentRequest } from "../src/core/sale/paymentTypes";
import { taxRateId } from "../src/core/sale/saleContext";
import { TenderSet } from "../src/core/sale/tenderSet";
import { cashier, item, makeCart, NOON_2026_01_31, sequentialIds, supervisor } from "../src/core/sale/testing/saleFixtures";
import { approval, ScriptedAdapter } from "../src/core/sale/testing/scriptedAdapter";
import { startHost, type RunningHost } from "./host";

let host: RunningHost;
let db: DevHttpDatabaseClient;
let repo: LaneRepository;
const now = () => NOON_2026_01_31;

beforeAll(async () => {
  host = await startHost();
  db = new DevHttpDatabaseClient(host.token, host.base);
  repo = new LaneRepository(db, { terminalId: "term-01", hlc: new HybridLogicalClock("L01", now), now, newId: sequentialIds("repo") });
  await db.batch([
    insertStatement("till_session", {
      id: "till-1",
      store_id: "store-osu",
      terminal_id: "term-01",
      employee_id: "emp-cashier",
      business_date: "2026-01-31",
      status: "open",
      opening_float: 10000,
      opened_at: NOON_2026_01_31,
      hlc: "1769860800000-0000-L01",
    }),
  ]);
});
afterAll(async () => {
  await host.stop();
});

const journalRow = (paymentId: string) =>
  db.get<{ sale_id: string; status: string; request_json: string; detail_json: string | null }>(
    "SELECT sale_id, status, request_json, detail_json FROM payment_journal WHERE payment_id = ?",
    [paymentId],
  );

function tenderWith(adapter: PaymentAdapter, prefix: string) {
  const cart = makeCart({ newId: sequentialIds(`${prefix}-line`) });
  const tender = new TenderSet({
    cart,
    market: MARKET_GH,
    saleId: cart.id,
    newId: sequentialIds(prefix),
    createSession: (request) =>
      new PaymentSession(request, { adapter, now, sleep: async () => undefined, onTransition: (t) => repo.journalPayment(t, request) }),
    reverse: async () => "reversed",
  });
  return { cart, tender };
}

describe("payment journal", () => {
  test("the pending entry is stored before the provider is asked, then the outcome", async () => {
    let seenByProvider: string | undefined;
    const adapter = new ScriptedAdapter(async (req: PaymentRequest) => {
      seenByProvider = (await journalRow(req.paymentId))?.status;
      return approval(req.amountMinor, { processorRef: "T123" });
    });
    const { cart, tender } = tenderWith(adapter, "a");
    cart.addFromIntent(item("rice"), cashier);
    expect((await tender.payElectronic("card")).ok).toBe(true);
    expect(seenByProvider).toBe("pending");
    const row = (await journalRow("a-1"))!;
    expect(row.status).toBe("captured");
    expect(row.sale_id).toBe(cart.id);
    expect(JSON.parse(row.request_json)).toMatchObject({ paymentId: "a-1", idempotencyKey: "a-2", amountMinor: 1000, tender: "card" });
    expect(JSON.parse(row.detail_json!)).toEqual({ approved: 1000, ref: "T123", standIn: false });
  });

  test("a provider that never answers leaves an open unknown entry for recovery", async () => {
    const { cart, tender } = tenderWith(new ScriptedAdapter("reject"), "b");
    cart.addFromIntent(item("rice"), cashier);
    expect(await tender.payElectronic("card")).toMatchObject({ ok: false, reason: "unknown" });
    const open = await repo.openPayments();
    expect(open.find((p) => p.paymentId === "b-1")).toMatchObject({ saleId: cart.id, status: "unknown", request: { paymentId: "b-1" } });
  });
});

test("a finalised sale fits the lane database and settles its journal", async () => {
  const { cart, tender } = tenderWith(new ScriptedAdapter(approval(1500, { processorRef: "T9", panLast4: "4821" })), "c");
  cart.addFromIntent(item("rice", { priceMinor: 1000 }), cashier);
  const beer = cart.addFromIntent(item("beer"), cashier);
  cart.addFromIntent(item("milk"), cashier);
  const voided = cart.addFromIntent(item("rice"), cashier);
  if (!beer.ok || !voided.ok) throw new Error("not added");
  cart.voidLine(voided.line.id, supervisor);
  cart.discountLine(beer.line.id, { pctPpm: 100000 }, supervisor);
  cart.verifyAge("dob_entry", cashier, "1990-05-01");
  expect((await tender.payElectronic("card", { amount: 1500 })).ok).toBe(true);
  expect(tender.addCash(2000).ok).toBe(true);

  const receiptSeq = await repo.nextSeq("receipt");
  const sale = finaliseSale(cart, tender, MARKET_GH, {
    storeId: "store-osu", terminalId: "term-01", terminalCode: "L01", receiptPrefix: "L01", fiscalDeviceId: "FD-01",
    training: false, storeName: "Osu Market", storeAddress: [], sellerTaxId: "", storePhone: "", footerLines: [], taxRateId,
    tillSessionId: "till-1", startedAt: NOON_2026_01_31, completedAt: NOON_2026_01_31, cashierName: "Ama", employeeId: "emp-cashier", receiptSeq,
  });
  await repo.saveCompletedSale(sale.records);

  const stored = await db.get<{ receipt_no: string; total: number; change_given: number }>("SELECT receipt_no, total, change_given FROM sale WHERE id = ?", [cart.id]);
  expect(stored).toEqual({ receipt_no: `L01-20260131-${String(receiptSeq).padStart(6, "0")}`, total: sale.records.sale.total, change_given: sale.records.sale.change_given });
  const lines = await db.all<{ voided: number }>("SELECT voided FROM sale_line WHERE sale_id = ? ORDER BY line_no", [cart.id]);
  expect(lines.map((l) => l.voided)).toEqual([0, 0, 0, 0, 1]);
  const taxes = await db.all<{ tax_rate_id: string }>("SELECT tax_rate_id FROM sale_tax WHERE sale_id = ? ORDER BY tax_rate_id", [cart.id]);
  expect(taxes.map((t) => t.tax_rate_id)).toEqual(["EXEMPT:none", "tr-gh26-getfl", "tr-gh26-nhil", "tr-gh26-vat", "tr-gh26-zero"]);
  expect((await journalRow("c-1"))!.status).toBe("settled");
});
