// Payments awaiting confirmation through the real host: parking, background checks, resolutions.
import { afterEach, describe, expect, test } from "vitest";
import type { DatabaseClient } from "../src/core/db/databaseClient";
import { PendingConfirmationService } from "../src/core/pending/pendingConfirmationService";
import { parkableRequest, parkedState, type ParkedState } from "../src/core/pending/parkedState";
import type { AdapterOutcome, PaymentAdapter, PaymentRequest, ReverseAnswer } from "../src/core/sale/paymentTypes";
import { approval } from "../src/core/sale/testing/scriptedAdapter";
import { makeActor } from "../src/core/staff/permissions";
import { startHost, type RunningHost } from "./host";
import { installEventSource } from "./support/eventSource";
import { composeLane, NOON, scanOf, type Lane } from "./support/lane";

installEventSource();
const cashier = makeActor("emp-sefi", {});
const supervisor = makeActor("emp-naru", { "payment.resolve": null });
const MIN = 60_000;

/** A provider that never answered the start and answers lookups as told. */
class Provider implements PaymentAdapter {
  readonly provider = "test";
  answer: AdapterOutcome = { status: "unreachable" };
  lookupsAt: number[] = [];
  cancels = 0;
  constructor(private readonly clock: { t: number }) {}
  async start(): Promise<AdapterOutcome> {
    throw new Error("link lost");
  }
  async cancel() {
    this.cancels++;
  }
  async lookup(): Promise<AdapterOutcome> {
    this.lookupsAt.push(this.clock.t);
    return this.answer;
  }
  async reverse(): Promise<ReverseAnswer> {
    return "reversed";
  }
}

/** The provider under each lane; the lane reaches it through its time-out bound. */
const providers = new WeakMap<Lane, Provider>();

let hosts: RunningHost[] = [];
afterEach(async () => {
  for (const h of hosts) await h.stop();
  hosts = [];
});

async function setup() {
  const host = await startHost();
  hosts.push(host);
  const clock = { t: NOON };
  const provider = new Provider(clock);
  const lane = await composeLane(host, { clock, adapters: { card: provider, mobile_money: provider } });
  providers.set(lane, provider);
  return { lane, provider, clock };
}

/** Takes a card payment whose outcome stays unknown, then parks the sale as the lane would. */
async function parkSale(lane: Lane, products = ["pie", "water"], tenderKind = "card", service = lane.pending) {
  const cart = lane.newCart();
  for (const id of products) cart.addFromIntent(scanOf(id), cashier);
  const tender = lane.newTender(cart);
  const wallet = tenderKind === "mobile_money" ? { wallet: { msisdn: "233241234567", network: "MTN" } } : {};
  expect(await tender.payElectronic(tenderKind, wallet)).toMatchObject({ ok: false, reason: "unknown" });
  const journalled = await lane.db.all<{ payment_id: string; request_json: string }>("SELECT payment_id, request_json FROM payment_journal WHERE sale_id = ?", [cart.id]);
  const known = new Map(journalled.map((r) => [r.payment_id, JSON.parse(r.request_json) as PaymentRequest]));
  const request = parkableRequest(tender, (id) => known.get(id))!;
  const state = parkedState(cart, tender, { employeeId: "emp-sefi", name: "Sefi" }, lane.clock.t, lane.clock.t);
  await service.park({ request, state, by: "emp-sefi" });
  // What the session did at the lane is not the service's doing.
  const provider = providers.get(lane)!;
  provider.lookupsAt = [];
  provider.cancels = 0;
  return { saleId: cart.id, request, total: tender.total };
}

const rowOf = (lane: Lane, saleId: string) =>
  lane.db.get<Record<string, unknown>>("SELECT status, attempts, detail, receipt_no, resolved_by, next_check_at FROM pending_confirmation WHERE sale_id = ?", [saleId]);
const auditActions = async (lane: Lane) =>
  (await lane.db.all<{ action: string; employee_id: string | null; approver_id: string | null; entity_id: string; detail_json: string }>(
    "SELECT action, employee_id, approver_id, entity_id, detail_json FROM audit_log WHERE action LIKE 'payment.%' ORDER BY seq",
  )).map((r) => ({ ...r, detail: JSON.parse(r.detail_json) as Record<string, unknown> }));

