import { describe, expect, test } from "vitest";
import { MARKET_GH } from "../pricing/market";
import type { Promotion } from "../pricing/promotionTypes";
import { makeActor } from "../staff/permissions";
import { ageOnDate } from "./calendar";
import { Cart } from "./cart";
import type { CartAuditEntry } from "./cartTypes";
import { cashier, FakeClock, item, makeCart, MemoryCatalog, NOON_2026_01_31, product, PRODUCTS, sequentialIds, supervisor } from "./testing/saleFixtures";

function auditedCart(...args: Parameters<typeof makeCart>) {
  const cart = makeCart(...args);
  const entries: CartAuditEntry[] = [];
  cart.onAudit((e) => entries.push(e));
  return { cart, entries };
}

const add = (cart: Cart, productId: string, fields: Parameters<typeof item>[1] = {}) => {
  const r = cart.addFromIntent(item(productId, fields), cashier);
  if (!r.ok) throw new Error(r.reason);
  return r.line;
};

describe("adding from a scan", () => {
  test("a price label on a bottle with a deposit adds the label line and a deposit line", () => {
    const cart = makeCart();
    const r = cart.addFromIntent(item("beer", { priceMinor: 1250, weightG: 300 }), cashier);
    expect(r.ok).toBe(true);
    const [main, deposit] = cart.activeLines;
    expect(main).toMatchObject({ qtyMilli: 1000, unitPrice: 1250, fixedAmount: 1250, priceSource: "variable_barcode", entry: "variable_barcode", lineNo: 1 });
    expect(main!.weightG).toBeUndefined();
    expect(deposit).toMatchObject({ productId: "bottle", qtyMilli: 1000, unitPrice: 50, parentLineId: main!.id, discountable: false, entry: "variable_barcode", lineNo: 2 });
  });

  test.each([
    { title: "per lb, 1000 g", productId: "yam", grams: 1000, qtyMilli: 2205 },
    { title: "per lb, 454 g", productId: "yam", grams: 454, qtyMilli: 1001 },
    { title: "per kg, 1000 g", productId: "tomato", grams: 1000, qtyMilli: 1000 },
  ])("weighed label $title", ({ productId, grams, qtyMilli }) => {
    const cart = makeCart();
    const line = add(cart, productId, { weightG: grams });
    expect(line).toMatchObject({ qtyMilli, weightG: grams, entry: "variable_barcode" });
  });

  test("addWeighed takes the scale's weight; plu entries stay plu", () => {
    const cart = makeCart();
    const r = cart.addWeighed("yam", 1000, "plu", "4011");
    expect(r.ok && r.line).toMatchObject({ qtyMilli: 2205, weightG: 1000, entry: "plu", scannedCode: "4011" });
    expect(cart.addWeighed("yam", 500, "scan")).toMatchObject({ ok: true, line: { entry: "scale" } });
    expect(cart.addWeighed("rice", 500, "scan")).toEqual({ ok: false, reason: "not_a_weighed_item", productId: "rice" });
    expect([0, -40, 12.5].map((g) => cart.addWeighed("yam", g, "scan"))).toEqual(Array(3).fill({ ok: false, reason: "invalid_quantity" }));
  });

  test.each([
    { title: "an intent that is not an item", intent: { kind: "unknown_code", code: "x" } as const, reason: "unknown_code" },
    { title: "a product the catalogue lacks", intent: item("ghost"), reason: "unknown_product" },
    { title: "a product without a price", intent: item("unpriced"), reason: "no_price" },
  ])("refuses $title", ({ intent, reason }) => {
    const cart = makeCart();
    expect(cart.addFromIntent(intent, cashier)).toMatchObject({ ok: false, reason });
    expect(cart.allLines).toEqual([]);
  });

  test.each([
    { title: "expiring today", expiry: "2026-01-31", policy: "override", approver: undefined, ok: true },
    { title: "expired, no supervisor", expiry: "2026-01-30", policy: "override", approver: undefined, ok: false },
    { title: "expired, supervisor", expiry: "2026-01-30", policy: "override", approver: supervisor, ok: true },
    { title: "expired, blocked even with a supervisor", expiry: "2026-01-30", policy: "block", approver: supervisor, ok: false },
  ] as const)("expiry: $title", ({ expiry, policy, approver, ok }) => {
    const { cart, entries } = auditedCart({ expiredPolicy: policy });
    const r = cart.addFromIntent(item("rice", { expiry }), cashier, approver);
    expect(r.ok).toBe(ok);
    if (!r.ok) expect(r.reason).toBe("expired_item");
    if (policy === "override" && expiry === "2026-01-30" && !ok) expect(r).toHaveProperty("check.reason", "needs_approval");
    expect(entries.map((e) => e.action)).toEqual(ok && expiry === "2026-01-30" ? ["item.expired_override"] : []);
    if (ok && approver) expect(entries[0]).toMatchObject({ approverId: "emp-super", detail: { productId: "rice", expiry } });
  });

  test("today is the store's date, not the machine's", () => {
    // 23:30 UTC on 31 January is still 31 January in Accra.
    const cart = makeCart({}, new FakeClock(Date.UTC(2026, 0, 31, 23, 30)));
    expect(cart.today()).toBe("2026-01-31");
  });
});

