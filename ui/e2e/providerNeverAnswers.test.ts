// A mobile-money provider and a card terminal that never answer what the lane asks after the first
// call (lookups, cancels, reversals, refunds and their lookups), on the lane's own composition over
// the real host: every payment ends at its time-out and its lookups in a state the cashier can act
// on, nothing is charged with nothing on record, and the lane takes the next sale. The lane's
// provider time-outs are half a second, so each test waits that long in real time.
import { afterAll, beforeAll, expect, test } from "vitest";
import { makeRefundPort } from "../src/boot/ports/refundPort";
import { completeSale } from "../src/core/sale/completion/completeSale";
import { makeActor } from "../src/core/staff/permissions";
import { DemoCardTerminal } from "../src/devices/demoCardTerminal";
import { MobileMoneyAdapter } from "../src/devices/mobileMoneyAdapter";
import type { MobileMoneyGateway, MomoStatus, RequestToPay } from "../src/devices/mobileMoneyGateway";
import type { LaneController } from "../src/lane/laneController";
import { RefundService } from "../src/refund/refundService";
import { timedOutDetail } from "../src/refund/refundRefusals";
import type { RefundRequest } from "../src/refund/refundTypes";
import { startHost, type RunningHost } from "./host";
import { installEventSource } from "./support/eventSource";
import { composeLane, laneTimers, scanOf, type Lane } from "./support/lane";
import { laneController } from "./support/laneController";

/** A call the provider never answers, until the test lets it go. */
class Held {
  private readonly waiting: Array<() => void> = [];
  call<T>(): Promise<T> {
    return new Promise((_, reject) => this.waiting.push(() => reject(new Error("the test is over"))));
  }
  get count() {
    return this.waiting.length;
  }
  letGo() {
    for (const go of this.waiting.splice(0)) go();
  }
}
const held = new Held();

/** A mobile-money provider that answers at once, or never what the test names; it keeps its refunds by key. */
class Gateway implements MobileMoneyGateway {
  readonly refundsByKey = true;
  silent = new Set<"status" | "refund">();
  /** How much more than asked the customer's approval takes. */
  over = 0;
  private readonly asked = new Map<string, number>();
  async requestToPay(r: RequestToPay) {
    this.asked.set(r.reference, r.amountMinor);
  }
  status(reference: string): Promise<MomoStatus | null> {
    if (this.silent.has("status")) return held.call();
    const amount = this.asked.get(reference);
    return Promise.resolve(amount === undefined ? null : { state: "successful", amountMinor: amount + this.over, providerRef: `MP${reference.slice(-8)}` });
  }
  refund(): Promise<string> {
    return this.silent.has("refund") ? held.call() : Promise.resolve("ok");
  }
}

/** A card terminal whose link is lost: it never answers a payment, a cancel, a lookup or a reversal. */
class LinkLost extends DemoCardTerminal {
  override mode = "silent" as const;
  override cancel = () => held.call<void>();
  override lookup = () => held.call<never>();
  override reverse = () => held.call<never>();
}

const gateway = new Gateway();
const momo = new MobileMoneyAdapter("MoMo", gateway, { pollMs: 10 });
let host: RunningHost;
let lane: Lane;
let till: string;

beforeAll(async () => {
  installEventSource();
  host = await startHost();
  lane = await composeLane(host, {
    config: { payments: { pendingTtlMinutes: 30, cardTimeoutSeconds: 0.5, momoTimeoutSeconds: 0.5 } },
    adapters: { mobile_money: momo, card: new LinkLost() },
  });
  till = await lane.openTill();
});
afterAll(async () => {
  held.letGo();
  await host.stop();
});

const overlay = (ctl: LaneController) => ctl.store.get().overlay;
const scanned = async (productId: string) =>
  (await lane.db.get<{ code: string }>("SELECT code FROM product_code WHERE product_id = ? AND kind = 'ean13'", [productId]))!.code.replace(/^0/, "");

/** Pays the sale on screen as `pay` does; answers its payment as journalled once the lane shows the unknown step. */
async function unknownPayment(ctl: LaneController, pay: (ctl: LaneController) => Promise<void>) {
  await ctl.scan(await scanned("rice5"));
  await ctl.openTender();
  await pay(ctl);
  expect(overlay(ctl)).toMatchObject({ kind: "unknown_payment", canPark: true });
  const rows = await lane.db.all<{ payment_id: string; status: string; detail_json: string }>(
    "SELECT payment_id, status, detail_json FROM payment_journal WHERE sale_id = ?",
    [ctl.cart.id],
  );
  expect(rows).toHaveLength(1);
  return rows[0]!;
}

/** The sale parked, the next customer's sale taken in cash and completed. */
async function parkedAndNextSold(ctl: LaneController) {
  const parked = ctl.cart.id;
  await ctl.parkPending();
  expect(ctl.cart.id).not.toBe(parked);
  await ctl.scan(await scanned("cola"));
  await ctl.openTender();
  await ctl.payCash(ctl.store.get().dueMinor);
  expect(overlay(ctl)).toMatchObject({ kind: "done" });
  expect(await lane.db.get("SELECT status FROM sale WHERE id = ?", [ctl.cart.id])).toEqual({ status: "completed" });
  return parked;
}

const payMomo = async (ctl: LaneController): Promise<void> => {
  ctl.openMomo();
  ctl.setMomoDetails("MTN", "024 123 4567");
  await ctl.payMomo();
};