async function tickAt(lane: Lane, t: number) {
  lane.clock.t = t;
  await lane.pending.tick();
}

describe("background checks", () => {
  test("first at 5 s, then after 10, 20, 40 and 60 s, then every minute, each at the next 3 s tick", async () => {
    const { lane, provider } = await setup();
    await parkSale(lane);
    expect(await lane.db.all("SELECT * FROM cart_checkpoint")).toEqual([]);
    for (let t = NOON; t <= NOON + 210_000; t += 3000) await tickAt(lane, t);
    expect(provider.lookupsAt.map((t) => (t - NOON) / 1000)).toEqual([6, 18, 39, 81, 141, 201]);
  });

  test("no answer within the time to live: attention, and the tick leaves it alone", async () => {
    const { lane, provider } = await setup();
    const { saleId } = await parkSale(lane);
    await tickAt(lane, NOON + 30 * MIN);
    expect(await rowOf(lane, saleId)).toMatchObject({
      status: "attention",
      attempts: 1,
      detail: "No answer from the provider after 30 min (unreachable). Supervisor: check the provider statement.",
    });
    expect(lane.notices).toEqual([["warning", "A parked payment needs a supervisor"]]);
    await tickAt(lane, NOON + 40 * MIN);
    expect(provider.lookupsAt).toHaveLength(1);
  });

  test("at most twenty rows a tick, earliest due first", async () => {
    const { lane, provider } = await setup();
    const statements = Array.from({ length: 25 }, (_, i) => ({
      sql: "INSERT INTO pending_confirmation (sale_id, payment_id, tender, amount, request_json, state_json, status, attempts, next_check_at, expires_at, created_at, created_by) VALUES (?, ?, 'card', 100, '{}', '{\"cart\":{\"lines\":[]}}', 'pending', 0, ?, ?, ?, 'emp-sefi')",
      params: [`s${i}`, `p${i}`, NOON - i, NOON + 99 * MIN, NOON],
    }));
    await lane.db.batch(statements);
    await tickAt(lane, NOON);
    expect(provider.lookupsAt).toHaveLength(20);
    const checked = await lane.db.all<{ sale_id: string }>("SELECT sale_id FROM pending_confirmation WHERE attempts = 1 ORDER BY sale_id");
    expect(checked.map((r) => r.sale_id)).not.toContain("s0");
    await tickAt(lane, NOON + 3000);
    expect(provider.lookupsAt).toHaveLength(25);
  });
});

