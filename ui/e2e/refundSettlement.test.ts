// Electronic refunds over two tenders that stopped part way, settled through the lane's own
// services against the real host, with terminals that answer as each case needs: a supervisor
// records each tender from the terminal's records, then finishes what is left. The return
// records exactly what went back and what was paid to finish it, once; a tender never asked is
// never recorded as paid back, by the services or by the database. Nothing is settled while a
// terminal may still be answering for the page that asked it: the lane's clock is moved past
// the terminal's time-out before each settling step. A terminal that answers after its time-out,
// once the request was settled, holds the sale until a supervisor settles that too.
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { AuditLog, type AuditRow } from "../src/core/db/auditLog";
import { insertStatement } from "../src/core/db/statements";
import { completeSale } from "../src/core/sale/completion/completeSale";
import type { AdapterOutcome, PaymentRequest, RefundRequest as AdapterRefundRequest } from "../src/core/sale/paymentTypes";
import { makeActor } from "../src/core/staff/permissions";
import { ShiftService } from "../src/core/till/shiftService";
import { DemoCardTerminal } from "../src/devices/demoCardTerminal";
import { DemoMobileMoneyGateway } from "../src/devices/demoMobileMoneyGateway";
import { MobileMoneyAdapter } from "../src/devices/mobileMoneyAdapter";
import { RefundService, type RefundServiceDeps } from "../src/refund/refundService";
import {
  awaitingTerminalDetail,
  CONFLICT_DETAIL,
  partPaidDetail,
  REFUND_IN_PROGRESS_DETAIL,
  REPAY_DETAIL,
  timedOutDetail,
  unsettledDetail,
} from "../src/refund/refundRefusals";
import type { FinishMode, RefundApproval, RefundPick, RefundRequest, RefundResult, SettleResult } from "../src/refund/refundTypes";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { installEventSource } from "./support/eventSource";
import { composeLane, laneTimers, scanOf, type Lane } from "./support/lane";
import { lanePage, openReceipt, settleByKeyboard, unsettledCard } from "./support/refundPages";
import { textNow } from "./support/textNow";
import { paced } from "./support/pace";

const cashier = makeActor("emp-sefi", {});
const supervisor = makeActor("emp-sup", { refund: null });

let host: RunningHost;
let lane: Lane;
let till: string;
let browser: Browser;

beforeAll(async () => {
  installEventSource();
  host = await startHost();
  lane = await composeLane(host);
  till = await lane.openTill();
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await host.stop();
});

/** How long the card terminal may take to answer, as the lane waits for it. */
const cardTimeout = () => lane.cfg.payments.cardTimeoutSeconds * 1000;
/** The clock past the time-out of every request asked so far: no page can still be waiting on one. */
const pastTimeOut = () => void (lane.clock.t += cardTimeout());

const approval = (): RefundApproval => ({ cashier, cashierName: "Sefi", approver: supervisor, tillSessionId: till });
const rows = <T extends Record<string, unknown>>(sql: string, params: unknown[] = []) => lane.db.all<T>(sql, params);

type Answer = "pay" | "lose" | "decline";

/** A card terminal that answers each refund as the case needs; "lose" pays back and its answer never arrives. */
class ScriptedTerminal extends DemoCardTerminal {
  readonly asked: number[] = [];
  /** Runs while the terminal pays back, before its answer reaches the lane. */
  during: () => Promise<unknown> = async () => undefined;
  constructor(private readonly answers: Answer[]) {
    super(() => lane.clock.t);
  }
  override async refund(request: AdapterRefundRequest) {
    const answer = this.answers.shift() ?? "pay";
    this.asked.push(request.amountMinor);
    await this.during();
    if (answer === "decline") return { status: "failed" as const, message: "Refund declined" };
    const paid = await super.refund(request);
    if (answer === "lose") throw new Error("connection reset");
    return paid;
  }
}

/** Butter at 39.00 each, paid in the given parts in order; answers the sale, its receipt number and its payment ids. */
async function sale(parts: ReadonlyArray<readonly ["cash" | "card" | "mobile_money", number]>, butters = 1) {
  const cart = lane.newCart();
  const added = cart.addFromIntent(scanOf("butter", butters * 1000), cashier);
  if (!added.ok) throw new Error(added.reason);
  const tender = lane.newTender(cart);
  for (const [how, amount] of parts) {
    const wallet = how === "mobile_money" ? { wallet: { msisdn: "233241234567", network: "MTN" } } : {};
    const paid = how === "cash" ? tender.addCash(amount) : await tender.payElectronic(how, { amount, ...wallet });
    if (!paid.ok) throw new Error(paid.reason);
  }
  const sold = await completeSale(cart, tender, lane.deps, lane.context(cart), { openDrawer: false });
  const saleId = sold.records.sale.id;
  return { saleId, receiptNo: sold.receiptNo, line: sold.records.lines[0]!.id, payments: sold.records.payments.map((p) => p.id) };
}

const wholeRefund = (saleId: string, lines: RefundPick[], payout: RefundRequest["payout"] = "original"): RefundRequest => ({
  saleId, lines, restockingPct: 0, adjustment: 0, adjustmentReason: "", payout, reason: "Wrong item", restock: true,
});

function service(terminal: ScriptedTerminal) {
  return new RefundService({ ...lane.refundDeps, adapterFor: (kind) => (kind === "card" ? terminal : lane.adapterFor(kind)) });
}

async function settlementOf(refunds: RefundService, saleId: string, picks: RefundPick[] = []) {
  return refunds.settlement((await refunds.load(saleId))!, picks)!;
}

const returnPayments = (saleId: string) =>
  rows("SELECT p.tender, p.approved_amount, p.entry_mode, p.processor_ref FROM payment p JOIN sale r ON r.id = p.sale_id WHERE r.original_sale_id = ? ORDER BY r.completed_at, p.seq", [saleId]);
const returnsOf = (saleId: string) => rows<{ total: number; subtotal: number }>("SELECT total, subtotal FROM sale WHERE original_sale_id = ?", [saleId]);
const settledEntries = async (refundId: string) =>
  (await rows<{ detail_json: string }>("SELECT detail_json FROM audit_log WHERE action = 'refund.electronic_settled' AND entity_id = ? ORDER BY seq", [refundId])).map((r) => JSON.parse(r.detail_json));