const payCard = (ctl: LaneController) => ctl.payCard();
const silenceStatus = () => void gateway.silent.add("status");

test.each<[string, () => void, (ctl: LaneController) => Promise<void>]>([
  ["mobile money whose status the provider never answers", silenceStatus, payMomo],
  ["a card terminal that never answers", () => undefined, payCard],
])("%s: the payment ends unknown, is parked, its parked checks end too, and the lane takes the next sale", async (_, silence, pay) => {
  const { ctl } = await laneController(lane, { tillSessionId: till });
  silence();
  try {
    expect(await unknownPayment(ctl, pay)).toMatchObject({ status: "unknown" });
    const parked = await parkedAndNextSold(ctl);

    // The parked payment's checks ask the provider and end at its time-out, still waiting.
    lane.clock.t += 5000;
    await lane.pending.tick();
    expect(await lane.db.get("SELECT status, attempts FROM pending_confirmation WHERE sale_id = ?", [parked])).toEqual({ status: "pending", attempts: 1 });
    expect(await lane.pending.checkNow(parked)).toMatchObject({ status: "pending", detail: "Still waiting (unreachable)" });
  } finally {
    gateway.silent.clear();
  }
});

test("mobile money approved for more than asked, and a reversal that never answers: unknown with the approval on record, parked, next sale", async () => {
  const { ctl } = await laneController(lane, { tillSessionId: till });
  gateway.over = 1;
  gateway.silent.add("refund");
  try {
    const recorded = await unknownPayment(ctl, payMomo);
    expect(recorded.status).toBe("unknown");
    expect(JSON.parse(recorded.detail_json)).toEqual({ why: "over_approval", ref: expect.stringMatching(/^MP/), note: "auto-reversal failed" });
    const parked = await parkedAndNextSold(ctl);
    expect(await lane.db.get("SELECT payment_id, status FROM pending_confirmation WHERE sale_id = ?", [parked])).toEqual({ payment_id: recorded.payment_id, status: "pending" });
  } finally {
    gateway.over = 0;
    gateway.silent.clear();
  }
});


const cashier = makeActor("emp-sefi", {});
const approval = () => ({ cashier, cashierName: "Sefi", approver: makeActor("emp-sup", { refund: null }), tillSessionId: till });

/** One butter sold, paid as `how` says; answers the sale and its line. */
async function butterSold(how: "mobile_money" | "cash") {
  const cart = lane.newCart();
  const added = cart.addFromIntent(scanOf("butter"), cashier);
  if (!added.ok) throw new Error(added.reason);
  const tender = lane.newTender(cart);
  const paid = how === "cash" ? tender.addCash(3900) : await tender.payElectronic(how, { amount: 3900, wallet: { msisdn: "233241234567", network: "MTN" } });
  if (!paid.ok) throw new Error(paid.reason);
  const sold = await completeSale(cart, tender, lane.deps, lane.context(cart), { openDrawer: false });
  return { saleId: sold.records.sale.id, line: sold.records.lines[0]!.id };
}

const wholeRefund = (sold: { saleId: string; line: string }, payout: RefundRequest["payout"]): RefundRequest => ({
  saleId: sold.saleId, lines: [{ lineId: sold.line, qtyMilli: 1000 }], restockingPct: 0, adjustment: 0, adjustmentReason: "", payout, reason: "Wrong item", restock: true,
});

test("a mobile-money refund never answered, nor its lookup: the refund ends at its time-out, and the lookup holds up neither the receipt nor the page's next refund", async () => {
  const sold = await butterSold("mobile_money");
  const timers = laneTimers(lane.clock);
  // The provider itself, without the lane's bound: its lookup stays unanswered however long the test runs.
  const refunds = new RefundService({ ...lane.refundDeps, after: timers.after, adapterFor: () => momo });
  gateway.silent.add("refund");
  gateway.silent.add("status");
  try {
    const asking = refunds.execute(wholeRefund(sold, "original"), approval());
    await expect.poll(timers.waiting).toBe(1);
    timers.pass(lane.refundDeps.providerTimeoutMs("mobile_money"));
    expect(await asking).toEqual({ ok: false, reason: "refund_unsettled", detail: timedOutDetail("mobile_money") });

    const before = held.count;
    let lookedUp = false;
    const looking = refunds.lookUpUnsettled(sold.saleId).then((n) => ((lookedUp = true), n));
    await expect.poll(() => held.count).toBe(before + 1);
    expect(refunds.lookUpUnsettled(sold.saleId)).toBe(refunds.lookUpUnsettled(sold.saleId));

    // The lookup still waits; the receipt opens and another sale is refunded meanwhile.
    const port = makeRefundPort({
      service: refunds, auth: lane.services.auth, shift: lane.services.shift, cfg: lane.cfg,
      layoutReceipt: lane.parts.layoutReceipt, printReceiptBytes: lane.parts.printReceiptBytes, kickDrawer: null, log: () => undefined,
      catchUp: async () => false,
    });
    expect(await port.load(sold.saleId)).toMatchObject({ unsettled: [{ requests: [{ tender: "mobile_money", outcome: "asked" }] }] });
    const other = await butterSold("cash");
    expect(await refunds.execute(wholeRefund(other, "cash"), approval())).toMatchObject({ ok: true, cashOut: 3900 });
    expect(lookedUp).toBe(false);
    held.letGo();
    expect(await looking).toBe(0);
  } finally {
    gateway.silent.clear();
  }
});
