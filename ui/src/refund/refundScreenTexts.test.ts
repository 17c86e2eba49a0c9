import { expect, test } from "vitest";
import { accraDate, deductionMinor, quantityText, refundFailureText, refundRequest, restocksAfter } from "./refundScreenTexts";
import type { RefundableReceipt } from "./refundTypes";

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
