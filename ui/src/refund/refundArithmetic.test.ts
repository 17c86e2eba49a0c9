import { describe, expect, test } from "vitest";
import { MARKET_GH } from "../core/pricing/market";
import { allocateRefundTenders, payoutModes, quoteRefund, refundedSoFar, refundLineAmounts } from "./refundArithmetic";
import type { RefundableLine, RefundablePayment, RefundableReceipt, RefundLine, RefundPick, RefundRequest } from "./refundTypes";

// Sold 3 each for 1000 with tax 167 split VAT 125, NHIL 21, GETFL 21.
const STD: RefundableLine = {
  lineId: "l1",
  lineNo: 1,
  productId: "pie",
  description: "Meat Pie",
  taxClass: "STD",
  qtyMilli: 3000,
  unitPrice: 334,
  sellUnit: "each",
  payable: 1000,
  tax: 167,
  taxComponents: [
    { code: "VAT", amount: 125 },
    { code: "NHIL", amount: 21 },
    { code: "GETFL", amount: 21 },
  ],
  returnable: true,
  voided: false,
  refundedQtyMilli: 0,
  refundedAmount: 0,
  refundedTax: 0,
};

const line = (over: Partial<RefundableLine>): RefundableLine => ({ ...STD, ...over });
const pay = (paymentId: string, kind: string, amount: number, refunded = 0): RefundablePayment => ({ paymentId, kind, amount, refunded, label: kind });

function receipt(lines: RefundableLine[], payments: RefundablePayment[] = [pay("p1", "cash", 1000)]): RefundableReceipt {
  return { saleId: "s1", receiptNo: "L01-20260131-000001", completedAt: 0, total: 1000, training: false, fiscalSdcId: null, lines, payments, unsettled: [] };
}

function request(over: Partial<RefundRequest> = {}): RefundRequest {
  return { saleId: "s1", lines: [{ lineId: "l1", qtyMilli: 1000 }], restockingPct: 0, adjustment: 0, adjustmentReason: "", payout: "cash", reason: "Wrong item", restock: true, ...over };
}

/** The receipt line after a return of `taken` was recorded, as the service reads it back. */
function afterReturn(l: RefundableLine, taken: { qtyMilli: number; amount: number; tax: number }): RefundableLine {
  return { ...l, refundedQtyMilli: l.refundedQtyMilli + taken.qtyMilli, refundedAmount: l.refundedAmount + taken.amount, refundedTax: l.refundedTax + taken.tax };
}

describe("line amounts", () => {
  test("three single returns of 3 give 333, 333, 334 and together exactly the line and its tax", () => {
    let l = STD;
    const taken: RefundLine[] = [];
    for (let i = 0; i < 3; i++) {
      const r = refundLineAmounts([l], [{ lineId: "l1", qtyMilli: 1000 }], refundedSoFar([l]));
      if (!r.ok) throw new Error(r.reason);
      taken.push(r.lines[0]!);
      l = afterReturn(l, r.lines[0]!);
    }
    expect(taken.map((t) => t.amount)).toEqual([333, 333, 334]);
    expect(taken.reduce((s, t) => s + t.tax, 0)).toBe(167);
    const byCode = (code: string) => taken.reduce((s, t) => s + t.taxComponents.find((c) => c.code === code)!.amount, 0);
    expect([byCode("VAT"), byCode("NHIL"), byCode("GETFL")]).toEqual([125, 21, 21]);
  });

  test("one of 3 and then the remaining 2 follow the worked example", () => {
    const first = refundLineAmounts([STD], [{ lineId: "l1", qtyMilli: 1000 }], new Map());
    expect(first).toMatchObject({ ok: true, total: 333, tax: 56 });
    if (!first.ok) return;
    expect(first.lines[0]!.taxComponents.map((c) => c.amount)).toEqual([42, 7, 7]);
    const l = afterReturn(STD, first.lines[0]!);
    const rest = refundLineAmounts([l], [{ lineId: "l1", qtyMilli: 2000 }], refundedSoFar([l]));
    expect(rest).toMatchObject({ ok: true, total: 667, tax: 111 });
    if (rest.ok) expect(rest.lines[0]!.taxComponents.map((c) => c.amount)).toEqual([83, 14, 14]);
  });

  test("a line without tax components refunds no tax", () => {
    const exempt = line({ taxClass: "EXEMPT", tax: 0, taxComponents: [] });
    expect(refundLineAmounts([exempt], [{ lineId: "l1", qtyMilli: 1000 }], new Map())).toMatchObject({ ok: true, total: 333, tax: 0 });
  });

  test.each([
    ["an unknown line", [{ lineId: "nope", qtyMilli: 1000 }], [STD], "line_not_on_receipt"],
    ["a voided line", [{ lineId: "l1", qtyMilli: 1000 }], [line({ voided: true })], "line_not_on_receipt"],
    ["a line not returnable", [{ lineId: "l1", qtyMilli: 1000 }], [line({ returnable: false })], "not_returnable"],
    ["a quantity of 0", [{ lineId: "l1", qtyMilli: 0 }], [STD], "quantity_exceeds_remaining"],
    ["a negative quantity", [{ lineId: "l1", qtyMilli: -1000 }], [STD], "quantity_exceeds_remaining"],
    ["more than is left", [{ lineId: "l1", qtyMilli: 2000 }], [afterReturn(STD, { qtyMilli: 2000, amount: 667, tax: 111 })], "quantity_exceeds_remaining"],
    ["a fractional milli-unit", [{ lineId: "l1", qtyMilli: 500.5 }], [STD], "invalid_quantity"],
    ["a quantity that is not a number", [{ lineId: "l1", qtyMilli: "1000" as unknown as number }], [STD], "invalid_quantity"],
    ["a line named twice", [{ lineId: "l1", qtyMilli: 1000 }, { lineId: "l1", qtyMilli: 2000 }], [STD], "duplicate_line"],
    ["a pick without a quantity", [{ lineId: "l1" } as RefundPick], [STD], "invalid_quantity"],
  ])("%s is refused", (_, picks, lines, reason) => {
    expect(refundLineAmounts(lines, picks, refundedSoFar(lines))).toEqual({ ok: false, reason, lineId: picks.at(-1)!.lineId });
  });
});