describe("voids and quantities", () => {
  test("voiding a main line voids its deposit; the deposit alone cannot be voided", () => {
    const { cart, entries } = auditedCart();
    const main = add(cart, "beer");
    const deposit = cart.allLines[1]!;
    expect(cart.voidLine(deposit.id, supervisor)).toEqual({ ok: false, reason: "void_the_parent_item" });
    const refused = cart.voidLine(main.id, cashier);
    expect(refused).toMatchObject({ ok: false, reason: "needs_approval", check: { permission: "line.void", amount: 1500 } });
    expect(cart.voidLine(main.id, cashier, supervisor)).toMatchObject({ ok: true, approvedBy: "emp-super" });
    expect(cart.allLines.map((l) => [l.voided, l.voidedBy, l.voidApprovedBy])).toEqual([
      [true, "emp-cashier", "emp-super"],
      [true, "emp-cashier", "emp-super"],
    ]);
    expect(entries).toEqual([
      { action: "line.void", employeeId: "emp-cashier", detail: { amount: 1500, productId: "beer" }, at: NOON_2026_01_31, entityId: main.id, approverId: "emp-super" },
    ]);
    expect(cart.voidLine(main.id, supervisor)).toEqual({ ok: false, reason: "no_such_line" });
  });

  test("raising needs no permission, lowering checks the removed amount, deposits follow", () => {
    const { cart, entries } = auditedCart();
    const main = add(cart, "beer", { qtyMilli: 5000 });
    expect(cart.setQuantity(main.id, 6000, cashier).ok).toBe(true);
    expect(cart.setQuantity(main.id, 4000, cashier)).toMatchObject({ ok: false, reason: "needs_approval", check: { amount: 3000 } });
    expect(cart.setQuantity(main.id, 4000, cashier, supervisor).ok).toBe(true);
    expect(cart.setQuantity(main.id, 2500, supervisor)).toEqual({ ok: false, reason: "invalid_quantity" });
    expect(cart.allLines.map((l) => l.qtyMilli)).toEqual([4000, 4000]);
    expect(entries.map((e) => [e.action, e.detail, e.approverId])).toEqual([
      ["line.qty", { from: 5000, to: 6000 }, undefined],
      ["line.qty", { from: 6000, to: 4000 }, "emp-super"],
    ]);
    const weighed = add(cart, "tomato", { weightG: 500 });
    expect(cart.setQuantity(weighed.id, 2000, supervisor)).toEqual({ ok: false, reason: "quantity_fixed_by_scale_or_label" });
  });
});

