import type { AdapterOutcome, PaymentAdapter, ReverseAnswer } from "./paymentTypes";

/** Settles as `call` does, or with `fallback` once `ms` have passed without an answer. */
function withinTime<T>(call: () => Promise<T>, ms: number, fallback: T): Promise<T> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(fallback), ms);
    const settle = (value: T) => {
      clearTimeout(timer);
      resolve(value);
    };
    Promise.resolve()
      .then(call)
      .then(settle, () => settle(fallback));
  });
}

/**
 * The adapter held to its provider's time-out: a cancel that does not settle in time is over, a
 * lookup that does not answer is "unreachable" and a reversal "failed", as the contract counts
 * their failures, so no sale, parked check, start-up or refund waits on a provider that never
 * answers. A payment's start and a refund are bounded where they are asked, by the payment session
 * and the refund service, which keep an answer that comes after the time-out.
 */
export function boundedAdapter(adapter: PaymentAdapter, timeoutMs: number): PaymentAdapter {
  const bounded: PaymentAdapter = {
    provider: adapter.provider,
    start: (request, onProgress, signal) => adapter.start(request, onProgress, signal),
    cancel: (request) => withinTime(() => adapter.cancel(request), timeoutMs, undefined),
    lookup: (request) => withinTime((): Promise<AdapterOutcome> => adapter.lookup(request), timeoutMs, { status: "unreachable" }),
    reverse: (request, processorRef) => withinTime((): Promise<ReverseAnswer> => adapter.reverse(request, processorRef), timeoutMs, "failed"),
    ...(adapter.refundsByKey !== undefined && { refundsByKey: adapter.refundsByKey }),
  };
  const refund = adapter.refund?.bind(adapter);
  return refund ? { ...bounded, refund } : bounded;
}
