import { describe, expect, test } from "vitest";
import { MARKET_GH } from "../core/pricing/market";
import type { CartLine } from "../core/sale/cartTypes";
import type { TenderLine } from "../core/sale/tenderTypes";
import { moneyFormatter } from "../devices/moneyFormatter";
import { createStore } from "./observableStore";
import { listedPayment, pendingBanner, qtyText, quickCash, tenderView } from "./screenState";

const { fmt } = moneyFormatter("GHS", "en-GH");

describe("quick cash", () => {
  test.each([
    { due: 1250, minors: [1250, 1500, 2000, 5000] },
    { due: 2000, minors: [2000, 5000, 10000, 20000] },
    { due: 20000, minors: [20000] },
    { due: 20001, minors: [20001, 20500, 21000, 25000] },
    { due: 0, minors: [] },
    { due: -50, minors: [] },
  ])("due $due", ({ due, minors }) => {
    expect(quickCash(due, fmt).map((o) => o.minor)).toEqual(minors);
  });

  test("the exact amount comes first with its label, the round-ups as plain amounts", () => {
    expect(quickCash(1250, fmt).map((o) => o.label)).toEqual(["Exact GH₵12.50", "GH₵15.00", "GH₵20.00", "GH₵50.00"]);
  });
});

test.each([
  { count: 0, text: null },
  { count: 1, text: "1 sale waiting for payment confirmation" },
  { count: 2, text: "2 sales waiting for payment confirmation" },
])("banner for $count parked sales", ({ count, text }) => {
  expect(pendingBanner(count)?.text ?? null).toBe(text);
});

describe("line quantity text", () => {
  const line = (fields: Partial<CartLine>) => ({ qtyMilli: 1000, unitPrice: 1150, sellUnit: "each", ...fields }) as CartLine;
  test.each([
    { name: "each, whole", fields: { qtyMilli: 3000 }, text: "3 × GH₵11.50" },
    { name: "each, fractional", fields: { qtyMilli: 1500 }, text: "1.5 × GH₵11.50" },
    { name: "weighed", fields: { qtyMilli: 1234, sellUnit: "kg" as const, unitPrice: 2000 }, text: "1.234 kg × GH₵20.00/kg" },
    { name: "price label", fields: { fixedAmount: 2599 }, text: "Scale label" },
  ])("$name", ({ fields, text }) => {
    expect(qtyText(line(fields), fmt)).toBe(text);
  });
});

describe("payment chip amount", () => {
  const line = (fields: Partial<TenderLine>) => ({ id: "t", kind: "mobile_money", amount: 0, requested: 4500, status: "pending", idempotencyKey: "k", seq: 1, ...fields }) as TenderLine;
  test.each([
    { name: "mobile money in flight", fields: {}, text: "GH₵45.00" },
    { name: "card result unknown", fields: { kind: "card", status: "unknown" as const }, text: "GH₵45.00" },
    { name: "card approved in part", fields: { kind: "card", status: "partial" as const, amount: 2000 }, text: "GH₵20.00" },
    { name: "declined", fields: { status: "declined" as const }, text: "GH₵0.00" },
    { name: "cash with change", fields: { kind: "cash", status: "captured" as const, amount: 4500, tendered: 5000 }, text: "GH₵50.00" },
  ])("$name", ({ fields, text }) => {
    expect(tenderView(line(fields), MARKET_GH, fmt).amountText).toBe(text);
  });
});

describe("payments listed to the cashier", () => {
  const line = (fields: Partial<TenderLine>) => ({ id: "t", kind: "card", amount: 0, requested: 4500, status: "captured", idempotencyKey: "k", seq: 1, ...fields }) as TenderLine;
  test.each([
    { name: "captured", fields: { amount: 4500 }, listed: true },
    { name: "approved in part", fields: { status: "partial" as const, amount: 2000 }, listed: true },
    { name: "in flight", fields: { status: "pending" as const }, listed: true },
    { name: "result unknown", fields: { status: "unknown" as const }, listed: true },
    { name: "given back by a void another payment failed", fields: { kind: "cash", status: "reversed" as const, amount: 500 }, listed: true },
    { name: "cancelled attempt", fields: { status: "cancelled" as const }, listed: false },
    { name: "declined attempt", fields: { status: "declined" as const }, listed: false },
    { name: "approval its session voided at once", fields: { status: "reversed" as const }, listed: false },
  ])("$name", ({ fields, listed }) => {
    expect(listedPayment(line(fields))).toBe(listed);
  });
});

describe("observable store", () => {
  test("the same object notifies nobody; an equal new one notifies every listener in order, once each", () => {
    const first = { n: 1 };
    const store = createStore(first);
    const calls: string[] = [];
    const a = () => calls.push(`a${store.get().n}`);
    store.subscribe(a);
    store.subscribe(a);
    const stopB = store.subscribe(() => calls.push(`b${store.get().n}`));
    store.set(first);
    expect(calls).toEqual([]);
    store.set({ n: 1 });
    stopB();
    store.set({ n: 2 });
    expect(calls).toEqual(["a1", "b1", "a2"]);
  });
});
