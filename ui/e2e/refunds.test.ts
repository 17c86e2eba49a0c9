// Refunds through the real host, of sales made by the sale engine: the return's rows, paying
// back through the card terminal, concurrent refunds, a failed write after a card refund, the
// credit note and the X report.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { AuditLog, type AuditRow } from "../src/core/db/auditLog";
import { completeSale } from "../src/core/sale/completion/completeSale";
import type { AdapterOutcome, PaymentRequest, RefundRequest as AdapterRefundRequest } from "../src/core/sale/paymentTypes";
import { makeActor } from "../src/core/staff/permissions";
import { ShiftService } from "../src/core/till/shiftService";
import { SwitchedOffAdapter } from "../src/boot/switchedOffAdapter";
import { DemoCardTerminal } from "../src/devices/demoCardTerminal";
import { escPosToText } from "../src/devices/escPosToText";
import { renderTextReceipt } from "../src/devices/renderTextReceipt";
import { findSales } from "../src/refund/refundReads";
import { RefundService, type RefundServiceDeps } from "../src/refund/refundService";
import { paidUnrecordedDetail, REFUND_IN_PROGRESS_DETAIL, unsettledDetail } from "../src/refund/refundRefusals";
import type { RefundApproval, RefundPick, RefundRequest, RefundResult } from "../src/refund/refundTypes";
import { startHost, type RunningHost } from "./host";
import { installEventSource } from "./support/eventSource";
import { composeLane, scanOf, type Lane } from "./support/lane";

const cashier = makeActor("emp-sefi", {});
const supervisor = makeActor("emp-sup", { refund: null });

let host: RunningHost;
let lane: Lane;
let till: string;

beforeAll(async () => {
  installEventSource();
  host = await startHost();
  lane = await composeLane(host);
  till = await lane.openTill();
});
afterAll(async () => {
  await host.stop();
});

const rows = <T extends Record<string, unknown>>(sql: string, params: unknown[] = []) => lane.db.all<T>(sql, params);
const count = async (sql: string, params: unknown[] = []) => (await lane.db.get<{ n: number }>(sql, params))!.n;
const returnsOf = (saleId: string) => count("SELECT COUNT(*) AS n FROM sale WHERE original_sale_id = ?", [saleId]);
const auditCount = () => count("SELECT COUNT(*) AS n FROM audit_log");

/** A sale completed by the sale engine, paid in cash or on the demo card terminal. */
async function sale(items: Array<[string, number]>, how: "cash" | "card" = "cash", on: Lane = lane) {
  const cart = on.newCart();
  for (const [id, qty] of items) {
    const added = cart.addFromIntent(scanOf(id, qty), cashier);
    if (!added.ok) throw new Error(added.reason);
  }
  const tender = on.newTender(cart);
  const paid = how === "cash" ? tender.addCash(tender.due) : await tender.payElectronic("card");
  if (!paid.ok) throw new Error(paid.reason);
  return completeSale(cart, tender, on.deps, on.context(cart), { openDrawer: false });
}

async function lineIds(saleId: string, service = lane.refunds) {
  const receipt = await service.load(saleId);
  return receipt!.lines.map((l) => l.lineId);
}

const approval = (tillSessionId = till): RefundApproval => ({ cashier, cashierName: "Sefi", approver: supervisor, tillSessionId });
const request = (saleId: string, lines: RefundPick[], over: Partial<RefundRequest> = {}): RefundRequest => ({
  saleId, lines, restockingPct: 0, adjustment: 0, adjustmentReason: "", payout: "original", reason: "Wrong item", restock: true, ...over,
});

function ok(result: RefundResult) {
  if (!result.ok) throw new Error(`${result.reason}: ${result.detail ?? ""}`);
  return result;
}

