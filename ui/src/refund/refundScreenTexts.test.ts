import { expect, test } from "vitest";
import { accraDate, answersRecordedText, deductionMinor, quantityText, refundFailureText, refundRequest, restocksAfter } from "./refundScreenTexts";
import type { RefundableReceipt, RefundAsked } from "./refundTypes";

test.each([
  [{ reason: "bad_credentials" }, "Supervisor code:PIN or badge not recognised."],
  [{ reason: "no_open_shift" }, "no open shift"],
  [{ reason: "refund_failed", detail: "The card terminal declined the refund." }, "The card terminal declined the refund."],
])("refund failure %j reads %j", (answer, text) => expect(refundFailureText(answer)).toBe(text));

test.each([
  ["", 0],
  ["12.5", 1250],
  ["1,000,000.00", 100_000_000],
  ["1000000.01", NaN],
  ["0.005", NaN],
  ["1.2.3", NaN],
  [".", NaN],
  ["5,50", NaN],
  ["-5", NaN],
])("deduction %j is %s pesewas", (text, minor) => expect(deductionMinor(text)).toBe(minor));

test.each([
  [2000, "each", "2"],
  [1250, "kg", "1.250 kg"],
])("quantity %s %s reads %j", (milli, unit, text) => expect(quantityText(milli, unit)).toBe(text));

test("damaged and expired goods stay out of stock; other reasons restock", () => {
  expect(["Damaged / faulty", "Wrong item", "Expired", "Customer changed mind", "Overcharged"].map(restocksAfter)).toEqual([false, true, false, true, true]);
});

test("the business date is Accra's (UTC all year), not the machine's", () => {
  expect(accraDate(Date.UTC(2026, 0, 31, 23, 59))).toBe("2026-01-31");
  expect(accraDate(Date.UTC(2026, 1, 1, 0, 0))).toBe("2026-02-01");
});

test("the request keeps the picks in the order they were ticked and leaves out unticked lines", () => {
  const receipt = { saleId: "s1" } as RefundableReceipt;
  const picks = new Map([
    ["l3", 1000],
    ["l1", 0],
    ["l2", 2000],
  ]);
  expect(refundRequest(receipt, { picks, feePct: 10, deductionText: "2.50", deductionReason: "box open", payout: "cash", reason: "Wrong item", restock: true })).toEqual({
    saleId: "s1",
    lines: [
      { lineId: "l3", qtyMilli: 1000 },
      { lineId: "l2", qtyMilli: 2000 },
    ],
    restockingPct: 10,
    adjustment: 250,
    adjustmentReason: "box open",
    payout: "cash",
    reason: "Wrong item",
    restock: true,
  });
});

test("answers kept on the page and recorded now are said with what each terminal or provider answered, only those", () => {
  const asked = (requestId: string, tender: string, label: string, amount: number, providerRef: string | null): RefundAsked => ({
    requestId, tender, label, amount, providerRef, outcome: "refunded", originalPaymentId: null, requestedAt: 0, idempotencyKey: "k", approverName: null, conflict: null, heldRef: null, answerKept: false,
  });
  const receipt = {
    unsettled: [{ refundId: "r1", asked: null, written: false, requests: [asked("q1", "card", "Card", 9500, "RF12ab34"), asked("q2", "mobile_money", "Mobile Money", 500, null), asked("q3", "card", "Card", 100, "RF0")] }],
  } as unknown as RefundableReceipt;
  const fmt = (minor: number) => `GH₵${(minor / 100).toFixed(2)}`;
  expect(answersRecordedText(receipt, ["q1"], fmt)).toBe("The terminal's answer this page kept while the lane could not record it is recorded now: Card GH₵95.00 paid back (ref RF12ab34).");
  expect(answersRecordedText(receipt, ["q2"], fmt)).toBe("The provider's answer this page kept while the lane could not record it is recorded now: Mobile Money GH₵5.00 paid back.");
  expect(answersRecordedText(receipt, ["q1", "q2"], fmt)).toBe(
    "The answers this page kept while the lane could not record them are recorded now: Card GH₵95.00 paid back (ref RF12ab34), Mobile Money GH₵5.00 paid back.",
  );
});
