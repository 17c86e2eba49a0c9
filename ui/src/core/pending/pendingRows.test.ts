import { expect, test } from "vitest";
import type { PaymentRequest } from "../sale/paymentTypes";
import { maskWallet, wait } from "./pendingRows";

test.each([
  { n: 0, list: undefined, ms: 5000 },
  { n: 4, list: undefined, ms: 60000 },
  { n: 9, list: undefined, ms: 60000 },
  { n: 1, list: [100, 200], ms: 200 },
  { n: 0, list: [], ms: 60000 },
])("pause $n of $list is $ms ms", ({ n, list, ms }) => {
  expect(wait(n, list)).toBe(ms);
});

test("a wallet shows its network and a masked number; a card has none", () => {
  const base: PaymentRequest = { paymentId: "p", saleId: "s", idempotencyKey: "k", amountMinor: 1, currency: "GHS", tender: "card", allowPartial: false };
  expect(maskWallet({ ...base, tender: "mobile_money", wallet: { msisdn: "233241234567", network: "MTN" } })).toBe("MTN 024*****567");
  expect(maskWallet(base)).toBeNull();
});
