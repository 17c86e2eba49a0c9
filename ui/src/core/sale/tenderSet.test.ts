import { describe, expect, test } from "vitest";
import { MARKET_GH } from "../pricing/market";
import { TenderSet } from "./tenderSet";
import { cashier, item, supervisor } from "./testing/saleFixtures";
import { approval, ScriptedAdapter } from "./testing/scriptedAdapter";
import { cartOf, tenderFor } from "./testing/tenderFixtures";

const wallet = { msisdn: "233241234567", network: "MTN" };
const approveAll = () => new ScriptedAdapter((req) => Promise.resolve(approval(req.amountMinor)));

describe("cash", () => {
  test.each([
    { title: "exact change", due: 4550, cash: 5000, amount: 4550, change: 450 },
    { title: "change at the limit", due: 4550, cash: 54550, amount: 4550, change: 50000 },
    { title: "short of the due", due: 4550, cash: 2000, amount: 2000, change: 0 },
  ])("$title", ({ due, cash, amount, change }) => {
    const { tender } = tenderFor(cartOf(due), approveAll());
    const r = tender.addCash(cash);
    expect(r).toMatchObject({ ok: true, line: { kind: "cash", amount, requested: amount, tendered: cash, change, status: "captured", seq: 1 } });
    expect(tender.due).toBe(due - amount);
    expect(tender.change).toBe(change);
  });

  test("change over the limit is refused, and the cart stays locked", () => {
    const cart = cartOf(4550);
    const { tender } = tenderFor(cart, approveAll());
    expect(tender.addCash(54551)).toEqual({ ok: false, reason: "change_exceeds_limit", due: 4550 });
    expect(tender.tenders).toEqual([]);
    expect(cart.isLocked).toBe(true);
  });

  test("two cash payments: the second gives the change", () => {
    const { tender } = tenderFor(cartOf(4550), approveAll());
    tender.addCash(2000);
    tender.addCash(3000);
    expect(tender.tenders.map((l) => [l.amount, l.tendered, l.change, l.seq])).toEqual([
      [2000, 2000, 0, 1],
      [2550, 3000, 450, 2],
    ]);
  });

  test("with a rounding unit of 10 the due is rounded and the difference kept", () => {
    const market = { ...MARKET_GH, cashRoundingUnit: 10 };
    const { tender } = tenderFor(cartOf(4554), approveAll(), { market });
    expect(tender.addCash(5000)).toMatchObject({ ok: true, line: { amount: 4550, change: 450 }, due: 0 });
    expect([tender.rounding, tender.total]).toEqual([-4, 4550]);
  });

  test.each([0, -5, 10.5])("cash of %s is an invalid amount", (cash) => {
    const { tender } = tenderFor(cartOf(1000), approveAll());
    expect(tender.addCash(cash)).toEqual({ ok: false, reason: "invalid_amount", due: 1000 });
  });
});

describe("starting to tender", () => {
  test("age checks first, then nothing due on a zero sale, which completes with no payment", () => {
    const cart = cartOf(1000);
    cart.addFromIntent(item("beer"), cashier);
    const { tender } = tenderFor(cart, approveAll());
    expect(tender.start()).toBe("age_check_required");
    const free = cartOf(0);
    const zero = tenderFor(free, approveAll()).tender;
    expect(zero.start()).toBe("nothing_due");
    expect(free.isLocked).toBe(false);
    expect(zero.canComplete()).toEqual({ ok: true });
  });

  test("an empty sale cannot complete", () => {
    expect(tenderFor(cartOf(), approveAll()).tender.canComplete()).toEqual({ ok: false, reason: "empty_sale" });
  });

  test("a tender the market does not have throws", () => {
    const { tender } = tenderFor(cartOf(1000), approveAll());
    expect(() => tender.addVoucher("cheque", 100, "X")).toThrow("tender cheque is not enabled in market GH");
  });
});