async function chainVerifies() {
  const stored = await rows<AuditRow & Record<string, unknown>>("SELECT * FROM audit_log ORDER BY seq");
  expect(await AuditLog.verify(stored)).toEqual({ ok: true, count: stored.length });
}

function ok(result: Awaited<ReturnType<RefundService["execute"]>>) {
  if (!result.ok) throw new Error(`${result.reason}: ${result.detail ?? ""}`);
  return result;
}

function written(result: SettleResult) {
  if (!result.ok || result.settled !== "paid_back") throw new Error(JSON.stringify(result));
  return result;
}

const card = (amount: number, paymentId: string) => ({ tender: "card", approved_amount: -amount, entry_mode: "integrated", processor_ref: `refund-of:${paymentId}` });
const local = (tender: string, amount: number) => ({ tender, approved_amount: -amount, entry_mode: "local", processor_ref: null });

test.each([
  ["the terminal asked again", "as_asked"],
  ["cash", "cash"],
  ["store credit", "store_credit"],
] as const)("two card payments, the first answer lost and paid back: the card never asked is finished by %s, and the return records what went back", async (_, mode: FinishMode) => {
  const { saleId, line, payments: [older, newer] } = await sale([["card", 1950], ["card", 1950]]);
  const terminal = new ScriptedTerminal(["lose"]);
  const refunds = service(terminal);
  expect(await refunds.execute(wholeRefund(saleId, [{ lineId: line, qtyMilli: 1000 }]), approval())).toEqual({ ok: false, reason: "refund_unsettled", detail: unsettledDetail("card") });
  expect(terminal.asked).toEqual([1950]);
  pastTimeOut();

  // The newest payment was asked first; the older one never was, and nothing records it as paid.
  const lost = await settlementOf(refunds, saleId);
  expect(lost).toMatchObject({ next: { originalPaymentId: newer, amount: 1950 }, wentBackTotal: 0 });
  expect(await refunds.settle(lost.next!.requestId, "paid_back", approval())).toEqual({ ok: true, settled: "recorded" });
  expect(await returnsOf(saleId)).toEqual([]);

  const left = await settlementOf(refunds, saleId);
  expect(left).toMatchObject({ next: null, wentBackTotal: 1950, leftTotal: 1950, left: [{ kind: "card", amount: 1950, originalPaymentId: older }], modes: ["as_asked", "cash", "store_credit"] });
  const done = written(await refunds.finish(lost.refundId, mode, approval()));
  expect(done).toMatchObject({ refundId: lost.refundId, cashOut: mode === "cash" ? 1950 : 0, b: { payout: 3900 } });
  expect(await returnPayments(saleId)).toEqual([card(1950, newer!), mode === "as_asked" ? card(1950, older!) : local(mode, 1950)]);
  expect(await returnsOf(saleId)).toEqual([{ total: -3900, subtotal: -3900 }]);
  expect(terminal.asked).toEqual(mode === "as_asked" ? [1950, 1950] : [1950]);
  expect(await settledEntries(lost.refundId)).toEqual([expect.objectContaining({ outcome: "paid_back", amount: 1950 }), expect.objectContaining({ finish: mode })]);

  // Settled once: nothing more to settle, and the goods are not refundable again.
  expect(await refunds.finish(lost.refundId, mode, approval())).toMatchObject({ ok: false, reason: "nothing_to_settle" });
  expect(await refunds.execute(wholeRefund(saleId, [{ lineId: line, qtyMilli: 1000 }], "cash"), approval())).toEqual({ ok: false, reason: "quantity_exceeds_remaining" });
  await chainVerifies();
});

test("the first card paid back, the second's answer lost and not paid by the terminal's records: recorded as not paid back, the rest paid in cash", async () => {
  const { saleId, line, payments: [older, newer] } = await sale([["card", 1950], ["card", 1950]]);
  const terminal = new ScriptedTerminal(["pay", "lose"]);
  const refunds = service(terminal);
  expect(await refunds.execute(wholeRefund(saleId, [{ lineId: line, qtyMilli: 1000 }]), approval())).toEqual({ ok: false, reason: "refund_unsettled", detail: unsettledDetail("card") });

  pastTimeOut();
  const lost = await settlementOf(refunds, saleId);
  expect(lost.requests.map((q) => [q.originalPaymentId, q.outcome])).toEqual([[newer, "refunded"], [older, "asked"]]);
  expect(lost.next?.originalPaymentId).toBe(older);
  expect(await refunds.settle(lost.next!.requestId, "not_paid_back", approval())).toEqual({ ok: true, settled: "recorded" });
  // The same tender cannot be recorded twice, by this page or another.
  expect(await refunds.settle(lost.next!.requestId, "paid_back", approval())).toMatchObject({ ok: false, reason: "nothing_to_settle" });

  expect(await settlementOf(refunds, saleId)).toMatchObject({ wentBackTotal: 1950, leftTotal: 1950, left: [{ originalPaymentId: older }] });
  expect(written(await refunds.finish(lost.refundId, "cash", approval()))).toMatchObject({ cashOut: 1950, model: { payments: [{ label: "Card refund", amount: 1950 }, { label: "Cash refund", amount: 1950 }] } });
  expect(await returnPayments(saleId)).toEqual([card(1950, newer!), local("cash", 1950)]);
  expect(terminal.asked).toEqual([1950, 1950]);
  expect((await settledEntries(lost.refundId)).map((e) => e.outcome ?? e.finish)).toEqual(["not_paid_back", "cash"]);
  await chainVerifies();
});

test("the first card paid back and the second declined: nothing is written until the supervisor has the terminal asked again for the second", async () => {
  const { saleId, line, payments: [older, newer] } = await sale([["card", 1950], ["card", 1950]]);
  const terminal = new ScriptedTerminal(["pay", "decline", "pay"]);
  const refunds = service(terminal);
  expect(await refunds.execute(wholeRefund(saleId, [{ lineId: line, qtyMilli: 1000 }]), approval())).toEqual({ ok: false, reason: "refund_unsettled", detail: partPaidDetail("card") });
  expect(await returnsOf(saleId)).toEqual([]);
  const part = await settlementOf(refunds, saleId);
  expect(part).toMatchObject({ next: null, wentBackTotal: 1950, left: [{ originalPaymentId: older, amount: 1950 }], modes: ["as_asked", "cash", "store_credit"] });
  // The declined request does not hold its payment: the same claim asks for it again.
  written(await refunds.finish(part.refundId, "as_asked", approval()));
  expect(await returnPayments(saleId)).toEqual([card(1950, newer!), card(1950, older!)]);
  expect(terminal.asked).toEqual([1950, 1950, 1950]);
  await chainVerifies();
});