describe("the quote", () => {
  // Goods 1000: one line sold once.
  const ONE = receipt([line({ qtyMilli: 1000 })]);
  const whole = (over: Partial<RefundRequest>) => quoteRefund(ONE, request(over), MARKET_GH);
  const goods = (payable: number) => receipt([line({ qtyMilli: 1000, payable })]);

  test.each([
    [1001, 15, 150],
    [333, 5, 17],
    [1000, 0, 0],
    [1000, 2.5, 25],
    [1000, 25, 250],
  ])("fee on goods %i at %s %% is %i", (payable, restockingPct, fee) => {
    const q = quoteRefund(goods(payable), request({ restockingPct }), MARKET_GH);
    expect(q).toMatchObject({ ok: true, b: { restockingFee: fee, payout: payable - fee } });
  });

  test.each([
    ["no picks", { lines: [] }, "select_items"],
    ["a fee of 25.5 %", { restockingPct: 25.5 }, "restocking_fee_out_of_range"],
    ["a negative fee", { restockingPct: -1 }, "restocking_fee_out_of_range"],
    ["a fee that is not a number", { restockingPct: Number.NaN }, "restocking_fee_out_of_range"],
    ["a fee given as text", { restockingPct: "5" as unknown as number }, "restocking_fee_out_of_range"],
    ["a fractional deduction", { adjustment: 10.5 }, "invalid_adjustment"],
    ["a negative deduction", { adjustment: -100 }, "invalid_adjustment"],
    ["a deduction without a reason", { adjustment: 100, adjustmentReason: "  " }, "adjustment_reason_required"],
    ["fee and deduction above the goods", { restockingPct: 10, adjustment: 901, adjustmentReason: "scuffed" }, "deductions_exceed_refund"],
    ["Mobile Money payout on a cash receipt", { payout: "mobile_money_to_original" as const }, "no_mobile_money_on_receipt"],
    ["an unknown payout", { payout: "gift_card" as RefundRequest["payout"] }, "invalid_payout"],
  ])("%s answers its reason alone", (_, over, reason) => {
    expect(whole(over)).toEqual({ ok: false, reason });
  });

  test("a quantity of 0 is a line fault, not an empty request; a line fault carries no line id", () => {
    expect(whole({ lines: [{ lineId: "l1", qtyMilli: 0 }] })).toEqual({ ok: false, reason: "quantity_exceeds_remaining" });
  });

  test("fee 10 % and a deduction of 900 leave a payout of 0 with no tender", () => {
    const q = whole({ restockingPct: 10, adjustment: 900, adjustmentReason: "scuffed" });
    expect(q).toMatchObject({ ok: true, b: { restockingFee: 100, adjustment: 900, payout: 0, tenders: [] } });
  });

  test("lines keep the pick order and the tax is summed by code in first-seen order", () => {
    const r = receipt([line({ qtyMilli: 1000 }), line({ lineId: "l2", description: "Bread", qtyMilli: 1000, taxComponents: [], tax: 0, payable: 500 })]);
    const q = quoteRefund(r, request({ lines: [{ lineId: "l2", qtyMilli: 1000 }, { lineId: "l1", qtyMilli: 1000 }] }), MARKET_GH);
    expect(q).toMatchObject({ ok: true, b: { subtotal: 1500, tax: 167, payout: 1500 } });
    if (!q.ok) return;
    expect(q.b.lines.map((l) => [l.description, l.amount])).toEqual([["Bread", 500], ["Meat Pie", 1000]]);
    expect(q.b.taxByCode).toEqual([{ code: "VAT", amount: 125 }, { code: "NHIL", amount: 21 }, { code: "GETFL", amount: 21 }]);
  });
});