describe("prices and discounts", () => {
  test("a second price change keeps the first original price", () => {
    const { cart, entries } = auditedCart();
    const line = add(cart, "rice", { priceMinor: 1200 });
    cart.overridePrice(line.id, 900, "cashier entry", supervisor);
    cart.overridePrice(line.id, 800, "cashier entry", supervisor);
    expect(line).toMatchObject({ originalUnitPrice: 1200, unitPrice: 800, priceSource: "override", overrideBy: "emp-super" });
    expect(line.fixedAmount).toBeUndefined();
    expect(entries.map((e) => e.detail)).toEqual([
      { from: 1200, to: 900, reason: "cashier entry" },
      { from: 1200, to: 800, reason: "cashier entry" },
    ]);
    expect(cart.overridePrice(line.id, -1, "x", supervisor)).toEqual({ ok: false, reason: "invalid_price" });
  });

  test("a line discount after a promotion works on the remainder; the check uses the full amount", () => {
    const promo: Promotion = {
      id: "p1", code: "P1", name: "Rice markdown", priority: 0, stackable: false, requiresMember: false, startsAt: 0,
      rule: { kind: "time_markdown", benefit: { amountOff: 200 } },
    };
    const { cart, entries } = auditedCart({ catalog: new MemoryCatalog(PRODUCTS, undefined, [promo]) });
    const line = add(cart, "rice");
    expect(cart.discountLine(line.id, { pctPpm: 100000 }, supervisor).ok).toBe(true);
    expect(entries[0]!.detail).toEqual({ amount: 100 });
    expect(cart.totals().lines.get(line.id)!.discounts).toEqual([
      { kind: "promotion", promotionId: "p1", label: "Rice markdown", amount: 200 },
      { kind: "manual", label: "Discount", amount: 80 },
    ]);
  });

  test.each([
    { title: "a deposit line", spec: { amount: 10 }, target: "deposit", reason: "not_discountable" },
    { title: "a negative amount", spec: { amount: -100 }, target: "main", reason: "invalid_discount" },
    { title: "more than 100%", spec: { pctPpm: 1_000_001 }, target: "main", reason: "invalid_discount" },
  ])("refuses a line discount on $title", ({ spec, target, reason }) => {
    const cart = makeCart();
    add(cart, "beer");
    const line = cart.allLines[target === "main" ? 0 : 1]!;
    expect(cart.discountLine(line.id, spec, supervisor)).toEqual({ ok: false, reason });
  });

  test.each([
    { title: "100 over three lines of 100", prices: [100, 100, 100], spec: { amount: 100 }, shares: [34, 33, 33] },
    { title: "more than the nets", prices: [100, 200], spec: { amount: 1000 }, shares: [100, 200] },
    { title: "10% of 3000", prices: [1000, 2000], spec: { pctPpm: 100000 }, shares: [100, 200] },
  ])("basket discount: $title", ({ prices, spec, shares }) => {
    const cart = makeCart();
    const lines = prices.map((p) => add(cart, "rice", { priceMinor: p }));
    add(cart, "bottle"); // deposit-like, not discountable: takes no share
    expect(cart.discountBasket(spec, supervisor).ok).toBe(true);
    const totals = cart.totals();
    expect(lines.map((l) => totals.lines.get(l.id)!.discounts.find((d) => d.label === "Basket discount")?.amount ?? 0)).toEqual(shares);
    expect(lines.map((l) => totals.lines.get(l.id)!.payable)).toEqual(prices.map((p, i) => p - shares[i]!));
  });

  test("clearing the basket discount needs no permission and writes no audit", () => {
    const { cart, entries } = auditedCart();
    add(cart, "rice");
    cart.discountBasket({ amount: 100 }, supervisor);
    expect(cart.discountBasket(null, cashier)).toEqual({ ok: true });
    expect(cart.totals().total).toBe(1000);
    expect(entries.map((e) => e.action)).toEqual(["discount.basket"]);
  });
});