describe("electronic payments", () => {
  test.each([
    { title: "mobile money below the minimum", kind: "mobile_money", amount: 99, reason: "below_tender_minimum" },
    { title: "mobile money without a wallet", kind: "mobile_money", amount: 100, reason: "wallet_number_required" },
    { title: "more than the balance", kind: "card", amount: 1001, reason: "amount_exceeds_balance" },
    { title: "cash as electronic", kind: "cash", amount: 100, reason: "not_an_electronic_tender" },
  ])("refuses $title", async ({ kind, amount, reason }) => {
    const { tender } = tenderFor(cartOf(1000), approveAll());
    expect(await tender.payElectronic(kind, { amount })).toEqual({ ok: false, reason, due: 1000 });
  });

  test("a partial card approval leaves the balance for another payment", async () => {
    const cart = cartOf(8000);
    const { tender, requests } = tenderFor(cart, new ScriptedAdapter(approval(5000, { panLast4: "4821", authCode: "123456" })));
    const r = await tender.payElectronic("card");
    expect(r).toMatchObject({ ok: true, due: 3000, line: { status: "partial", amount: 5000, requested: 8000, reference: "REF-1", panLast4: "4821", authCode: "123456" } });
    expect(requests[0]).toEqual({ paymentId: "t-1", saleId: cart.id, idempotencyKey: "t-2", amountMinor: 8000, currency: "GHS", tender: "card", allowPartial: true });
    expect(tender.addCash(3000).ok).toBe(true);
  });

  test("mobile money carries the wallet and time-out into the request", async () => {
    const { tender, requests } = tenderFor(cartOf(1000), approveAll());
    await tender.payElectronic("mobile_money", { wallet, timeoutMs: 90000 });
    expect(requests[0]).toMatchObject({ wallet, timeoutMs: 90000 });
    expect(requests[0]).not.toHaveProperty("cashbackMinor");
  });

  test("while a card payment is pending, cash is refused", async () => {
    let answer!: (v: ReturnType<typeof approval>) => void;
    const adapter = new ScriptedAdapter(() => new Promise((r) => (answer = r)));
    const { tender } = tenderFor(cartOf(1000), adapter);
    const paying = tender.payElectronic("card");
    await new Promise((r) => setTimeout(r, 0));
    expect(tender.addCash(1000)).toEqual({ ok: false, reason: "payment_unresolved", due: 1000 });
    answer(approval(1000));
    expect((await paying).ok).toBe(true);
    expect(tender.canComplete()).toEqual({ ok: true });
  });

  test("a declined payment counts nothing and names its status", async () => {
    const { tender } = tenderFor(cartOf(1000), new ScriptedAdapter({ status: "declined", code: "51", message: "Insufficient funds" }));
    expect(await tender.payElectronic("card")).toEqual({ ok: false, reason: "declined", due: 1000 });
  });

  test("an unknown outcome blocks until a supervisor resolves it", async () => {
    const { tender } = tenderFor(cartOf(1000), new ScriptedAdapter("reject"));
    expect(await tender.payElectronic("card")).toEqual({ ok: false, reason: "unknown", due: 1000 });
    expect(tender.canComplete()).toEqual({ ok: false, reason: "payment_unresolved" });
    const line = tender.resolveUnknown("t-1", {
      status: "captured",
      approval: { status: "approved", approvedAmountMinor: 1000, processorRef: "MANUAL", standIn: false, receiptLines: ["Confirmed by supervisor"] },
    });
    expect(line).toMatchObject({ status: "captured", amount: 1000, reference: "MANUAL", receiptLines: ["Confirmed by supervisor"] });
    expect(tender.resolveUnknown("t-1", { status: "cancelled" })).toBeNull();
    expect(tender.canComplete()).toEqual({ ok: true });
  });

  test("an unknown result after a failed reversal keeps the reference and counts nothing", () => {
    const { tender } = tenderFor(cartOf(1000), approveAll());
    const line = { id: "x", kind: "card", amount: 0, requested: 1000, status: "pending" as const, idempotencyKey: "k", seq: 1 };
    tender.applyResult(line, { status: "unknown", approval: approval(1001) });
    expect(line).toMatchObject({ status: "unknown", amount: 0, reference: "REF-1" });
  });
});

describe("a session that throws does not leave its line pending", () => {
  test("before the provider was contacted: nothing charged, and the sale can go on", async () => {
    const adapter = approveAll();
    const { tender } = tenderFor(cartOf(1000), adapter, { onTransition: () => Promise.reject(new Error("disk I/O error")) });
    await expect(tender.payElectronic("card")).rejects.toThrow("disk I/O error");
    expect(adapter.calls).toEqual([]);
    expect(tender.tenders[0]).toMatchObject({ status: "cancelled", amount: 0 });
    expect(tender.addCash(1000).ok).toBe(true);
  });

  test("after the provider was contacted: unknown, for a supervisor", async () => {
    let writes = 0;
    const onTransition = async () => {
      if (++writes === 2) throw new Error("disk I/O error");
    };
    const { tender } = tenderFor(cartOf(1000), approveAll(), { onTransition });
    await expect(tender.payElectronic("card")).rejects.toThrow("disk I/O error");
    expect(tender.tenders[0]!.status).toBe("unknown");
    expect(tender.addCash(1000)).toMatchObject({ ok: false, reason: "payment_unresolved" });
  });
});