test("find: newest first without filters, by receipt text as typed in any case, by business date; never a return", async () => {
  lane.clock.t += 60_000;
  const older = await sale([["water", 1000]]);
  lane.clock.t += 60_000;
  const newer = await sale([["cola", 1000], ["malt", 1000]]);
  const [olderLine] = await lineIds(older.records.sale.id);
  ok(await lane.refunds.execute(request(older.records.sale.id, [{ lineId: olderLine!, qtyMilli: 1000 }]), approval()));

  const recent = await lane.refunds.find();
  expect(recent.slice(0, 2).map((s) => s.receiptNo)).toEqual([newer.receiptNo, older.receiptNo]);
  expect(recent.some((s) => s.receiptNo.includes("-R"))).toBe(false);
  expect(await lane.refunds.find({ limit: 1 })).toEqual([
    { saleId: newer.records.sale.id, receiptNo: newer.receiptNo, completedAt: lane.clock.t, total: 1700, itemCount: 2, cashierId: "emp-sefi", refundedTotal: 0, fullyRefunded: false },
  ]);
  expect((await lane.refunds.find({ receiptNo: ` ${older.receiptNo.toLowerCase()} ` })).map((s) => s.refundedTotal)).toEqual([500]);
  // "_" and "%" are matched as typed, not as wildcards.
  expect(await lane.refunds.find({ receiptNo: "0_" })).toEqual([]);
  expect(await lane.refunds.find({ receiptNo: "%" })).toEqual([]);
  expect((await lane.refunds.find({ date: "2026-01-31" })).length).toBeGreaterThanOrEqual(2);
  expect(await lane.refunds.find({ date: "2026-01-30" })).toEqual([]);
});

test("find by receipt number or its last digits: the same answers as a substring search, through the index", async () => {
  const sold = await sale([["water", 1000]]);
  const scan = (text: string) =>
    rows<{ id: string }>(
      "SELECT id FROM sale WHERE kind = 'sale' AND status = 'completed' AND receipt_no LIKE ? ORDER BY completed_at DESC LIMIT 50",
      [`%${text}%`],
    );
  const digits = sold.receiptNo.slice(-4);
  for (const text of [sold.receiptNo, digits, digits.slice(-3), digits.slice(-2), sold.receiptNo.slice(0, 6), "-2026"]) {
    const found = await lane.refunds.find({ receiptNo: text.toLowerCase() });
    // Sales completed in the same millisecond may come in either order.
    expect(found.map((s) => s.saleId).sort(), text).toEqual((await scan(text)).map((r) => r.id).sort());
    expect(found.map((s) => s.completedAt)).toEqual(found.map((s) => s.completedAt).sort((a, b) => b - a));
  }
  expect((await lane.refunds.find({ receiptNo: digits })).map((s) => s.saleId)).toContain(sold.records.sale.id);

  const sent: Array<{ sql: string; params: unknown[] }> = [];
  const spy = { ...lane.db, all: (sql: string, params: unknown[] = []) => (sent.push({ sql, params }), lane.db.all(sql, params)) };
  await findSales(spy as typeof lane.db, { receiptNo: sold.receiptNo });
  const plan = (await rows<{ detail: string }>(`EXPLAIN QUERY PLAN ${sent[0]!.sql}`, sent[0]!.params)).map((r) => r.detail);
  expect(plan.join("; ")).toMatch(/SEARCH s USING INTEGER PRIMARY KEY/);
  expect(plan.filter((d) => /\bSCAN (s|sale)\b/.test(d))).toEqual([]);
});