test.each(["paid_back", "not_paid_back"] as const)("cash and card, the card's answer lost, recorded %s: the cash part is paid only when it is handed over", async (outcome) => {
  const { saleId, line, payments: [, cardPayment] } = await sale([["cash", 1000], ["card", 2900]]);
  const terminal = new ScriptedTerminal(["lose"]);
  const refunds = service(terminal);
  const pick = [{ lineId: line, qtyMilli: 1000 }];
  expect(await refunds.execute(wholeRefund(saleId, pick), approval())).toMatchObject({ ok: false, reason: "refund_unsettled" });
  pastTimeOut();
  const lost = await settlementOf(refunds, saleId);
  expect(lost.next).toMatchObject({ tender: "card", amount: 2900 });

  if (outcome === "paid_back") {
    expect(await refunds.settle(lost.next!.requestId, outcome, approval())).toEqual({ ok: true, settled: "recorded" });
    // What the buttons offer is what the return records: the card went back, the cash is left.
    expect(await settlementOf(refunds, saleId)).toMatchObject({ wentBackTotal: 2900, leftTotal: 1000, left: [{ kind: "cash", amount: 1000 }], modes: ["cash", "store_credit"] });
    expect(written(await refunds.finish(lost.refundId, "cash", approval()))).toMatchObject({ cashOut: 1000 });
    expect(await returnPayments(saleId)).toEqual([card(2900, cardPayment!), local("cash", 1000)]);
  } else {
    // Nothing went back: nothing of the refund is written, and the sale is refundable again.
    expect(await refunds.settle(lost.next!.requestId, outcome, approval())).toEqual({ ok: true, settled: "not_paid_back" });
    expect(await returnsOf(saleId)).toEqual([]);
    ok(await refunds.execute(wholeRefund(saleId, pick, "cash"), approval()));
    expect(await returnPayments(saleId)).toEqual([local("cash", 3900)]);
  }
  expect(terminal.asked).toEqual([2900]);
  await chainVerifies();
});

test("a request an earlier release kept only in its audit log settles with the goods the supervisor picks; the rest stay refundable", async () => {
  const { saleId, line, payments: [paid] } = await sale([["card", 7800]], 2);
  const refundId = `old-refund-${saleId}`;
  // As the migration copies it: the money asked, no refund as asked.
  await lane.db.batch([
    insertStatement("refund_request", {
      id: `old-request-${saleId}`, refund_id: refundId, original_sale_id: saleId, original_payment_id: paid, tender: "card", provider: null,
      amount: 3900, idempotency_key: `old-key-${saleId}`, employee_id: "emp-sefi", approver_id: "emp-sup", requested_at: lane.clock.t, request_json: null,
    }),
  ]);
  // What was asked stays as asked: the settlement matches on it.
  await expect(lane.db.batch([{ sql: "UPDATE refund_request SET outcome = 'refunded', tender = 'cash' WHERE refund_id = ?", params: [refundId] }])).rejects.toThrow(
    /a refund request changes only its outcome, once/,
  );
  const terminal = new ScriptedTerminal([]);
  const refunds = service(terminal);
  expect(await refunds.execute(wholeRefund(saleId, [{ lineId: line, qtyMilli: 1000 }], "cash"), approval())).toEqual({ ok: false, reason: "refund_in_progress", detail: REFUND_IN_PROGRESS_DETAIL });

  pastTimeOut();
  const asked = await settlementOf(refunds, saleId);
  expect(asked).toMatchObject({ picksGoods: true, next: { amount: 3900 } });
  expect(await refunds.settle(asked.next!.requestId, "paid_back", approval())).toEqual({ ok: true, settled: "recorded" });
  expect(await settlementOf(refunds, saleId)).toMatchObject({ problem: "select_items", modes: [] });
  expect(await refunds.finish(refundId, "as_asked", approval())).toEqual({ ok: false, reason: "select_items" });
  // Both butters are worth more than went back, and the card paid back is that same payment: the rest is cash or store credit.
  expect(await settlementOf(refunds, saleId, [{ lineId: line, qtyMilli: 2000 }])).toMatchObject({ leftTotal: 3900, modes: ["cash", "store_credit"] });

  const one = [{ lineId: line, qtyMilli: 1000 }];
  expect(await settlementOf(refunds, saleId, one)).toMatchObject({ wentBackTotal: 3900, leftTotal: 0, modes: ["as_asked"] });
  written(await refunds.finish(refundId, "as_asked", approval(), one));
  expect(await rows("SELECT l.qty_milli, l.original_line_id FROM sale_line l WHERE l.sale_id = ?", [refundId])).toEqual([{ qty_milli: -1000, original_line_id: line }]);
  expect(await returnPayments(saleId)).toEqual([card(3900, paid!)]);
  expect(terminal.asked).toEqual([]);
  // The butter it took back is refunded; the other one still is refundable, once.
  expect(await refunds.execute(wholeRefund(saleId, [{ lineId: line, qtyMilli: 2000 }], "cash"), approval())).toEqual({ ok: false, reason: "quantity_exceeds_remaining" });
  ok(await refunds.execute(wholeRefund(saleId, one, "cash"), approval()));
  await chainVerifies();
});

/** A card refund over two card payments, the first answer lost and recorded paid back: the older card is left. */
async function halfWentBack() {
  const sold = await sale([["card", 1950], ["card", 1950]]);
  const refunds = service(new ScriptedTerminal(["lose"]));
  await refunds.execute(wholeRefund(sold.saleId, [{ lineId: sold.line, qtyMilli: 1000 }]), approval());
  pastTimeOut();
  const lost = await settlementOf(refunds, sold.saleId);
  expect(await refunds.settle(lost.next!.requestId, "paid_back", approval())).toMatchObject({ settled: "recorded" });
  return { ...sold, refundId: lost.refundId };
}