describe("external payments and vouchers", () => {
  test("references: at least four characters, once per tender kind", () => {
    const { tender } = tenderFor(cartOf(8000), approveAll());
    expect(tender.addExternal("card", 1000, " AB1 ")).toMatchObject({ ok: false, reason: "reference_required" });
    expect(tender.addExternal("card", 1000, " AB12 ", "emp-super")).toMatchObject({
      ok: true,
      line: { reference: "AB12", entryMode: "external_manual", verifiedBy: "emp-super", receiptLines: ["Paid on external terminal", "Ref AB12"] },
    });
    expect(tender.addExternal("card", 1000, "AB12")).toMatchObject({ ok: false, reason: "reference_already_used" });
    expect(tender.addExternal("mobile_money", 1000, "AB12").ok).toBe(true);
    expect(tender.addExternal("voucher", 1000, "ZZ99")).toMatchObject({ ok: false, reason: "not_an_electronic_tender" });
    expect(tender.addExternal("card", 6001, "CD34")).toMatchObject({ ok: false, reason: "amount_exceeds_balance", due: 6000 });
  });

  test("a voucher covers at most the due and is used once", () => {
    const { tender } = tenderFor(cartOf(1000), approveAll());
    expect(tender.addVoucher("voucher", 600, "V-1")).toMatchObject({ ok: true, line: { amount: 600, requested: 600 } });
    expect(tender.addVoucher("voucher", 600, "V-1")).toMatchObject({ ok: false, reason: "voucher_already_used" });
    expect(tender.addVoucher("voucher", 600, "V-2")).toMatchObject({ ok: true, line: { amount: 400, requested: 600 } });
  });
});

describe("abandoning the payments", () => {
  test("card and cash are voided, the cash applied is returned and the cart unlocked", async () => {
    const cart = cartOf(8000);
    const { tender, reversed } = tenderFor(cart, approveAll());
    await tender.payElectronic("card", { amount: 3000 });
    tender.addCash(6000);
    const result = await tender.abandon();
    expect(result).toMatchObject({ cashToReturn: 5000, failed: [], uncleared: [] });
    expect(reversed.map((l) => l.kind)).toEqual(["card"]);
    expect(tender.tenders.map((l) => l.status)).toEqual(["reversed", "reversed"]);
    expect([cart.isLocked, tender.canDiscard, tender.paid]).toEqual([false, true, 0]);
  });

  test.each([
    { title: "answers failed", reverse: async () => "failed" },
    { title: "throws", reverse: () => Promise.reject(new Error("provider unreachable")) },
  ])("a reversal that $title keeps the card line, still reports the cash and keeps the cart locked", async ({ reverse }) => {
    const cart = cartOf(8000);
    const { tender } = tenderFor(cart, approveAll(), { reverse });
    await tender.payElectronic("card", { amount: 3000 });
    tender.addCash(6000);
    const result = await tender.abandon();
    expect(result.cashToReturn).toBe(5000);
    expect(result.failed.map((l) => [l.kind, l.status])).toEqual([["card", "captured"]]);
    expect(result.uncleared).toEqual(result.failed);
    expect([cart.isLocked, tender.canDiscard, tender.paid]).toEqual([true, false, 3000]);
  });

  test("pending and unknown lines are named, kept and keep the cart locked", async () => {
    const cart = cartOf(8000);
    const { tender } = tenderFor(cart, new ScriptedAdapter("reject"));
    await tender.payElectronic("card", { amount: 3000 });
    const result = await tender.abandon();
    expect(result.uncleared.map((l) => [l.id, l.status])).toEqual([["t-1", "unknown"]]);
    expect(tender.tenders).toHaveLength(1);
    expect([cart.isLocked, tender.canDiscard]).toEqual([true, false]);
  });
});

test("exported state is a deep copy and restores the set", async () => {
  const cart = cartOf(1000);
  const { tender } = tenderFor(cart, approveAll());
  tender.addCash(400);
  const state = tender.exportState();
  tender.tenders[0]!.amount = 1;
  const again = TenderSet.restore({ cart, market: MARKET_GH, saleId: cart.id, createSession: () => { throw new Error("unused"); }, reverse: async () => "reversed" }, state);
  expect([again.paid, again.due, again.seq]).toEqual([400, 600, 1]);
});