describe("provider answers", () => {
  test("confirmed with no shift open waits; after a shift opens the sale completes at the next due check", async () => {
    const { lane, provider } = await setup();
    const { saleId, total } = await parkSale(lane);
    provider.answer = approval(total, { processorRef: "T55" });
    await tickAt(lane, NOON + 6000);
    expect(await rowOf(lane, saleId)).toMatchObject({ status: "pending", detail: "Confirmed by the provider; waiting for a shift to be open on this till" });
    expect(await lane.db.get<{ n: number }>("SELECT COUNT(*) n FROM local_sequence WHERE name = 'receipt'")).toEqual({ n: 0 });

    await lane.openTill();
    await tickAt(lane, NOON + 18_000);
    const row = await rowOf(lane, saleId);
    expect(row).toMatchObject({ status: "confirmed", receipt_no: "L01-20260131-000001", resolved_by: "system", detail: "Confirmed (ref T55)" });
    expect(await lane.db.get("SELECT total, employee_id FROM sale WHERE id = ?", [saleId])).toEqual({ total, employee_id: "emp-sefi" });
    expect(lane.notices.at(-1)).toEqual(["info", "Parked sale paid: receipt L01-20260131-000001"]);
    expect((await auditActions(lane)).map((a) => a.action)).toEqual(["payment.parked", "payment.confirmed"]);
  });

  test.each([
    { title: "a partial approval", approved: -500, detail: /^Only \d+ of \d+ approved \(ref R1\)\. Supervisor: reverse it or take the rest another way\.$/, notice: "A parked payment was only partly approved — supervisor needed" },
    { title: "an approval above the amount", approved: 500, detail: /^Approved \d+, more than the \d+ asked \(ref R1\)\./, notice: "A parked payment needs a supervisor" },
  ])("$title waits for a supervisor and completes nothing", async ({ approved, detail, notice }) => {
    const { lane, provider } = await setup();
    await lane.openTill();
    const { saleId, total } = await parkSale(lane);
    provider.answer = approval(total + approved, { processorRef: "R1" });
    await tickAt(lane, NOON + 6000);
    expect(await rowOf(lane, saleId)).toMatchObject({ status: "attention", detail: expect.stringMatching(detail) });
    expect(lane.notices).toEqual([["warning", notice]]);
    expect(await lane.db.get("SELECT COUNT(*) n FROM sale")).toEqual({ n: 0 });
  });

  test("a decline fails the row; the cart is taken back once and cannot be parked again", async () => {
    const { lane, provider } = await setup();
    const { saleId, request } = await parkSale(lane);
    provider.answer = { status: "declined", code: "51", message: "Insufficient funds" };
    await tickAt(lane, NOON + 6000);
    expect(await rowOf(lane, saleId)).toMatchObject({
      status: "failed",
      resolved_by: "system",
      detail: "Payment declined: Insufficient funds. Take the cart back and ask for another payment.",
    });
    expect(lane.notices).toEqual([["error", "Parked card payment declined: take the cart back from Pending payments"]]);

    const cart = await lane.pending.takeBack(saleId, "emp-orvi");
    expect(cart?.id).toBe(saleId);
    expect(await lane.pending.takeBack(saleId, "emp-orvi")).toBeNull();
    expect(await rowOf(lane, saleId)).toMatchObject({ status: "cancelled", resolved_by: "emp-orvi" });
    const state = JSON.parse((await lane.db.get<{ state_json: string }>("SELECT state_json FROM pending_confirmation WHERE sale_id = ?", [saleId]))!.state_json) as ParkedState;
    await expect(lane.pending.park({ request: { ...request, paymentId: "pay-again" }, state, by: "emp-sefi" })).rejects.toThrow(
      "this sale was parked before (now cancelled)",
    );
    expect((await auditActions(lane)).map((a) => [a.action, a.employee_id, a.detail])).toEqual([
      ["payment.parked", "emp-sefi", { saleId, tender: "card", amount: request.amountMinor }],
      ["payment.failed", "emp-sefi", { saleId, outcome: "declined" }],
      ["payment.cart_taken_back", "emp-orvi", { saleId }],
    ]);
  });

  test.each([
    {
      title: "a mobile-money payment the customer cancelled",
      tender: "mobile_money",
      answer: { status: "cancelled", by: "customer" } as AdapterOutcome,
      at: NOON + 6000,
      row: { status: "failed", detail: "Payment cancelled by customer. Take the cart back and ask for another payment." },
      notice: ["error", "Parked MoMo payment cancelled: take the cart back from Pending payments"],
      wallet: "MTN 024*****567",
    },
    {
      title: "a payment the provider never found, past its time to live",
      tender: "card",
      answer: { status: "not_found" } as AdapterOutcome,
      at: NOON + 44 * MIN + 31_000,
      row: { status: "attention", detail: "No answer from the provider after 45 min (not found). Supervisor: check the provider statement." },
      notice: ["warning", "A parked payment needs a supervisor"],
      wallet: null,
    },
  ])("$title", async ({ tender, answer, at, row, notice, wallet }) => {
    const { lane, provider } = await setup();
    const { saleId } = await parkSale(lane, ["pie"], tender);
    provider.answer = answer;
    await tickAt(lane, at);
    expect(await rowOf(lane, saleId)).toMatchObject({ ...row, attempts: 1 });
    expect(lane.notices).toEqual([notice]);
    expect((await lane.pending.list(NOON)).map((v) => v.wallet)).toEqual([wallet]);
  });
});

describe("checks on demand and pushed outcomes", () => {
  test("a manual check says what it found; a pushed approval completes the sale", async () => {
    const { lane, provider } = await setup();
    await lane.openTill();
    const { saleId, request, total } = await parkSale(lane, ["pie"]);
    expect(await lane.pending.checkNow("no-such-sale")).toBeNull();
    expect(await lane.pending.checkNow(saleId)).toMatchObject({ status: "pending", attempts: 1, detail: "Still waiting (unreachable)", nextCheckAt: NOON + 10_000 });
    expect(provider.lookupsAt).toHaveLength(1);
    expect(await lane.pending.applyCallback("other-key", approval(total))).toBe(false);
    expect(await lane.pending.applyCallback(request.idempotencyKey, approval(total, { processorRef: "PUSH1" }))).toBe(true);
    expect(await rowOf(lane, saleId)).toMatchObject({ status: "confirmed", detail: "Confirmed (ref PUSH1)" });
    expect(lane.lists.at(-1)).toEqual([]);
  });
});