describe("tenders", () => {
  const CASH_THEN_CARD = [pay("cash1", "cash", 500), { ...pay("card1", "card", 700), reference: "T123" }];
  const tenders = (payout: number, payments: RefundablePayment[], refunded: Record<string, number> = {}) =>
    allocateRefundTenders(payout, payments, MARKET_GH, new Map(Object.entries(refunded)));

  test("original on cash 500 then card 700 with payout 900 gives card 700 and cash 200", () => {
    expect(tenders(900, CASH_THEN_CARD)).toEqual([
      { kind: "card", amount: 700, originalPaymentId: "card1", reference: "T123" },
      { kind: "cash", amount: 200 },
    ]);
  });

  test("a card already paid back in full is skipped, and the whole payout goes to cash", () => {
    expect(tenders(300, CASH_THEN_CARD, { card1: 700 })).toEqual([{ kind: "cash", amount: 300 }]);
  });

  test("newest payment first: two Mobile Money payments, the later one taken first", () => {
    expect(tenders(900, [pay("m1", "mobile_money", 600), pay("m2", "mobile_money", 500)])).toEqual([
      { kind: "mobile_money", amount: 500, originalPaymentId: "m2" },
      { kind: "mobile_money", amount: 400, originalPaymentId: "m1" },
    ]);
  });

  test.each([
    ["original on a cash sale", "original", [pay("c", "cash", 1000)], [["cash", 1000]]],
    ["cash on a card sale", "cash", [pay("k", "card", 1000)], [["cash", 1000]]],
    ["store credit on a card sale", "store_credit", [pay("k", "card", 1000)], [["store_credit", 1000]]],
    ["Mobile Money only, what it cannot take in cash", "mobile_money_to_original", [pay("k", "card", 400), pay("m", "mobile_money", 600)], [["mobile_money", 600], ["cash", 400]]],
  ] as const)("%s", (_, payout, payments, expected) => {
    const q = quoteRefund(receipt([line({ qtyMilli: 1000 })], [...payments]), request({ payout }), MARKET_GH);
    if (!q.ok) throw new Error(q.reason);
    expect(q.b.tenders.map((t) => [t.kind, t.amount])).toEqual(expected);
    expect(q.b.tenders.every((t) => t.label !== t.kind)).toBe(true);
  });
});

describe("the pay-back modes a lane can carry out", () => {
  const all = () => true;
  const noMomo = (kind: string) => kind !== "mobile_money";
  const noCard = (kind: string) => kind !== "card";
  test.each([
    ["Mobile Money a lane cannot pay back: no As paid, no MoMo wallet", [pay("m", "mobile_money", 1000)], noMomo, ["cash", "store_credit"]],
    ["cash and Mobile Money, the Mobile Money already paid back: As paid goes in cash", [pay("c", "cash", 500), pay("m", "mobile_money", 500, 500)], noMomo, ["original", "cash", "store_credit"]],
    ["a card a lane cannot pay back, beside Mobile Money it can", [pay("k", "card", 400), pay("m", "mobile_money", 600)], noCard, ["cash", "mobile_money_to_original", "store_credit"]],
    ["every terminal refunds", [pay("k", "card", 400), pay("m", "mobile_money", 600)], all, ["original", "cash", "mobile_money_to_original", "store_credit"]],
    ["a cash sale with no terminal that refunds", [pay("c", "cash", 1000)], () => false, ["original", "cash", "store_credit"]],
  ] as const)("%s", (_, payments, paysBack, expected) => {
    expect(payoutModes(receipt([STD], [...payments]), MARKET_GH, paysBack)).toEqual(expected);
  });
});