describe("totals", () => {
  test("two standard lines: tax split and counts", () => {
    const cart = makeCart();
    add(cart, "rice");
    add(cart, "rice", { priceMinor: 2000 });
    add(cart, "tomato", { weightG: 250 });
    const t = cart.totals();
    expect(t).toMatchObject({ subtotal: 3500, discountTotal: 0, total: 3500, itemCount: 3 });
    expect(t.taxSummary.map((r) => [r.componentCode, r.taxable, r.amount])).toEqual([
      ["VAT", 2917, 437],
      ["NHIL", 2917, 73],
      ["GETFL", 2917, 73],
    ]);
    expect(cart.totals()).toBe(t);
  });

  test("an unknown tax class makes totals fail", () => {
    const cart = makeCart({ catalog: new MemoryCatalog([product("odd", { taxClass: "LUX" })], { odd: 100 }) });
    add(cart, "odd");
    expect(() => cart.totals()).toThrow("tax class 'LUX' is not defined in profile GH-2026");
  });
});

describe("age checks", () => {
  test.each([
    { on: "2026-02-28", age: 17 },
    { on: "2026-03-01", age: 18 },
    { on: "2028-02-28", age: 19 },
    { on: "2028-02-29", age: 20 },
  ])("born 2008-02-29, on $on: $age", ({ on, age }) => {
    expect(ageOnDate("2008-02-29", on)).toBe(age);
  });

  test("a customer turning 18 tomorrow is refused; a visual check verifies", () => {
    const { cart, entries } = auditedCart();
    add(cart, "beer");
    expect(cart.pendingAgeChecks).toHaveLength(1);
    expect(cart.verifyAge("dob_entry", cashier)).toEqual({ ok: false, reason: "dob_required" });
    expect(cart.verifyAge("dob_entry", cashier, "2008-02-01")).toEqual({ ok: false, reason: "customer_under_age" });
    expect(cart.verifyAge("visual", cashier)).toMatchObject({ ok: true, line: [{ productId: "beer" }] });
    expect(cart.pendingAgeChecks).toEqual([]);
    expect(entries.map((e) => [e.action, e.detail])).toEqual([
      ["age.refused", { need: 18, method: "dob_entry" }],
      ["age.verified", { need: 18, method: "visual", lines: 1 }],
    ]);
  });
});

describe("the lock for tender", () => {
  test("every mutator but verifyAge refuses while locked, member and coupons included", () => {
    const cart = makeCart();
    const line = add(cart, "beer");
    cart.lock();
    const locked = { ok: false, reason: "cart_locked_for_tender" };
    expect([
      cart.addFromIntent(item("rice"), cashier),
      cart.addWeighed("tomato", 100, "scan"),
      cart.voidLine(line.id, supervisor),
      cart.setQuantity(line.id, 2000, supervisor),
      cart.overridePrice(line.id, 1, "x", supervisor),
      cart.discountLine(line.id, { amount: 1 }, supervisor),
      cart.discountBasket(null, supervisor),
      cart.setMember("m-1"),
      cart.addCoupon("SAVE"),
      cart.removeCoupon("SAVE"),
    ]).toEqual(Array(10).fill(locked));
    expect(cart.member).toBeNull();
    expect(cart.coupons).toEqual([]);
    expect(() => cart.suspend(cashier)).toThrow("cannot suspend a sale that has taken payment");
    expect(cart.verifyAge("visual", cashier).ok).toBe(true);
  });

  test("coupons are kept once each, in order", () => {
    const cart = makeCart();
    for (const c of ["A", "B", "A"]) cart.addCoupon(c);
    cart.removeCoupon("A");
    expect(cart.coupons).toEqual(["B"]);
  });
});