describe("a cash sale refunded in two parts", () => {
  test("leaves return rows that point at the sale, stock back, the outbox, an intact audit chain, and then nothing left", async () => {
    // Sugar 3 × 1400 (standard rated) and bread 1000 (exempt), paid 5200 cash.
    const sold = await sale([["sugar", 3000], ["bread", 1000]]);
    const saleId = sold.records.sale.id;
    const [sugar, bread] = await lineIds(saleId);

    const first = ok(await lane.refunds.execute(request(saleId, [{ lineId: sugar!, qtyMilli: 1000 }, { lineId: bread!, qtyMilli: 1000 }], { restockingPct: 5, reason: "  Wrong item " }), approval()));
    expect(first).toMatchObject({ receiptNo: expect.stringMatching(/^L01-20260131-R\d{6}$/), cashOut: 2280, b: { subtotal: 2400, restockingFee: 120, payout: 2280 } });
    expect(await rows("SELECT kind, status, original_sale_id, till_session_id, employee_id, subtotal, tax_total, total, adjustment_total, refund_reason, void_approved_by FROM sale WHERE id = ?", [first.refundId])).toEqual([
      { kind: "return", status: "completed", original_sale_id: saleId, till_session_id: till, employee_id: "emp-sefi", subtotal: -2400, tax_total: -233, total: -2280, adjustment_total: 120, refund_reason: "Wrong item", void_approved_by: "emp-sup" },
    ]);
    expect(await rows("SELECT line_no, product_id, qty_milli, net_amount, tax_amount, original_line_id FROM sale_line WHERE sale_id = ? ORDER BY line_no", [first.refundId])).toEqual([
      { line_no: 1, product_id: "sugar", qty_milli: -1000, net_amount: -1400, tax_amount: -233, original_line_id: sugar },
      { line_no: 2, product_id: "bread", qty_milli: -1000, net_amount: -1000, tax_amount: 0, original_line_id: bread },
    ]);
    // Every tax rate of the sale that a returned class carries, with the class's whole taxable amount.
    const saleTaxes = await rows<{ tax_rate_id: string }>("SELECT tax_rate_id FROM sale_tax WHERE sale_id = ?", [saleId]);
    const returnTaxes = await rows<{ tax_rate_id: string; taxable_amount: number; tax_amount: number }>("SELECT tax_rate_id, taxable_amount, tax_amount FROM sale_tax WHERE sale_id = ? ORDER BY tax_rate_id", [first.refundId]);
    expect(returnTaxes.map((t) => t.tax_rate_id).sort()).toEqual(saleTaxes.map((t) => t.tax_rate_id).sort());
    expect(returnTaxes.filter((t) => t.tax_rate_id.startsWith("tr-gh26")).map((t) => t.taxable_amount)).toEqual([-1167, -1167, -1167]);
    expect(returnTaxes.reduce((s, t) => s + t.tax_amount, 0)).toBe(-233);
    expect(await rows("SELECT tender, approved_amount, processor_ref, entry_mode, verified_by FROM payment WHERE sale_id = ?", [first.refundId])).toEqual([
      { tender: "cash", approved_amount: -2280, processor_ref: null, entry_mode: "local", verified_by: "emp-sup" },
    ]);
    expect(await rows("SELECT product_id, qty_delta_milli, reason FROM stock_movement WHERE ref_id IN (SELECT id FROM sale_line WHERE sale_id = ?) ORDER BY product_id", [first.refundId])).toEqual([
      { product_id: "bread", qty_delta_milli: 1000, reason: "return" },
      { product_id: "sugar", qty_delta_milli: 1000, reason: "return" },
    ]);
    expect(first.model.footerLines.slice(0, 4)).toEqual(["Refund of receipt " + sold.receiptNo, "Restocking fee kept: 1.20", "Reason:   Wrong item ", "Approved by emp-sup"]);
    const printed = escPosToText(renderTextReceipt(first.model, { columns: 42, openDrawer: false, logoRaster: null }));
    expect(printed).toContain("REFUND");
    expect(printed).toContain("Restocking fee kept: 1.20");

    const second = ok(await lane.refunds.execute(request(saleId, [{ lineId: sugar!, qtyMilli: 2000 }], { adjustment: 200, adjustmentReason: "damaged box", restock: false }), approval()));
    expect(second).toMatchObject({ cashOut: 2600, b: { subtotal: 2800, payout: 2600 } });
    // The last return of a line takes its exact remainder: the two returns add up to the line.
    expect(await rows("SELECT SUM(qty_milli) AS qty, SUM(net_amount) AS amount, SUM(tax_amount) AS tax FROM sale_line WHERE original_line_id = ?", [sugar])).toEqual([
      { qty: -3000, amount: -4200, tax: -(sold.records.lines[0]!.tax_amount) },
    ]);
    expect(await count("SELECT COUNT(*) AS n FROM stock_movement WHERE ref_id IN (SELECT id FROM sale_line WHERE sale_id = ?)", [second.refundId])).toBe(0);
    expect(second.model.footerLines).toContain("Adjustment kept: 2.00 (damaged box)");
    const outbox = await rows<{ entity_id: string; payload_json: string }>("SELECT entity_id, payload_json FROM outbox WHERE stream = 'refund' AND entity_id IN (?, ?)", [first.refundId, second.refundId]);
    expect(outbox.map((o) => o.entity_id)).toEqual([first.refundId, second.refundId]);
    expect(JSON.parse(outbox[1]!.payload_json)).toMatchObject({ sale: { id: second.refundId, total: -2600 }, stock: [] });

    const [found] = await lane.refunds.find({ receiptNo: sold.receiptNo });
    expect(found).toMatchObject({ saleId, refundedTotal: 5200, fullyRefunded: true, itemCount: 2 });

    const before = await auditCount();
    const third = await lane.refunds.execute(request(saleId, [{ lineId: bread!, qtyMilli: 1000 }], { payout: "cash" }), approval());
    expect(third).toEqual({ ok: false, reason: "quantity_exceeds_remaining" });
    expect(await returnsOf(saleId)).toBe(2);
    expect(await auditCount()).toBe(before);

    const chain = await rows<AuditRow & Record<string, unknown>>("SELECT * FROM audit_log ORDER BY seq");
    expect(await AuditLog.verify(chain)).toEqual({ ok: true, count: chain.length });
    const ofRefund = (id: string) => chain.filter((r) => r.entity_id === id).map((r) => r.action);
    expect(ofRefund(first.refundId)).toEqual(["refund.started", "refund.completed"]);
  });

  test("the credit note is stamped against the sale's own stamp; with the authority offline it waits and the refund completes", async () => {
    const sold = await sale([["pie", 1000]]);
    const [pie] = await lineIds(sold.records.sale.id);
    const stamped = ok(await lane.refunds.execute(request(sold.records.sale.id, [{ lineId: pie!, qtyMilli: 1000 }]), approval()));
    expect(stamped.model.fiscal).toMatchObject({ pending: false, authority: "GRA-EVAT" });
    const note = await rows<{ status: string; kind: string; receipt_json: string }>("SELECT status, kind, receipt_json FROM fiscal_record WHERE sale_id = ?", [stamped.refundId]);
    expect(note.map((n) => [n.kind, n.status])).toEqual([["refund", "stamped"]]);
    expect(JSON.parse(note[0]!.receipt_json)).toMatchObject({ kind: "refund", total: 1200, original: { localReceiptNo: sold.receiptNo, sdcId: sold.model.fiscal && "sdcId" in sold.model.fiscal ? sold.model.fiscal.sdcId : "" } });

    lane.authority!.online = false;
    const again = await sale([["pie", 1000]]);
    const [pie2] = await lineIds(again.records.sale.id);
    const waiting = ok(await lane.refunds.execute(request(again.records.sale.id, [{ lineId: pie2!, qtyMilli: 1000 }]), approval()));
    lane.authority!.online = true;
    expect(waiting.model.fiscal).toMatchObject({ pending: true, counter: expect.any(Number) });
    const status = () => rows("SELECT status FROM fiscal_record WHERE sale_id = ?", [waiting.refundId]);
    expect(await status()).toEqual([{ status: "pending" }]);
    await lane.fiscal!.flush();
    expect(await status()).toEqual([{ status: "stamped" }]);
  });
});