/** The lane's audit log for another page, whose writes of an `action` entry wait at the door: `reached` once the first is there, `go` lets them in. */
function heldAudit(action: string) {
  let arrived: () => void = () => undefined;
  const reached = new Promise<void>((r) => (arrived = r));
  let go: () => void = () => undefined;
  const gate = new Promise<void>((r) => (go = r));
  const audit: RefundServiceDeps["audit"] = {
    append: (...entries) => lane.audit.append(...entries),
    write: async (entries, statements) => {
      if (entries.some((e) => e.action === action)) {
        arrived();
        await gate;
      }
      return lane.audit.write(entries, statements);
    },
  };
  return { audit, reached, go: () => go() };
}

test.each([
  ["asks the terminal", "refund.electronic_requested", "as_asked", { ok: false, reason: "payment_exceeds_remaining" }],
  ["pays in cash", "refund.completed", "cash", { ok: false, reason: "refund_in_progress", detail: REFUND_IN_PROGRESS_DETAIL }],
] as const)("two pages finish one refund at once, the other page %s: refused by the database, and the terminal asked once", async (_, action, mode, refused) => {
  const { saleId, payments: [older, newer], refundId } = await halfWentBack();
  // Page B read the refund and holds its write until page A's terminal is paying.
  const b = new ScriptedTerminal(["pay"]);
  const { audit, reached, go } = heldAudit(action);
  const fromB = new RefundService({ ...lane.refundDeps, audit, adapterFor: () => b }).finish(refundId, mode, approval());
  await reached;
  const a = new ScriptedTerminal(["pay"]);
  a.during = async () => {
    go();
    expect(await fromB).toEqual(refused);
  };
  written(await service(a).finish(refundId, "as_asked", approval()));
  expect([a.asked, b.asked]).toEqual([[1950], []]);
  expect(await returnPayments(saleId)).toEqual([card(1950, newer!), card(1950, older!)]);
  await chainVerifies();
});

test("a card never asked of its terminal is refused by the database as paid back, written local or integrated", async () => {
  const { saleId, payments: [older, newer], refundId } = await halfWentBack();
  // The return as the earlier settle wrote it: the card never asked recorded as paid back.
  const at = lane.clock.t;
  const returnRow = {
    id: refundId, store_id: lane.cfg.storeId, terminal_id: lane.cfg.terminalId, till_session_id: till, employee_id: "emp-sefi", business_date: "2026-01-31",
    kind: "return", status: "completed", original_sale_id: saleId, total: -3900, started_at: at, completed_at: at, hlc: lane.hlc.tick(),
  };
  const payment = (seq: number, paymentId: string, entry: string) =>
    insertStatement("payment", {
      id: `${refundId}-${seq}`, sale_id: refundId, seq, tender: "card", status: "captured", requested_amount: -1950, approved_amount: -1950,
      idempotency_key: `${refundId}-${seq}`, processor_ref: `refund-of:${paymentId}`, entry_mode: entry, created_at: at, updated_at: at,
    });
  for (const entry of ["local", "integrated"])
    await expect(lane.db.batch([insertStatement("sale", returnRow), payment(1, newer!, "integrated"), payment(2, older!, entry)])).rejects.toThrow(
      /a payment is paid back only as its terminal paid it back/,
    );
  expect(await returnsOf(saleId)).toEqual([]);
});

test("a provider's \"not found\" frees a request only once its own time-out has passed since it was asked", async () => {
  class NeverReached extends ScriptedTerminal {
    readonly refundsByKey = true;
    override async refund(): Promise<never> {
      throw new Error("connection refused");
    }
    override async lookup(_: PaymentRequest): Promise<AdapterOutcome> {
      return { status: "not_found" };
    }
  }
  const { saleId, line } = await sale([["card", 3900]]);
  const refunds = service(new NeverReached([]));
  const pick = [{ lineId: line, qtyMilli: 1000 }];
  expect(await refunds.execute(wholeRefund(saleId, pick), approval())).toMatchObject({ reason: "refund_unsettled" });
  lane.clock.t += lane.cfg.payments.cardTimeoutSeconds * 1000 - 1;
  expect(await refunds.lookUpUnsettled(saleId)).toBe(0);
  expect((await settlementOf(refunds, saleId)).next).not.toBeNull();
  lane.clock.t += 1;
  expect(await refunds.lookUpUnsettled(saleId)).toBe(1);
  expect((await refunds.load(saleId))!.unsettled).toEqual([]);
  ok(await refunds.execute(wholeRefund(saleId, pick, "cash"), approval()));
});

test("an answer lost: the request is settled neither way, nor the refund finished, until the card's time-out has run since it was asked", async () => {
  const { saleId, line } = await sale([["card", 3900]]);
  const refunds = service(new ScriptedTerminal(["lose"]));
  const asked = lane.clock.t;
  expect(await refunds.execute(wholeRefund(saleId, [{ lineId: line, qtyMilli: 1000 }]), approval())).toMatchObject({ reason: "refund_unsettled" });
  const from = asked + cardTimeout();
  const early = { ok: false, reason: "awaiting_terminal", detail: awaitingTerminalDetail(from, [{ tender: "card" }]) };
  const lost = await settlementOf(refunds, saleId);
  expect(lost).toMatchObject({ settleFrom: from, next: { requestedAt: asked } });

  for (const t of [asked, from - 1]) {
    lane.clock.t = t;
    for (const outcome of ["not_paid_back", "paid_back"] as const) expect(await refunds.settle(lost.next!.requestId, outcome, approval())).toEqual(early);
    expect(await refunds.finish(lost.refundId, "cash", approval())).toEqual(early);
  }
  expect(await rows("SELECT outcome, settled_by FROM refund_request WHERE refund_id = ?", [lost.refundId])).toEqual([{ outcome: "asked", settled_by: null }]);
  expect(await settledEntries(lost.refundId)).toEqual([]);

  lane.clock.t = from;
  expect(await refunds.settle(lost.next!.requestId, "not_paid_back", approval())).toEqual({ ok: true, settled: "not_paid_back" });
  expect(await settledEntries(lost.refundId)).toEqual([expect.objectContaining({ outcome: "not_paid_back" })]);
  await chainVerifies();
});