describe("suspension and recall", () => {
  test("a snapshot is a deep copy, and a recalled cart continues the line numbers after a voided line", () => {
    const clock = new FakeClock();
    const { cart, entries } = auditedCart({}, clock);
    add(cart, "rice");
    const beer = add(cart, "beer");
    cart.voidLine(beer.id, supervisor);
    cart.setMember("m-7");
    cart.addCoupon("C1");
    cart.discountBasket({ amount: 10 }, supervisor);
    const before = entries.length;
    const { snapshot: snap, entry } = cart.suspend(cashier);
    // Recorded by the caller once the sale is stored, not as it is asked for.
    expect(entries).toHaveLength(before);
    expect(entry).toMatchObject({ action: "sale.suspend", employeeId: "emp-cashier", detail: { lines: 1 }, entityId: cart.id });
    expect(snap).toMatchObject({ version: 1, id: cart.id, memberId: "m-7", coupons: ["C1"], suspendedBy: "emp-cashier", suspendedAt: clock.t });
    cart.allLines[0]!.qtyMilli = 9000;
    expect(snap.lines[0]!.qtyMilli).toBe(1000);

    clock.t += 60_000;
    const recalled = Cart.recall(JSON.parse(JSON.stringify(snap)), { catalog: new MemoryCatalog(), market: MARKET_GH, now: clock.now, newId: sequentialIds("r") }, supervisor);
    expect(recalled.id).toBe(cart.id);
    expect(recalled.isLocked).toBe(false);
    expect(recalled.recallEntry).toEqual({
      action: "sale.recall", employeeId: "emp-super", detail: { suspendedBy: "emp-cashier", ageMs: 60_000 }, at: clock.t, entityId: cart.id,
    });
    expect(add(recalled, "rice").lineNo).toBe(4);
    expect(recalled.totals().total).toBe(1990);
  });

  test("snapshot emits nothing and names the given employee", () => {
    const { cart, entries } = auditedCart();
    expect(cart.snapshot("emp-x")).toMatchObject({ suspendedBy: "emp-x", lines: [] });
    expect(entries).toEqual([]);
  });

  test("an unsubscribed listener hears nothing more", () => {
    const cart = makeCart();
    const heard: string[] = [];
    const off = cart.onAudit((e) => heard.push(e.action));
    cart.audit("a", "e", {});
    off();
    cart.audit("b", "e", {});
    expect(heard).toEqual(["a"]);
  });
});

test("an actor without a permission is refused even at zero", () => {
  const cart = makeCart();
  const line = add(cart, "rice");
  expect(cart.discountLine(line.id, { amount: 0 }, makeActor("emp-z", {}))).toMatchObject({ ok: false, reason: "needs_approval" });
});

describe("refusals change nothing", () => {
  test.each([0, -1000, 1500, 1000.5, Number.NaN])("a quantity of %s is invalid", (qty) => {
    const cart = makeCart();
    const line = add(cart, "rice");
    expect(cart.setQuantity(line.id, qty, supervisor)).toEqual({ ok: false, reason: "invalid_quantity" });
    expect(line.qtyMilli).toBe(1000);
  });

  test("an expired item without a price is audited for the override, then refused", () => {
    const { cart, entries } = auditedCart();
    expect(cart.addFromIntent(item("unpriced", { expiry: "2026-01-01" }), cashier, supervisor)).toEqual({ ok: false, reason: "no_price", productId: "unpriced" });
    expect(entries.map((e) => e.action)).toEqual(["item.expired_override"]);
    expect([cart.allLines, cart.nextLineNo]).toEqual([[], 1]);
  });

  test("a refused discount leaves the line and the totals as they were", () => {
    const { cart, entries } = auditedCart();
    const line = add(cart, "rice");
    const before = cart.totals();
    expect(cart.discountLine(line.id, { amount: 100 }, cashier)).toMatchObject({ ok: false, reason: "needs_approval", check: { permission: "discount.manual", amount: 100 } });
    expect(line.manualDiscount).toBeUndefined();
    expect(cart.totals()).toBe(before);
    expect(entries).toEqual([]);
  });
});