describe("paying back a card", () => {
  class CountingCard extends DemoCardTerminal {
    refunds = 0;
    /** Runs while the terminal pays back, before the refund is recorded. */
    during: () => Promise<unknown> = async () => undefined;
    override async refund(request: AdapterRefundRequest) {
      this.refunds += 1;
      const answer = await super.refund(request);
      await this.during();
      return answer;
    }
  }

  test("to the original card through the demo terminal; with card switched off it is refused and nothing is written", async () => {
    const sold = await sale([["milo", 1000]], "card");
    const saleId = sold.records.sale.id;
    const cardPayment = sold.records.payments[0]!;
    const [milo] = await lineIds(saleId);
    const pick = [{ lineId: milo!, qtyMilli: 1000 }];

    const switchedOff = new RefundService({ ...lane.refundDeps, adapterFor: () => new SwitchedOffAdapter("Card terminal") });
    expect(await switchedOff.execute(request(saleId, pick), approval())).toEqual({
      ok: false,
      reason: "electronic_refund_unavailable",
      detail: "Card refunds are not supported by this terminal: choose Cash or Store credit.",
    });
    expect(await returnsOf(saleId)).toBe(0);

    const refunded = ok(await lane.refunds.execute(request(saleId, pick), approval()));
    expect(refunded).toMatchObject({ cashOut: 0, b: { payout: 4600, tenders: [{ kind: "card", amount: 4600, originalPaymentId: cardPayment.id }] } });
    const [row] = await rows<{ tender: string; approved_amount: number; processor_ref: string; entry_mode: string; receipt_lines: string }>("SELECT tender, approved_amount, processor_ref, entry_mode, receipt_lines FROM payment WHERE sale_id = ?", [refunded.refundId]);
    expect(row).toMatchObject({ tender: "card", approved_amount: -4600, processor_ref: `refund-of:${cardPayment.id}`, entry_mode: "integrated" });
    expect(JSON.parse(row!.receipt_lines)).toEqual([expect.stringMatching(/^Refund ref RF/)]);
    expect(refunded.model.payments).toEqual([{ label: "Card refund", amount: 4600 }]);
    expect((await lane.refunds.load(saleId))!.payments[0]!.refunded).toBe(4600);
  });

  /** A card sale of one item, and a refund service whose demo terminal counts its refunds. */
  async function cardSale() {
    const card = new CountingCard(() => lane.clock.t);
    const service = new RefundService({ ...lane.refundDeps, adapterFor: () => card });
    const sold = await sale([["butter", 1000]], "card");
    const saleId = sold.records.sale.id;
    const [butter] = await lineIds(saleId);
    return { card, service, sold, saleId, pick: [{ lineId: butter!, qtyMilli: 1000 }] };
  }

  test("goods returned in cash by another page just before the card refund claims the sale: refused before the terminal is asked", async () => {
    const { card, saleId, pick } = await cardSale();
    // Another lane page takes the goods back in cash after this one read the sale, just before
    // it stores its claim on the sale.
    const other = new RefundService(lane.refundDeps);
    let cashRefund: RefundResult | undefined;
    const racing: RefundServiceDeps["audit"] = {
      append: (...entries) => lane.audit.append(...entries),
      write: async (entries, statements) => {
        if (!cashRefund && entries.some((e) => e.action === "refund.electronic_requested"))
          cashRefund = await other.execute(request(saleId, pick, { payout: "cash" }), approval());
        return lane.audit.write(entries, statements);
      },
    };
    const service = new RefundService({ ...lane.refundDeps, audit: racing, adapterFor: () => card });

    expect(await service.execute(request(saleId, pick), approval())).toEqual({ ok: false, reason: "quantity_exceeds_remaining" });
    expect(cashRefund).toMatchObject({ ok: true });
    expect(card.refunds).toBe(0);
    expect(await returnsOf(saleId)).toBe(1);
    expect(await count("SELECT COUNT(*) AS n FROM refund_request WHERE original_sale_id = ?", [saleId])).toBe(0);
  });

  test("a cash return while a card refund of the sale is unsettled is refused by the database", async () => {
    const { card, service, saleId, pick } = await cardSale();
    card.during = async () => {
      expect(await new RefundService(lane.refundDeps).execute(request(saleId, pick, { payout: "cash" }), approval())).toEqual({
        ok: false, reason: "refund_in_progress", detail: REFUND_IN_PROGRESS_DETAIL,
      });
    };
    ok(await service.execute(request(saleId, pick), approval()));
    expect(card.refunds).toBe(1);
    expect(await returnsOf(saleId)).toBe(1);
  });

  test("when the audit entry of the terminal's answer cannot be written, the return still records the card refund, once", async () => {
    const { card, saleId, pick } = await cardSale();
    const audit: RefundServiceDeps["audit"] = {
      append: (...entries) => lane.audit.append(...entries),
      write: (entries, statements) => (entries.some((e) => e.action === "refund.electronic_sent") ? Promise.reject("write refused") : lane.audit.write(entries, statements)),
    };
    const service = new RefundService({ ...lane.refundDeps, audit, adapterFor: () => card });

    ok(await service.execute(request(saleId, pick), approval()));
    expect(await service.execute(request(saleId, pick), approval())).toMatchObject({ ok: false, reason: "quantity_exceeds_remaining" });
    expect(card.refunds).toBe(1);
    expect(await returnsOf(saleId)).toBe(1);
  });

  test("a refund the terminal declined, its answer recorded, leaves the sale refundable", async () => {
    const declined = await cardSale();
    declined.card.mode = "decline";
    expect(await declined.service.execute(request(declined.saleId, declined.pick), approval())).toEqual({
      ok: false, reason: "electronic_refund_failed", detail: "Card: Refund declined (demo). Choose Cash or Store credit.",
    });
    // Another page, which knows only what is stored, may refund it in cash.
    ok(await new RefundService(lane.refundDeps).execute(request(declined.saleId, declined.pick, { payout: "cash" }), approval()));
  });

  describe("a refund whose outcome was never recorded", () => {
    const settledBy = (saleId: string) => rows<{ outcome: string; settled_by: string | null }>("SELECT outcome, settled_by FROM refund_request WHERE original_sale_id = ?", [saleId]);

    /** A card sale whose refund the terminal was asked for, and which left no answer behind. */
    async function unanswered(how: "rejects" | "declined, not recorded" | "paid, not recorded") {
      const sold = await cardSale();
      let service = sold.service;
      if (how === "rejects") sold.card.during = () => Promise.reject(new Error("terminal link lost"));
      if (how === "declined, not recorded") {
        sold.card.mode = "decline";
        const audit: RefundServiceDeps["audit"] = {
          append: (...entries) => lane.audit.append(...entries),
          write: (entries, statements) => (entries.some((e) => e.action === "refund.electronic_failed") ? Promise.reject("disk full") : lane.audit.write(entries, statements)),
        };
        service = new RefundService({ ...lane.refundDeps, audit, adapterFor: () => sold.card });
      }
      if (how === "paid, not recorded") {
        const audit: RefundServiceDeps["audit"] = {
          append: (...entries) => lane.audit.append(...entries),
          write: (entries, statements) => (entries.some((e) => ["refund.electronic_sent", "refund.completed"].includes(e.action)) ? Promise.reject("disk full") : lane.audit.write(entries, statements)),
        };
        service = new RefundService({ ...lane.refundDeps, audit, adapterFor: () => sold.card });
      }
      const answer = await service.execute(request(sold.saleId, sold.pick), approval());
      expect(answer).toEqual({
        ok: false,
        reason: "refund_unsettled",
        detail: how === "paid, not recorded" ? paidUnrecordedDetail("card") : unsettledDetail("card"),
      });
      sold.card.mode = "approve";
      sold.card.during = async () => undefined;
      return sold;
    }

    test.each(["rejects", "declined, not recorded", "paid, not recorded"] as const)(
      "terminal %s: no refund of the sale until settled; the demo terminal cannot answer by key, so a supervisor settles it",
      async (how) => {
        const { card, saleId, pick } = await unanswered(how);
        const fresh = new RefundService({ ...lane.refundDeps, adapterFor: () => card });
        for (const payout of ["original", "cash"] as const)
          expect(await fresh.execute(request(saleId, pick, { payout }), approval())).toEqual({ ok: false, reason: "refund_in_progress", detail: REFUND_IN_PROGRESS_DETAIL });
        expect(card.refunds).toBe(1);

        // The demo terminal remembers only its payments: its "not found" is not asked for.
        expect(await fresh.lookUpUnsettled(saleId)).toBe(0);
        const receipt = (await fresh.load(saleId))!;
        expect(receipt.unsettled).toEqual([
          expect.objectContaining({
            asked: expect.objectContaining({ saleId, lines: pick }),
            requests: [expect.objectContaining({ tender: "card", label: "Card", amount: 3900, outcome: "asked", approverName: null, idempotencyKey: expect.any(String) })],
          }),
        ]);
        const { refundId, requests } = receipt.unsettled[0]!;
        const requestId = requests[0]!.requestId;
        expect(await fresh.settle(requestId, "not_paid_back", { ...approval(), approver: cashier })).toEqual({ ok: false, reason: "supervisor_required" });
        // Past the terminal's time-out: no page can still be waiting on its answer.
        lane.clock.t += lane.cfg.payments.cardTimeoutSeconds * 1000;
        const auditBefore = await auditCount();
        if (how === "paid, not recorded") {
          const written = await fresh.settle(requestId, "paid_back", approval());
          expect(written).toMatchObject({ ok: true, settled: "paid_back", cashOut: 0, refundId, model: { payments: [{ label: "Card refund", amount: 3900 }] } });
          expect((await fresh.load(saleId))!).toMatchObject({ unsettled: [], payments: [{ refunded: 3900 }] });
          expect(await settledBy(saleId)).toEqual([{ outcome: "refunded", settled_by: supervisor.employeeId }]);
        } else {
          expect(await fresh.settle(requestId, "not_paid_back", approval())).toEqual({ ok: true, settled: "not_paid_back" });
          expect(await fresh.settle(requestId, "not_paid_back", approval())).toMatchObject({ ok: false, reason: "nothing_to_settle" });
          expect(await settledBy(saleId)).toEqual([{ outcome: "not_refunded", settled_by: supervisor.employeeId }]);
          ok(await fresh.execute(request(saleId, pick, { payout: "cash" }), approval()));
        }
        expect(await returnsOf(saleId)).toBe(1);
        expect(card.refunds).toBe(1);
        const settled = await rows<{ action: string; approver_id: string; detail_json: string }>("SELECT action, approver_id, detail_json FROM audit_log WHERE seq > ? AND action = 'refund.electronic_settled'", [auditBefore]);
        expect(settled).toEqual([expect.objectContaining({ approver_id: supervisor.employeeId })]);
        const stored = await rows<AuditRow & Record<string, unknown>>("SELECT * FROM audit_log ORDER BY seq");
        expect(await AuditLog.verify(stored)).toEqual({ ok: true, count: stored.length });
      },
    );

    /** A provider that keeps its refunds by the key they were asked with, whose answer to the lane is lost. */
    class KeyedProvider extends DemoCardTerminal {
      readonly refundsByKey = true;
      readonly kept = new Map<string, AdapterOutcome>();
      answerLost = true;
      override async refund(request: AdapterRefundRequest) {
        const answer = await super.refund(request);
        this.kept.set(request.idempotencyKey, answer.status === "refunded"
          ? { status: "approved", approvedAmountMinor: request.amountMinor, processorRef: answer.processorRef, standIn: false, receiptLines: [] }
          : { status: "declined", code: "R", message: answer.message });
        if (this.answerLost) throw new Error("connection reset");
        return answer;
      }
      override async lookup(request: PaymentRequest): Promise<AdapterOutcome> {
        return this.kept.get(request.idempotencyKey) ?? super.lookup(request);
      }
    }

    test.each([
      ["paid back", "approve", "refunded"],
      ["declined", "decline", "not_refunded"],
    ] as const)("a provider that keeps refunds by key is looked up first and its answer recorded: %s", async (_, mode, outcome) => {
      const provider = new KeyedProvider(() => lane.clock.t);
      provider.mode = mode;
      const service = new RefundService({ ...lane.refundDeps, adapterFor: () => provider });
      const sold = await sale([["butter", 1000]], "card");
      const saleId = sold.records.sale.id;
      const pick = [{ lineId: (await lineIds(saleId))[0]!, qtyMilli: 1000 }];
      expect(await service.execute(request(saleId, pick), approval())).toMatchObject({ ok: false, reason: "refund_unsettled" });

      expect(await service.lookUpUnsettled(saleId)).toBe(1);
      const [looked] = await rows<{ detail_json: string }>("SELECT detail_json FROM audit_log WHERE action = 'refund.electronic_looked_up' ORDER BY seq DESC LIMIT 1");
      expect(JSON.parse(looked!.detail_json)).toMatchObject({ originalSaleId: saleId, answer: mode === "approve" ? "approved" : "declined" });
      expect(await settledBy(saleId)).toEqual([{ outcome, settled_by: null }]);
      const receipt = (await service.load(saleId))!;
      if (outcome === "refunded") {
        // Known paid: the supervisor can only write the return, with the provider's reference.
        const { refundId, requests } = receipt.unsettled[0]!;
        expect(requests).toEqual([expect.objectContaining({ outcome: "refunded", providerRef: expect.stringMatching(/^RF/) })]);
        expect(await service.settle(requests[0]!.requestId, "not_paid_back", approval())).toMatchObject({ ok: false, reason: "nothing_to_settle" });
        expect(service.settlement(receipt, [])).toMatchObject({ next: null, leftTotal: 0, modes: ["as_asked"] });
        lane.clock.t += lane.cfg.payments.cardTimeoutSeconds * 1000;
        const written = await service.finish(refundId, "as_asked", approval());
        expect(written).toMatchObject({ ok: true, settled: "paid_back" });
        const [row] = await rows<{ receipt_lines: string }>("SELECT receipt_lines FROM payment WHERE sale_id = ?", [(written as { refundId: string }).refundId]);
        expect(JSON.parse(row!.receipt_lines)).toEqual([expect.stringMatching(/^Refund ref RF/)]);
      } else {
        expect(receipt.unsettled).toEqual([]);
        provider.mode = "approve";
        provider.answerLost = false;
        ok(await service.execute(request(saleId, pick), approval()));
      }
      expect(await returnsOf(saleId)).toBe(1);
    });
  });
});