describe("order of the checks", () => {
  test.each([
    { title: "age before an unresolved payment", age: true, blocked: true, start: "age_check_required", complete: "age_check_required" },
    { title: "an unresolved payment before the balance", age: false, blocked: true, start: "payment_unresolved", complete: "payment_unresolved" },
    { title: "the balance last", age: false, blocked: false, start: undefined, complete: "balance_due" },
  ])("$title", async ({ age, blocked, start, complete }) => {
    const cart = cartOf(1000);
    const { tender } = tenderFor(cart, new ScriptedAdapter("reject"));
    if (blocked) await tender.payElectronic("card", { amount: 500 });
    if (age) {
      cart.unlock();
      cart.addFromIntent(item("beer"), cashier);
    }
    expect(tender.canComplete()).toEqual({ ok: false, reason: complete });
    expect(tender.start()).toBe(start);
  });

  test("an empty sale is named before anything else", () => {
    const cart = cartOf(1000);
    cart.voidLine(cart.activeLines[0]!.id, supervisor);
    expect(tenderFor(cart, approveAll()).tender.canComplete()).toEqual({ ok: false, reason: "empty_sale" });
  });
});

describe("amounts refused", () => {
  test.each([0, -100, 1.5])("a voucher of %s", (amount) => {
    const { tender } = tenderFor(cartOf(1000), approveAll());
    expect(tender.addVoucher("voucher", amount, "V-1")).toEqual({ ok: false, reason: "invalid_amount", due: 1000 });
    expect(tender.tenders).toEqual([]);
  });

  test.each([0, -100])("an external payment of %s", (amount) => {
    const { tender } = tenderFor(cartOf(1000), approveAll());
    expect(tender.addExternal("card", amount, "AB12")).toEqual({ ok: false, reason: "amount_exceeds_balance", due: 1000 });
  });

  test("a tender's maximum", async () => {
    const market = { ...MARKET_GH, tenders: MARKET_GH.tenders.map((t) => (t.kind === "card" ? { ...t, maxAmount: 500 } : t)) };
    const { tender } = tenderFor(cartOf(1000), approveAll(), { market });
    expect(await tender.payElectronic("card", { amount: 501 })).toEqual({ ok: false, reason: "above_tender_maximum", due: 1000 });
    expect((await tender.payElectronic("card", { amount: 500 })).ok).toBe(true);
  });
});

describe("what an electronic payment asks and answers", () => {
  test("zero cash back and time-out are not sent; a refused partial is named reversed", async () => {
    const { tender, requests } = tenderFor(cartOf(1000), new ScriptedAdapter(approval(600)));
    expect(await tender.payElectronic("card", { allowPartial: false, cashbackMinor: 0, timeoutMs: 0 })).toEqual({ ok: false, reason: "reversed", due: 1000 });
    expect(requests[0]).toEqual({ paymentId: "t-1", saleId: requests[0]!.saleId, idempotencyKey: "t-2", amountMinor: 1000, currency: "GHS", tender: "card", allowPartial: false });
    expect(tender.tenders[0]).toMatchObject({ id: "t-1", idempotencyKey: "t-2", status: "reversed", amount: 0, requested: 1000, seq: 1 });
  });

  test("a cancel confirmed by the provider is named cancelled and frees the sale", async () => {
    const adapter = new ScriptedAdapter({ status: "cancelled", by: "customer" }, { lookups: [{ status: "not_found" }] });
    const { tender } = tenderFor(cartOf(1000), adapter);
    expect(await tender.payElectronic("card")).toEqual({ ok: false, reason: "cancelled", due: 1000 });
    expect(tender.addCash(1000).ok).toBe(true);
  });
});

describe("abandoning other tenders", () => {
  test("a voucher is voided without its provider; a kind the market no longer lists is sent to one", async () => {
    const cart = cartOf(3000);
    const { tender, reversed } = tenderFor(cart, approveAll());
    tender.addVoucher("voucher", 1000, "V-1");
    tender.tenders.push({ id: "old", kind: "ebt", amount: 500, requested: 500, status: "captured", idempotencyKey: "k-old", seq: 9 });
    const result = await tender.abandon();
    expect(reversed.map((l) => l.kind)).toEqual(["ebt"]);
    expect(result).toMatchObject({ cashToReturn: 0, failed: [], uncleared: [] });
    expect(tender.tenders.map((l) => l.status)).toEqual(["reversed", "reversed"]);
    expect(cart.isLocked).toBe(false);
  });

  test("cash rounding is dropped with the payments", async () => {
    const market = { ...MARKET_GH, cashRoundingUnit: 10 };
    const { tender } = tenderFor(cartOf(4554), approveAll(), { market });
    tender.addCash(5000);
    expect((await tender.abandon()).cashToReturn).toBe(4550);
    expect([tender.rounding, tender.total, tender.due]).toEqual([0, 4554, 4554]);
  });
});
