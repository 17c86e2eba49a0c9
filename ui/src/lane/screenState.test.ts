import { describe, expect, test } from "vitest";
import type { CartLine } from "../core/sale/cartTypes";
import { moneyFormatter } from "../devices/moneyFormatter";
import { createStore } from "./observableStore";
import { pendingBanner, qtyText, quickCash } from "./screenState";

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