test("two refunds of one sale started together: the second sees what the first took", async () => {
  const sold = await sale([["oil", 2000]]);
  const saleId = sold.records.sale.id;
  const [oil] = await lineIds(saleId);
  const all = request(saleId, [{ lineId: oil!, qtyMilli: 2000 }], { payout: "cash" });
  const one = request(saleId, [{ lineId: oil!, qtyMilli: 1000 }], { payout: "cash" });

  const answers = await Promise.all([lane.refunds.execute(one, approval()), lane.refunds.execute(all, approval()), lane.refunds.execute(one, approval())]);
  expect(answers.map((a) => (a.ok ? "ok" : a.reason))).toEqual(["ok", "quantity_exceeds_remaining", "ok"]);
  expect(await rows("SELECT -SUM(qty_milli) AS qty, -SUM(net_amount) AS amount FROM sale_line WHERE original_line_id = ?", [oil])).toEqual([
    { qty: 2000, amount: sold.records.lines[0]!.net_amount },
  ]);
});

test("the X report of the till session counts the refund, its fee kept and the cash paid out", async () => {
  const shifts = new ShiftService(lane.repo, lane.audit, { storeId: lane.cfg.storeId, terminalId: lane.cfg.terminalId, timezone: "Africa/Accra", hlc: lane.hlc, now: () => lane.clock.t });
  const sold = await sale([["tissue", 2000]]);
  const before = await shifts.xReport(supervisor);
  const [tissue] = await lineIds(sold.records.sale.id);
  ok(await lane.refunds.execute(request(sold.records.sale.id, [{ lineId: tissue!, qtyMilli: 1000 }], { restockingPct: 10 }), approval()));
  const after = await shifts.xReport(supervisor);

  expect(after.sales.count).toBe(before.sales.count);
  expect(after.refunds).toEqual({ count: before.refunds.count + 1, amount: before.refunds.amount + 3420, retained: before.refunds.retained + 380 });
  expect(after.cash.cashRefunds - before.cash.cashRefunds).toBe(3420);
  expect(before.cash.expected - after.cash.expected).toBe(3420);
});