describe("totals in order", () => {
  test("a percentage basket discount is checked against the total after the basket discount already set", () => {
    const { cart, entries } = auditedCart();
    add(cart, "rice");
    add(cart, "rice", { priceMinor: 2000 });
    cart.discountBasket({ amount: 300 }, supervisor);
    expect(cart.totals().total).toBe(2700);
    cart.discountBasket({ pctPpm: 100000 }, supervisor);
    expect(entries.map((e) => [e.action, e.detail, e.entityId])).toEqual([
      ["discount.basket", { amount: 300 }, cart.id],
      ["discount.basket", { amount: 270 }, cart.id],
    ]);
    // The new discount replaces the old one and is taken from the whole 3000.
    expect(cart.totals().total).toBe(2700);
  });

  test("promotion, then line discount, then basket share, then tax on what is left", () => {
    const promo: Promotion = {
      id: "p1", code: "P1", name: "Rice markdown", priority: 0, stackable: false, requiresMember: false, startsAt: 0,
      rule: { kind: "time_markdown", benefit: { amountOff: 200 } },
    };
    const cart = makeCart({ catalog: new MemoryCatalog(PRODUCTS, undefined, [promo]) });
    const line = add(cart, "rice");
    cart.discountLine(line.id, { amount: 100 }, supervisor);
    cart.discountBasket({ amount: 70 }, supervisor);
    expect(cart.totals().lines.get(line.id)).toEqual({
      lineId: line.id,
      extended: 1000,
      discounts: [
        { kind: "promotion", promotionId: "p1", label: "Rice markdown", amount: 200 },
        { kind: "manual", label: "Discount", amount: 100 },
        { kind: "manual", label: "Basket discount", amount: 70 },
      ],
      discount: 370,
      net: 525,
      tax: 105,
      taxComponents: [
        { code: "VAT", amount: 79 },
        { code: "NHIL", amount: 13 },
        { code: "GETFL", amount: 13 },
      ],
      payable: 630,
    });
    expect(cart.totals()).toMatchObject({ subtotal: 1000, discountTotal: 370, taxTotal: 105, total: 630, promoApplications: [{ promotionId: "p1", savings: 200 }] });
  });

  test("item count: one per weighed or labelled line, units otherwise, deposits included", () => {
    const cart = makeCart();
    add(cart, "beer", { qtyMilli: 2000 });
    add(cart, "tomato", { weightG: 750 });
    add(cart, "rice", { priceMinor: 300 });
    expect(cart.totals().itemCount).toBe(6);
  });

  test("the cache lasts until a change; an age check is not one", () => {
    const cart = makeCart();
    add(cart, "beer");
    const first = cart.totals();
    cart.verifyAge("visual", cashier);
    expect(cart.totals()).toBe(first);
    cart.setMember("m-1");
    expect(cart.totals()).not.toBe(first);
  });
});

test("a snapshot has exactly the stored fields and survives JSON", () => {
  const cart = makeCart();
  const line = add(cart, "rice");
  cart.discountLine(line.id, { pctPpm: 50000 }, cashier, supervisor);
  const snap = cart.snapshot("emp-cashier");
  expect(Object.keys(snap)).toEqual(["version", "id", "lines", "memberId", "coupons", "basketManual", "suspendedAt", "suspendedBy"]);
  expect(snap.lines[0]).toEqual({
    id: "line-2", lineNo: 1, productId: "rice", description: "Product rice", receiptName: "RICE", departmentIds: ["dep-grocery"],
    taxClass: "STD", sellUnit: "each", weighed: false, discountable: true, priceSource: "list", ageMin: null, voided: false,
    createdAt: NOON_2026_01_31, qtyMilli: 1000, unitPrice: 1000, entry: "scan", scannedCode: "code-rice",
    manualDiscount: { kind: "pct", ppm: 50000, by: "emp-cashier", approvedBy: "emp-super" },
  });
  expect(JSON.parse(JSON.stringify(snap))).toEqual(snap);
});