describe("supervisor resolutions", () => {
  test("manual confirmation checks the supervisor and the reference, completes once", async () => {
    const { lane } = await setup();
    await lane.openTill();
    const { saleId } = await parkSale(lane);
    expect(await lane.pending.confirmManually(saleId, " ABC ", cashier, supervisor)).toEqual({ ok: false, reason: "reference_required" });
    expect(await lane.pending.confirmManually(saleId, "ABCD", cashier, makeActor("emp-orvi", {}))).toEqual({ ok: false, reason: "supervisor_required" });
    const done = await lane.pending.confirmManually(saleId, "ABCD", cashier, supervisor);
    // This lane has no printer: the answer says so rather than claim a printed receipt.
    expect(done).toEqual({ ok: true, receiptNo: "L01-20260131-000001", printError: "No receipt printer" });
    expect(await lane.pending.confirmManually(saleId, "ABCD", cashier, supervisor)).toEqual({ ok: false, reason: "not_pending" });
    expect(await rowOf(lane, saleId)).toMatchObject({ status: "confirmed", resolved_by: "emp-naru" });
    const payment = await lane.db.get<{ processor_ref: string; receipt_lines: string }>("SELECT processor_ref, receipt_lines FROM payment WHERE sale_id = ?", [saleId]);
    expect(payment).toEqual({ processor_ref: "ABCD", receipt_lines: '["Confirmed by supervisor","Ref ABCD"]' });
    expect((await auditActions(lane)).at(-1)).toMatchObject({ action: "payment.confirmed_manual", employee_id: "emp-sefi", approver_id: "emp-naru" });
  });

  test("cancelling with no reason says the customer did not pay; dismissing closes the failed row", async () => {
    const { lane, provider } = await setup();
    const { saleId } = await parkSale(lane);
    expect(await lane.pending.cancel(saleId, supervisor, "")).toBe(true);
    expect(await lane.pending.cancel(saleId, supervisor, "")).toBe(false);
    expect(provider.cancels).toBe(1);
    expect(await rowOf(lane, saleId)).toMatchObject({ status: "failed", detail: "Cancelled by supervisor: customer did not pay" });
    expect((await lane.pending.list()).map((v) => v.status)).toEqual(["failed"]);
    expect(await lane.pending.dismiss(saleId, "emp-sefi")).toBe(true);
    expect(await lane.pending.list()).toEqual([]);
    expect((await lane.pending.list(NOON - 1)).map((v) => [v.status, v.createdBy, v.itemCount])).toEqual([["cancelled", "Sefi", 2]]);
    const actions = await auditActions(lane);
    expect(actions.slice(1).map((a) => [a.action, a.entity_id, a.detail])).toEqual([
      ["payment.cancelled", expect.any(String), { saleId, reason: "" }],
      ["payment.dismissed", saleId, {}],
    ]);
  });
});