test.each([
  ["its terminal is paying back", [["card", 3900]], "refund.electronic_sent", 1, ["not_paid_back", "paid_back"]],
  ["its terminal paid the first card back and the second card is not yet asked", [["card", 1950], ["card", 1950]], "refund.electronic_requested", 2, []],
] as const)("while %s, another page can neither settle nor finish the refund, and the first page writes its return once", async (_, parts, action, nth, outcomes) => {
  const { saleId, line, payments } = await sale(parts);
  const otherTerminal = new ScriptedTerminal([]);
  const other = service(otherTerminal);
  const tried: SettleResult[] = [];
  let seen = 0;
  // The other page acts just before the first page stores this step, as a supervisor there may.
  const audit: RefundServiceDeps["audit"] = {
    append: (...entries) => lane.audit.append(...entries),
    write: async (entries, statements) => {
      if (entries.some((e) => e.action === action) && ++seen === nth) {
        const shown = await settlementOf(other, saleId);
        for (const outcome of outcomes) tried.push(await other.settle(shown.next!.requestId, outcome, approval()));
        for (const mode of ["as_asked", "cash", "store_credit"] as const) tried.push(await other.finish(shown.refundId, mode, approval()));
      }
      return lane.audit.write(entries, statements);
    },
  };
  const terminal = new ScriptedTerminal([]);
  const first = new RefundService({ ...lane.refundDeps, audit, adapterFor: (kind) => (kind === "card" ? terminal : lane.adapterFor(kind)) });
  const done = ok(await first.execute(wholeRefund(saleId, [{ lineId: line, qtyMilli: 1000 }]), approval()));

  expect(tried.map((r) => (r.ok ? r.settled : r.reason))).toEqual([...outcomes, "as_asked", "cash", "store_credit"].map(() => "awaiting_terminal"));
  expect([terminal.asked, otherTerminal.asked]).toEqual([parts.map(([, amount]) => amount), []]);
  // The newest payment is paid back first.
  expect(await returnPayments(saleId)).toEqual([...payments].reverse().map((id, i) => card(parts[i]![1], id)));
  expect(await settledEntries(done.refundId)).toEqual([]);
  await chainVerifies();
});


/** A card terminal with its link lost and a mobile-money provider that never answers a refund; each keeps the keys it was asked to cancel. */
class LinkLost extends DemoCardTerminal {
  readonly cancels: string[] = [];
  constructor() {
    super(() => lane.clock.t);
    this.mode = "silent";
  }
  override async cancel(request: PaymentRequest) {
    this.cancels.push(request.idempotencyKey);
  }
}
class SilentMomo extends MobileMoneyAdapter {
  readonly cancels: string[] = [];
  constructor() {
    super("MoMo", Object.assign(new DemoMobileMoneyGateway(), { refund: () => new Promise<never>(() => undefined) }));
  }
  override async cancel(request: PaymentRequest) {
    this.cancels.push(request.idempotencyKey);
  }
}

test.each([
  ["card", () => new LinkLost()],
  ["mobile_money", () => new SilentMomo()],
] as const)("a %s refund whose provider never answers ends at its time-out, not settled, and the provider is asked to cancel", async (kind, provider) => {
  const { saleId, line } = await sale([[kind, 3900]]);
  const never = provider();
  const timers = laneTimers(lane.clock);
  const refunds = new RefundService({ ...lane.refundDeps, after: timers.after, adapterFor: (k) => (k === kind ? never : lane.adapterFor(k)) });
  let answer: RefundResult | null = null;
  const asking = refunds.execute(wholeRefund(saleId, [{ lineId: line, qtyMilli: 1000 }]), approval()).then((a) => (answer = a));
  await expect.poll(timers.waiting).toBe(1);
  const [asked] = await rows<{ requested_at: number; idempotency_key: string }>("SELECT requested_at, idempotency_key FROM refund_request WHERE original_sale_id = ?", [saleId]);
  const timeout = lane.refundDeps.providerTimeoutMs(kind);
  timers.pass(asked!.requested_at + timeout - 1 - lane.clock.t);
  await Promise.resolve();
  expect(answer).toBeNull();
  timers.pass(1);
  expect(await asking).toEqual({ ok: false, reason: "refund_unsettled", detail: timedOutDetail(kind) });
  expect(never.cancels).toEqual([asked!.idempotency_key]);

  // From the moment this page gave up, another may settle it: the request holds the sale till then.
  const other = service(new ScriptedTerminal([]));
  const lost = await settlementOf(other, saleId);
  expect(lost).toMatchObject({ settleFrom: lane.clock.t, next: { tender: kind, outcome: "asked" } });
  expect(await other.execute(wholeRefund(saleId, [{ lineId: line, qtyMilli: 1000 }], "cash"), approval())).toEqual({ ok: false, reason: "refund_in_progress", detail: REFUND_IN_PROGRESS_DETAIL });
  expect(await other.settle(lost.next!.requestId, "not_paid_back", approval())).toEqual({ ok: true, settled: "not_paid_back" });
  ok(await other.execute(wholeRefund(saleId, [{ lineId: line, qtyMilli: 1000 }], "cash"), approval()));
  await chainVerifies();
}, paced(60000));

/**
 * A card refund of one butter whose terminal has not answered when the card's time-out runs out;
 * `answer` has it pay back then.
 */
async function refundAnsweredLate() {
  const sold = await sale([["card", 3900]]);
  let answer: () => void = () => undefined;
  const terminal = new ScriptedTerminal(["pay"]);
  terminal.during = () => new Promise<void>((go) => (answer = go));
  const timers = laneTimers(lane.clock);
  const page = new RefundService({ ...lane.refundDeps, after: timers.after, adapterFor: () => terminal });
  const asking = page.execute(wholeRefund(sold.saleId, [{ lineId: sold.line, qtyMilli: 1000 }]), approval());
  await expect.poll(timers.waiting).toBe(1);
  timers.pass(cardTimeout());
  expect(await asking).toEqual({ ok: false, reason: "refund_unsettled", detail: timedOutDetail("card") });
  const [request] = await rows<{ id: string; refund_id: string }>("SELECT id, refund_id FROM refund_request WHERE original_sale_id = ?", [sold.saleId]);
  return { ...sold, terminal, answer: () => answer(), requestId: request!.id, refundId: request!.refund_id };
}

