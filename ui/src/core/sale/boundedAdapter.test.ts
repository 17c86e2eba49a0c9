import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { boundedAdapter } from "./boundedAdapter";
import type { PaymentAdapter, PaymentRequest } from "./paymentTypes";
import { approval, ScriptedAdapter } from "./testing/scriptedAdapter";

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

const request = { paymentId: "pay-1", saleId: "sale-1", idempotencyKey: "key-1", amountMinor: 100, currency: "GHS", tender: "mobile_money", allowPartial: false } satisfies PaymentRequest;
const never = () => new Promise<never>(() => undefined);

/** A provider whose cancel, lookup and reversal never answer. */
function silent(): PaymentAdapter {
  return Object.assign(new ScriptedAdapter(approval(100)), { cancel: never, lookup: never, reverse: never, refundsByKey: true });
}

test.each([
  ["a lookup is unreachable", (a: PaymentAdapter) => a.lookup(request), { status: "unreachable" }],
  ["a reversal failed", (a: PaymentAdapter) => a.reverse(request, "MP1"), "failed"],
  ["a cancel is over", (a: PaymentAdapter) => a.cancel(request), undefined],
] as const)("a provider that never answers: at its time-out %s, not before", async (_, call, fallback) => {
  const bounded = boundedAdapter(silent(), 5000);
  let answer: unknown = "waiting";
  void call(bounded).then((a) => (answer = a));
  await vi.advanceTimersByTimeAsync(4999);
  expect(answer).toBe("waiting");
  await vi.advanceTimersByTimeAsync(1);
  expect(answer).toEqual(fallback);
});

test("answers in time pass as they are, and the provider's name and keeping of refunds stay", async () => {
  const scripted = new ScriptedAdapter(approval(100), { lookups: [approval(100)], reverse: "reversed" });
  const bounded = boundedAdapter(Object.assign(scripted, { refundsByKey: true }), 5000);
  expect(await bounded.lookup(request)).toEqual(approval(100));
  expect(await bounded.reverse(request, "MP1")).toBe("reversed");
  expect(await bounded.lookup(request)).toEqual({ status: "unreachable" });
  expect([bounded.provider, bounded.refundsByKey, bounded.refund]).toEqual(["scripted", true, undefined]);
  expect(scripted.calls).toEqual(["lookup", "reverse", "lookup"]);
  expect(vi.getTimerCount()).toBe(0);
});