describe("faults", () => {
  test("a sale whose parking was stored stays parked when its audit entry cannot be written", async () => {
    const { lane } = await setup();
    const notices: string[] = [];
    const service = new PendingConfirmationService({
      ...serviceDeps(lane),
      audit: async () => Promise.reject(new Error("disk I/O error")),
      notify: (_tone, text) => void notices.push(text),
    });
    const { saleId } = await parkSale(lane, ["pie"], "card", service);
    expect(await rowOf(lane, saleId)).toMatchObject({ status: "pending", attempts: 0 });
    expect(notices).toEqual(["Sale parked, but its audit entry could not be written: disk I/O error"]);
  });

  test("a status changed behind the service's back is not overwritten", async () => {
    const { lane } = await setup();
    const { saleId } = await parkSale(lane);
    // Another writer settles the row between the service's read and its update.
    const racing: DatabaseClient = {
      get: (sql, params) => lane.db.get(sql, params),
      batch: (s) => lane.db.batch(s),
      all: async (sql, params) => {
        if (sql.startsWith("UPDATE pending_confirmation")) {
          await lane.db.batch([{ sql: "UPDATE pending_confirmation SET status = 'confirmed' WHERE sale_id = ?", params: [saleId] }]);
        }
        return lane.db.all(sql, params);
      },
    };
    const service = new PendingConfirmationService({ ...serviceDeps(lane), db: racing });
    expect(await service.cancel(saleId, supervisor, "gone")).toBe(false);
    expect(await rowOf(lane, saleId)).toMatchObject({ status: "confirmed" });
    expect((await auditActions(lane)).map((a) => a.action)).toEqual(["payment.parked"]);
  });

  test("a row whose finish throws is pushed back and does not hold up the rows behind it", async () => {
    const { lane, provider } = await setup();
    await lane.openTill();
    const first = await parkSale(lane, ["pie"]);
    lane.clock.t += 1;
    const second = await parkSale(lane, ["pie"]);
    provider.answer = approval(first.total, { processorRef: "OK" });
    let calls = 0;
    const service = new PendingConfirmationService({
      ...serviceDeps(lane),
      finish: async (saleId, parked, outcome, note) => {
        calls++;
        if (saleId === first.saleId) throw new Error("printer driver crashed");
        return lane.finish(saleId, parked, outcome, note);
      },
    });
    await tickAt2(lane, service, NOON + 6000);
    expect(await rowOf(lane, second.saleId)).toMatchObject({ status: "confirmed" });
    expect(await rowOf(lane, first.saleId)).toMatchObject({
      status: "pending",
      attempts: 1,
      next_check_at: NOON + 6000 + 10_000,
      detail: "Confirmed by the provider; could not complete the sale: printer driver crashed",
    });
    await tickAt2(lane, service, NOON + 9000);
    expect(calls).toBe(2);
  });

  test("a sale saved before its finish failed counts as confirmed", async () => {
    const { lane, provider } = await setup();
    await lane.openTill();
    const { saleId, total } = await parkSale(lane, ["pie"]);
    provider.answer = approval(total, { processorRef: "OK" });
    const service = new PendingConfirmationService({
      ...serviceDeps(lane),
      finish: async (id, parked, outcome, note) => {
        await lane.finish(id, parked, outcome, note);
        throw new Error("lost after the save");
      },
    });
    await tickAt2(lane, service, NOON + 6000);
    expect(await rowOf(lane, saleId)).toMatchObject({ status: "confirmed", receipt_no: "L01-20260131-000001" });
  });

  test("a tick and a manual confirmation of one row complete one sale", async () => {
    const { lane, provider } = await setup();
    await lane.openTill();
    const { saleId, total } = await parkSale(lane, ["pie"]);
    provider.answer = approval(total, { processorRef: "OK" });
    lane.clock.t = NOON + 6000;
    const [, manual] = await Promise.all([lane.pending.tick(), lane.pending.confirmManually(saleId, "REF9", cashier, supervisor)]);
    const row = await rowOf(lane, saleId);
    expect(row).toMatchObject({ status: "confirmed", receipt_no: "L01-20260131-000001" });
    // Whichever came first completed the sale; the other found it settled.
    expect(manual).toEqual(
      row!.resolved_by === "emp-naru" ? { ok: true, receiptNo: "L01-20260131-000001", printError: "No receipt printer" } : { ok: false, reason: "not_pending" },
    );
    expect(await lane.db.get("SELECT COUNT(*) n FROM sale")).toEqual({ n: 1 });
    expect(await lane.db.get("SELECT value FROM local_sequence WHERE name = 'receipt'")).toEqual({ value: 1 });
  });
});

function serviceDeps(lane: Lane) {
  return {
    db: lane.db,
    adapterFor: lane.adapterFor,
    ttlMs: 30 * MIN,
    audit: (entry: Parameters<Lane["audit"]["append"]>[0]) => lane.audit.append(entry),
    notify: () => undefined,
    finish: lane.finish,
    onChange: () => undefined,
    now: () => lane.clock.t,
  };
}

async function tickAt2(lane: Lane, service: PendingConfirmationService, t: number) {
  lane.clock.t = t;
  await service.tick();
}