const conflictsOf = (saleId: string) => rows<{ recorded_as: string; resolution: string | null }>("SELECT recorded_as, resolution FROM refund_conflict WHERE original_sale_id = ?", [saleId]);
const entriesOf = async (refundId: string) =>
  (await rows<{ action: string; detail_json: string }>("SELECT action, detail_json FROM audit_log WHERE entity_id = ? AND action LIKE 'refund.electronic%' ORDER BY seq", [refundId])).map(
    (r) => [r.action, JSON.parse(r.detail_json) as Record<string, unknown>] as const,
  );

/** What the sale's returns paid back, by how: through a terminal, or handed over at the lane. */
async function paidBackOf(saleId: string) {
  const [sums] = await rows<{ integrated: number; local: number }>(
    "SELECT COALESCE(-SUM(CASE WHEN p.entry_mode = 'integrated' THEN p.approved_amount END), 0) AS integrated, " +
      "COALESCE(-SUM(CASE WHEN p.entry_mode = 'local' THEN p.approved_amount END), 0) AS local FROM payment p JOIN sale r ON r.id = p.sale_id WHERE r.original_sale_id = ?",
    [saleId],
  );
  return sums!;
}

test("the terminal pays back after its time-out, once another page recorded it not paid back: the sale waits for a supervisor, who settles it on the screen", async () => {
  const late = await refundAnsweredLate();
  const { saleId, line, receiptNo } = late;
  const page = await lanePage(browser, host);
  try {
    // Another page's supervisor records what the terminal's records show so far: not paid back.
    const screen = await openReceipt(page, receiptNo);
    await expect.poll(() => unsettledCard(page).card.count(), { timeout: 15000 }).toBe(1);
    await settleByKeyboard(page, "Not paid back");
    await expect.poll(() => textNow(screen.getByRole("status")), { timeout: 15000 }).toBe("Recorded as not paid back: this receipt may be refunded again.");

    // A cash refund of the same goods on a third page has read the sale and is about to be written.
    const { audit, reached, go } = heldAudit("refund.completed");
    const cash = new RefundService({ ...lane.refundDeps, audit }).execute(wholeRefund(saleId, [{ lineId: line, qtyMilli: 1000 }], "cash"), approval());
    await reached;

    // The terminal pays now: its answer is kept as a conflict, and the database holds the cash refund back.
    late.answer();
    await expect.poll(() => conflictsOf(saleId)).toEqual([{ recorded_as: "not_refunded", resolution: null }]);
    go();
    expect(await cash).toEqual({ ok: false, reason: "refund_unsettled", detail: CONFLICT_DETAIL });
    expect(late.terminal.asked).toEqual([3900]);
    expect(await paidBackOf(saleId)).toEqual({ integrated: 0, local: 0 });

    // On the screen, a cash refund is refused and the receipt shows the conflict.
    await screen.getByRole("checkbox", { name: /^Return / }).check();
    await screen.getByRole("button", { name: "Cash", exact: true }).click();
    await screen.getByRole("button", { name: "Wrong item" }).click();
    await screen.getByLabel("Supervisor code:PIN or badge").fill("900:9175");
    await screen.getByRole("button", { name: /^Refund GH₵/ }).click();
    await expect.poll(() => textNow(screen.getByRole("alert")), { timeout: 15000 }).toBe(CONFLICT_DETAIL);
    expect(await screen.getByRole("status").count()).toBe(0);
    const { card } = unsettledCard(page);
    await expect.poll(() => card.count()).toBe(1);
    const text = (await card.textContent()) ?? "";
    expect(text).toContain("After this refund was recorded as not paid back, the terminal answered that it paid the money back.");
    expect(text).toMatch(/Terminal's answer\s*paid back \(ref RF\S+\), after it was recorded as not paid back/);
    // What the supervisor looks up in the terminal's records.
    const [asked] = await rows<{ idempotency_key: string }>("SELECT idempotency_key FROM refund_request WHERE id = ?", [late.requestId]);
    expect(text).toContain(`Key${asked!.idempotency_key}`);
    expect(text).toContain("Answered at");
    await page.screenshot({ path: new URL("../../build/screenshots/refund-conflict-1366.png", import.meta.url).pathname });

    // The terminal's records show it paid: the return is written with its card refund, once.
    await settleByKeyboard(page, "Paid back");
    await expect.poll(() => textNow(screen.getByRole("status")), { timeout: 15000 }).toMatch(/^Refund L01-\d{8}-R\d{6} done: GH₵39\.00 paid back\./);
    expect(await paidBackOf(saleId)).toEqual({ integrated: 3900, local: 0 });
    expect(await conflictsOf(saleId)).toEqual([{ recorded_as: "not_refunded", resolution: "paid_back" }]);
    expect(late.terminal.asked).toEqual([3900]);

    // The audit says what happened, in order, and never that the answer was recorded on its request.
    const entries = await entriesOf(late.refundId);
    expect(entries.map(([action]) => action)).toEqual([
      "refund.electronic_requested",
      "refund.electronic_settled",
      "refund.electronic_conflict",
      "refund.electronic_settled",
    ]);
    expect(entries[1]![1]).toMatchObject({ outcome: "not_paid_back" });
    expect(entries[2]![1]).toMatchObject({ requestId: late.requestId, answer: "refunded", recordedAs: "not_refunded", recordedBy: expect.any(String), late: true, providerRef: expect.stringMatching(/^RF/) });
    expect(entries[3]![1]).toMatchObject({ outcome: "paid_back", conflict: true });
    await chainVerifies();
  } finally {
    await page.close();
  }
}, paced(180000));

test("an answer that came in time, recorded only after another page settled the request: kept as a conflict, never as paid back", async () => {
  const { saleId, line } = await sale([["card", 3900]]);
  const { audit, reached, go } = heldAudit("refund.electronic_sent");
  const terminal = new ScriptedTerminal(["pay"]);
  const page = new RefundService({ ...lane.refundDeps, audit, adapterFor: () => terminal });
  const asking = page.execute(wholeRefund(saleId, [{ lineId: line, qtyMilli: 1000 }]), approval());
  await reached;
  pastTimeOut();
  const other = service(new ScriptedTerminal([]));
  const lost = await settlementOf(other, saleId);
  expect(await other.settle(lost.next!.requestId, "not_paid_back", approval())).toEqual({ ok: true, settled: "not_paid_back" });
  go();
  expect(await asking).toEqual({ ok: false, reason: "refund_unsettled", detail: CONFLICT_DETAIL });
  expect((await entriesOf(lost.refundId)).map(([action]) => action)).toEqual(["refund.electronic_requested", "refund.electronic_settled", "refund.electronic_conflict"]);
  expect(await returnsOf(saleId)).toEqual([]);
  expect(await other.execute(wholeRefund(saleId, [{ lineId: line, qtyMilli: 1000 }], "cash"), approval())).toEqual({ ok: false, reason: "refund_unsettled", detail: CONFLICT_DETAIL });
  expect(await settlementOf(other, saleId)).toMatchObject({ next: { requestId: lost.next!.requestId, outcome: "not_refunded", conflict: { providerRef: expect.stringMatching(/^RF/) } } });
  await chainVerifies();
});

test.each([
  ["the terminal's records show it did not pay: the sale is refundable again", "not_paid_back", false],
  ["the goods went back in cash before the answer came: recorded as paid twice, and nothing more is written", "paid_back", true],
] as const)("a conflict settled from the terminal's records, %s", async (_, outcome, cashFirst) => {
  const late = await refundAnsweredLate();
  const { saleId, line } = late;
  const pick = [{ lineId: line, qtyMilli: 1000 }];
  const other = service(new ScriptedTerminal([]));
  expect(await other.settle(late.requestId, "not_paid_back", approval())).toEqual({ ok: true, settled: "not_paid_back" });
  if (cashFirst) ok(await other.execute(wholeRefund(saleId, pick, "cash"), approval()));
  late.answer();
  await expect.poll(() => conflictsOf(saleId)).toEqual([{ recorded_as: "not_refunded", resolution: null }]);
  expect(await other.execute(wholeRefund(saleId, pick, "cash"), approval())).toEqual({ ok: false, reason: "refund_unsettled", detail: CONFLICT_DETAIL });

  const before = await xReport();
  expect(await other.settle(late.requestId, outcome, approval())).toEqual(cashFirst ? { ok: true, settled: "paid_twice", amount: 3900, tender: "card" } : { ok: true, settled: "not_paid_back" });
  expect(await other.settle(late.requestId, outcome, approval())).toMatchObject({ ok: false, reason: "nothing_to_settle" });
  expect(await conflictsOf(saleId)).toEqual([{ recorded_as: "not_refunded", resolution: outcome }]);
  expect((await other.load(saleId))!.unsettled).toEqual([]);
  const [, , , settled] = await entriesOf(late.refundId);
  expect(settled).toEqual(["refund.electronic_settled", expect.objectContaining({ outcome, conflict: true, ...(cashFirst && { paidTwice: true }) })]);
  if (cashFirst) {
    // Paid twice is money out: the card's second payment back counts where refunds are counted.
    expect(countedBy(before, await xReport())).toEqual({ refunds: 3900, count: 0, card: -3900, cash: 0 });
    expect((await other.load(saleId))!.payments).toEqual([expect.objectContaining({ kind: "card", refunded: 3900 })]);
    expect(await other.execute(wholeRefund(saleId, pick, "cash"), approval())).toEqual({ ok: false, reason: "quantity_exceeds_remaining" });
  } else {
    expect(countedBy(before, await xReport())).toEqual({ refunds: 0, count: 0, card: 0, cash: 0 });
    ok(await other.execute(wholeRefund(saleId, pick, "cash"), approval()));
  }
  expect(await paidBackOf(saleId)).toEqual({ integrated: cashFirst ? 3900 : 0, local: 3900 });
  await chainVerifies();
});

const shifts = () =>
  new ShiftService(lane.repo, lane.audit, { storeId: lane.cfg.storeId, terminalId: lane.cfg.terminalId, timezone: "Africa/Accra", hlc: lane.hlc, now: () => lane.clock.t });
const xReport = () => shifts().xReport(supervisor);
/** What the till's report counted between two reports: refunds paid out and their number, and the card and cash tenders' totals. */
function countedBy(before: Awaited<ReturnType<typeof xReport>>, after: Awaited<ReturnType<typeof xReport>>) {
  const tender = (r: typeof before, kind: string) => r.tenders.find((t) => t.tender === kind)?.amount ?? 0;
  return {
    refunds: after.refunds.amount - before.refunds.amount,
    count: after.refunds.count - before.refunds.count,
    card: tender(after, "card") - tender(before, "card"),
    cash: after.cash.cashRefunds - before.cash.cashRefunds,
  };
}

/**
 * A refund of one butter, paid by one tender or by two card payments of which one is asked first,
 * whose terminal or provider has not answered at its time-out; another page then records it paid
 * back from the terminal's records (which writes the return when nothing else is left to pay), and
 * the terminal declines after all.
 */
async function refundDeclinedLate(kind: "card" | "mobile_money", parts: ReadonlyArray<readonly ["card" | "mobile_money", number]> = [[kind, 3900]]) {
  const sold = await sale(parts);
  let answer: () => void = () => undefined;
  const gate = new Promise<void>((go) => (answer = go));
  const declining = {
    ...lane.adapterFor(kind),
    refund: async () => {
      await gate;
      return { status: "failed" as const, message: "Refund declined" };
    },
  };
  const timers = laneTimers(lane.clock);
  const page = new RefundService({ ...lane.refundDeps, after: timers.after, adapterFor: () => declining });
  const asking = page.execute(wholeRefund(sold.saleId, [{ lineId: sold.line, qtyMilli: 1000 }]), approval());
  await expect.poll(timers.waiting).toBe(1);
  timers.pass(lane.refundDeps.providerTimeoutMs(kind));
  expect(await asking).toEqual({ ok: false, reason: "refund_unsettled", detail: timedOutDetail(kind) });
  const [request] = await rows<{ id: string; refund_id: string }>("SELECT id, refund_id FROM refund_request WHERE original_sale_id = ?", [sold.saleId]);
  const other = service(new ScriptedTerminal([]));
  const recorded = await other.settle(request!.id, "paid_back", approval());
  expect(recorded).toMatchObject({ ok: true, settled: parts.length === 1 ? "paid_back" : "recorded" });
  answer();
  await expect.poll(() => conflictsOf(sold.saleId)).toEqual([{ recorded_as: "refunded", resolution: null }]);
  return { ...sold, other, requestId: request!.id, refundId: request!.refund_id };
}

test.each([["card"], ["mobile_money"]] as const)(
  "a %s refund recorded as paid back that its provider declines after its time-out: the sale waits for a supervisor; found paid, the record stands",
  async (kind) => {
    const { saleId, line, other, requestId, refundId } = await refundDeclinedLate(kind);
    const pick = [{ lineId: line, qtyMilli: 1000 }];
    expect(await other.execute(wholeRefund(saleId, pick, "cash"), approval())).toEqual({ ok: false, reason: "refund_unsettled", detail: CONFLICT_DETAIL });
    const held = (await other.load(saleId))!;
    expect(held.unsettled).toEqual([expect.objectContaining({ refundId, written: true, requests: [expect.objectContaining({ outcome: "refunded", conflict: expect.objectContaining({ said: "declined" }) })] })]);
    expect(other.settlement(held, [])).toMatchObject({ next: { requestId }, returnWritten: true });
    const before = await xReport();

    expect(await other.settle(requestId, "paid_back", approval())).toEqual({ ok: true, settled: "recorded" });
    expect(await other.settle(requestId, "paid_back", approval())).toMatchObject({ ok: false, reason: "nothing_to_settle" });
    expect(await conflictsOf(saleId)).toEqual([{ recorded_as: "refunded", resolution: "paid_back" }]);
    expect((await other.load(saleId))!.unsettled).toEqual([]);
    expect(countedBy(before, await xReport())).toEqual({ refunds: 0, count: 0, card: 0, cash: 0 });
    expect(await paidBackOf(saleId)).toEqual({ integrated: 3900, local: 0 });
    expect((await entriesOf(refundId)).map(([action]) => action)).toEqual([
      "refund.electronic_requested",
      "refund.electronic_settled",
      "refund.electronic_conflict",
      "refund.electronic_settled",
    ]);
    await chainVerifies();
  },
);

test("a card refund recorded as paid back, its return written, found declined: the customer is paid in cash, the card's payment back is taken off the record, once", async () => {
  const { saleId, line, other, requestId, refundId } = await refundDeclinedLate("card");
  const [cardPayment] = (await other.load(saleId))!.payments;
  const before = await xReport();
  expect(await other.settle(requestId, "not_paid_back", approval())).toEqual({ ok: false, reason: "invalid_payout", detail: REPAY_DETAIL });

  const repaid = await other.settle(requestId, "not_paid_back", approval(), "cash");
  expect(repaid).toMatchObject({ ok: true, settled: "repaid", amount: 3900, refundId: requestId, cashOut: 3900, b: { payout: 0 } });
  if (!repaid.ok || repaid.settled !== "repaid") throw new Error(JSON.stringify(repaid));
  expect(repaid.model).toMatchObject({ total: 0, payments: [{ label: "Card refund", amount: -3900 }, { label: "Cash refund", amount: 3900 }] });
  expect(repaid.model.fiscal).toBeUndefined();
  expect(await other.settle(requestId, "not_paid_back", approval(), "cash")).toMatchObject({ ok: false, reason: "nothing_to_settle" });

  expect(await rows("SELECT outcome FROM refund_request WHERE id = ?", [requestId])).toEqual([{ outcome: "not_refunded" }]);
  expect(await conflictsOf(saleId)).toEqual([{ recorded_as: "refunded", resolution: "not_paid_back" }]);
  // The refund stays counted once, now in cash; the card paid nothing back, and its return of money alone is no second refund.
  expect(countedBy(before, await xReport())).toEqual({ refunds: 0, count: 0, card: 3900, cash: 3900 });
  expect(await paidBackOf(saleId)).toEqual({ integrated: 0, local: 3900 });
  expect((await other.load(saleId))!).toMatchObject({ unsettled: [], payments: [{ paymentId: cardPayment!.paymentId, refunded: 0 }] });
  expect(await other.execute(wholeRefund(saleId, [{ lineId: line, qtyMilli: 1000 }], "cash"), approval())).toEqual({ ok: false, reason: "quantity_exceeds_remaining" });
  expect((await entriesOf(refundId)).at(-1)).toEqual(["refund.electronic_settled", expect.objectContaining({ outcome: "not_paid_back", conflict: true })]);
  await chainVerifies();
});

test("on the screen, a declined refund whose return is written: the supervisor pays the customer in cash by keyboard, and the receipt is settled", async () => {
  const { saleId, receiptNo } = await refundDeclinedLate("card");
  const page = await lanePage(browser, host);
  try {
    const screen = await openReceipt(page, receiptNo);
    const { card } = unsettledCard(page);
    await expect.poll(() => card.count(), { timeout: 15000 }).toBe(1);
    const text = (await card.textContent()) ?? "";
    expect(text).toContain("After this refund was recorded as paid back, the terminal answered that it declined it: the customer may not have had the money.");
    expect(text).toMatch(/Terminal's answer\s*declined, after it was recorded as paid back/);
    await page.screenshot({ path: new URL("../../build/screenshots/refund-declined-1366.png", import.meta.url).pathname });

    await settleByKeyboard(page, /^Cash GH₵39\.00$/);
    await expect.poll(() => textNow(screen.getByRole("status")), { timeout: 15000 }).toMatch(
      /^Refund L01-\d{8}-R\d{6} done: GH₵39\.00 paid back — hand GH₵39\.00 cash to the customer\./,
    );
    expect(await paidBackOf(saleId)).toEqual({ integrated: 0, local: 3900 });
    expect(await conflictsOf(saleId)).toEqual([{ recorded_as: "refunded", resolution: "not_paid_back" }]);
  } finally {
    await page.close();
  }
}, paced(180000));

test("the first of two card refunds recorded as paid back, its return not yet written, found declined: nothing went back, and the sale is refundable again", async () => {
  const { saleId, line, other, requestId } = await refundDeclinedLate("card", [["card", 1950], ["card", 1950]]);
  expect(await other.settle(requestId, "not_paid_back", approval())).toEqual({ ok: true, settled: "not_paid_back" });
  expect(await rows("SELECT outcome FROM refund_request WHERE id = ?", [requestId])).toEqual([{ outcome: "not_refunded" }]);
  expect((await other.load(saleId))!.unsettled).toEqual([]);
  ok(await other.execute(wholeRefund(saleId, [{ lineId: line, qtyMilli: 1000 }], "cash"), approval()));
  expect(await paidBackOf(saleId)).toEqual({ integrated: 0, local: 3900 });
  await chainVerifies();
});
