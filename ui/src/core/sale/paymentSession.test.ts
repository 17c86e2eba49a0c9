import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { PaymentSession, SESSION_MESSAGES } from "./paymentSession";
import type { AdapterOutcome, PaymentAdapter, PaymentRequest, PaymentTransition } from "./paymentTypes";
import { approval, ScriptedAdapter, type StartScript } from "./testing/scriptedAdapter";

const request = (over: Partial<PaymentRequest> = {}): PaymentRequest => ({
  paymentId: "pay-1",
  saleId: "sale-1",
  idempotencyKey: "key-1",
  amountMinor: 10000,
  currency: "GHS",
  tender: "card",
  allowPartial: true,
  ...over,
});

function session(script: StartScript, options: { lookups?: AdapterOutcome[]; reverse?: "reversed" | "failed" | "reject" } = {}, req = request()) {
  const adapter = new ScriptedAdapter(script, options);
  const journal: PaymentTransition[] = [];
  const s = new PaymentSession(req, {
    adapter,
    onTransition: async (t) => {
      journal.push(t);
    },
    now: () => Date.now(),
  });
  return { s, adapter, journal, steps: () => journal.map((t) => `${t.from}>${t.to}`) };
}

/** Runs the session while fake time moves on, and answers its result. */
async function runToEnd(s: PaymentSession) {
  const result = s.run();
  await vi.runAllTimersAsync();
  return result;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("approvals", () => {
  test.each([
    { title: "in full", amount: 10000, cashback: undefined, allowPartial: true, status: "captured", declineCode: undefined },
    { title: "partial allowed", amount: 8000, cashback: undefined, allowPartial: true, status: "partial", declineCode: undefined },
    { title: "partial not allowed", amount: 8000, cashback: undefined, allowPartial: false, status: "reversed", declineCode: "partial_not_allowed" },
    { title: "amount without the cash back", amount: 10000, cashback: 2000, allowPartial: true, status: "partial", declineCode: undefined },
    { title: "more than asked", amount: 10001, cashback: undefined, allowPartial: true, status: "reversed", declineCode: "over_approval" },
  ])("$title", async ({ amount, cashback, allowPartial, status, declineCode }) => {
    const { s, journal } = session(approval(amount), {}, request({ allowPartial, ...(cashback && { cashbackMinor: cashback }) }));
    const result = await runToEnd(s);
    expect(result.status).toBe(status);
    expect(result.declineCode).toBe(declineCode);
    expect(journal.map((t) => t.to)).toEqual(["pending", status]);
    expect(journal[0]!.payload).toEqual({ amount: 10000, tender: "card", provider: "scripted" });
  });

  test("a partial approval keeps the approval and tells the cashier to collect the rest", async () => {
    const { s, journal } = session(approval(8000));
    const result = await runToEnd(s);
    expect(result).toEqual({ status: "partial", approval: approval(8000), message: "Approved 8000 of 10000; collect the balance with another tender." });
    expect(journal[1]!.payload).toEqual({ approved: 8000, requested: 10000, ref: "REF-1" });
  });

  test.each(["failed", "reject"] as const)("an approval that cannot be voided (%s) ends unknown and keeps the approval", async (reverse) => {
    const { s, journal } = session(approval(10001), { reverse });
    const result = await runToEnd(s);
    expect(result).toEqual({ status: "unknown", approval: approval(10001), message: SESSION_MESSAGES.reversalFailed });
    expect(journal[1]!.payload).toEqual({ why: "over_approval", ref: "REF-1", note: "auto-reversal failed" });
  });

  test("a decline is journalled with the provider's code", async () => {
    const { s, journal } = session({ status: "declined", code: "51", message: "Insufficient funds" });
    expect(await runToEnd(s)).toEqual({ status: "declined", declineCode: "51", message: "Insufficient funds" });
    expect(journal[1]!.payload).toEqual({ code: "51", message: "Insufficient funds" });
  });
});

describe("no answer from the provider", () => {
  test("a silent provider is cancelled, looked up five times with back-off and ends unknown", async () => {
    const lookupTimes: number[] = [];
    const { s, adapter, journal } = session("silent", {}, request({ timeoutMs: 30000 }));
    const lookup = adapter.lookup.bind(adapter);
    adapter.lookup = () => {
      lookupTimes.push(Date.now() - 1_000_000 - 30000);
      return lookup();
    };
    const result = await runToEnd(s);
    expect(lookupTimes).toEqual([0, 1000, 3000, 7000, 15000]);
    expect(adapter.calls).toEqual(["start", "cancel", "lookup", "lookup", "lookup", "lookup", "lookup"]);
    expect(result).toEqual({ status: "unknown", message: "Payment result unknown. Do not retry the card; call a supervisor." });
    expect(journal[1]).toMatchObject({
      from: "pending",
      to: "unknown",
      payload: { cause: "timeout", note: "outcome not established; reconcile with processor before retrying" },
    });
  });

  test("the default time-out is two minutes", async () => {
    const { s, adapter } = session("silent");
    const result = s.run();
    await vi.advanceTimersByTimeAsync(119_999);
    expect(adapter.calls).toEqual(["start"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(adapter.calls).toEqual(["start", "cancel", "lookup"]);
    await vi.runAllTimersAsync();
    expect((await result).status).toBe("unknown");
  });

  test("a cancel that never settles holds the payment no longer than its time-out again, with the waits between lookups", async () => {
    const { s, adapter, journal } = session("silent", {}, request({ timeoutMs: 30000 }));
    adapter.cancel = () => new Promise<never>(() => undefined);
    adapter.lookup = () => {
      adapter.calls.push("lookup");
      return new Promise<never>(() => undefined);
    };
    let result: unknown = null;
    void s.run().then((r) => (result = r));
    await vi.advanceTimersByTimeAsync(30000 + 30000 + 15000 - 1);
    expect(result).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(result).toEqual({ status: "unknown", message: SESSION_MESSAGES.unknown });
    expect(adapter.calls).toEqual(["start"]);
    expect(journal.map((t) => t.to)).toEqual(["pending", "unknown"]);
  });

  test("a lookup that never answers stops the lookups once the time-out has run again", async () => {
    const { s, adapter } = session("reject", {}, request({ timeoutMs: 5000 }));
    adapter.lookup = () => {
      adapter.calls.push("lookup");
      return new Promise<never>(() => undefined);
    };
    const result = s.run();
    await vi.advanceTimersByTimeAsync(5000 + 15000);
    expect(await result).toEqual({ status: "unknown", message: SESSION_MESSAGES.unknown });
    expect(adapter.calls).toEqual(["start", "cancel", "lookup"]);
    expect(vi.getTimerCount()).toBe(0);
  });

  test("not found at the third look-up: not charged", async () => {
    const { s, journal } = session("silent", { lookups: [{ status: "unreachable" }, { status: "unreachable" }, { status: "not_found" }] });
    expect(await runToEnd(s)).toEqual({ status: "cancelled", message: "Payment did not go through." });
    expect(journal[1]!.payload).toEqual({ cause: "timeout", note: "terminal has no record; customer was not charged" });
  });

  test("a provider that rejects is looked up, and a full approval found is captured", async () => {
    const { s, adapter, journal } = session("reject", { lookups: [approval(10000)] });
    expect((await runToEnd(s)).status).toBe("captured");
    expect(adapter.calls).toEqual(["start", "cancel", "lookup"]);
    expect(journal[1]!.payload).toEqual({ approved: 10000, ref: "REF-1", standIn: false, via: "transport_error" });
  });

  test("recovery of an unknown payment the provider now reports declined", async () => {
    const { s, journal } = session("silent", { lookups: [{ status: "declined", code: "05", message: "Do not honour" }] });
    const result = s.recover("unknown");
    await vi.runAllTimersAsync();
    expect((await result).status).toBe("declined");
    expect(journal).toEqual([
      { paymentId: "pay-1", from: "unknown", to: "declined", payload: { code: "05", message: "Do not honour", via: "recovery" }, at: 1_000_000 },
    ]);
  });
});

describe("cancelled payments are confirmed with the provider", () => {
  const cancelled = { status: "cancelled", by: "cashier" } as const;
  test.each([
    { title: "found approved in full", lookups: [approval(10000)], status: "captured", to: "captured" },
    { title: "found approved for less", lookups: [approval(6000)], status: "partial", to: "partial" },
    { title: "not found", lookups: [{ status: "not_found" }], status: "cancelled", to: "cancelled" },
    { title: "declined", lookups: [{ status: "declined", code: "X", message: "no" }], status: "cancelled", to: "cancelled" },
    { title: "unreachable", lookups: [], status: "unknown", to: "unknown" },
  ] as const)("$title", async ({ lookups, status, to }) => {
    const { s, journal } = session(cancelled, { lookups: [...lookups] });
    const result = await runToEnd(s);
    expect(result.status).toBe(status);
    expect(journal.map((t) => t.to)).toEqual(["pending", to]);
    expect(JSON.stringify(journal[1]!.payload)).toContain("cancel_check");
  });

  test("a cancel the provider confirms tells who cancelled", async () => {
    const { s } = session({ status: "cancelled", by: "customer" }, { lookups: [{ status: "cancelled", by: "customer" }] });
    expect(await runToEnd(s)).toEqual({ status: "cancelled", message: "Cancelled by customer" });
  });
});

describe("single use and the journal", () => {
  test("a second run throws", async () => {
    const { s } = session(approval(10000));
    await runToEnd(s);
    await expect(s.run()).rejects.toThrow("session already used; create a new PaymentSession per payment");
  });

  test("when the pending entry cannot be journalled the provider is never asked", async () => {
    const adapter = new ScriptedAdapter(approval(10000));
    const s = new PaymentSession(request(), {
      adapter,
      onTransition: () => Promise.reject(new Error("disk full")),
    });
    await expect(s.run()).rejects.toThrow("disk full");
    expect(adapter.calls).toEqual([]);
    expect(s.providerContacted).toBe(false);
    expect(s.running).toBe(false);
  });

  test("requestCancel reaches the adapter only while pending", async () => {
    const { s, adapter } = session("silent");
    await s.requestCancel();
    expect(adapter.calls).toEqual([]);
    const result = s.run();
    await vi.advanceTimersByTimeAsync(10);
    await s.requestCancel();
    expect(adapter.calls).toEqual(["start", "cancel"]);
    await vi.runAllTimersAsync();
    await result;
  });
});

describe("more of the contract", () => {
  test("a full approval found after the time-out is captured via timeout", async () => {
    const { s, adapter, journal } = session("silent", { lookups: [{ status: "unreachable" }, approval(10000, { standIn: true })] }, request({ timeoutMs: 5000 }));
    expect(await runToEnd(s)).toEqual({ status: "captured", approval: approval(10000, { standIn: true }) });
    expect(adapter.calls).toEqual(["start", "cancel", "lookup", "lookup"]);
    expect(journal[1]).toEqual({ paymentId: "pay-1", from: "pending", to: "captured", payload: { approved: 10000, ref: "REF-1", standIn: true, via: "timeout" }, at: 1_006_000 });
  });

  test("a look-up that rejects counts as unreachable", async () => {
    const { s, adapter } = session("reject");
    let n = 0;
    adapter.lookup = () => (++n < 3 ? Promise.reject(new Error("network down")) : Promise.resolve({ status: "not_found" }));
    expect(await runToEnd(s)).toEqual({ status: "cancelled", message: "Payment did not go through." });
    expect(n).toBe(3);
  });

  test("recovery of a pending payment the provider approved over the amount reverses it", async () => {
    const { s, journal } = session("silent", { lookups: [approval(12000)] });
    const result = s.recover("pending");
    await vi.runAllTimersAsync();
    expect(await result).toEqual({ status: "reversed", declineCode: "over_approval", message: "Approval was voided automatically." });
    expect(journal.map((t) => [t.from, t.to, t.payload])).toEqual([["pending", "reversed", { why: "over_approval", ref: "REF-1", approved: 12000 }]]);
    await expect(s.run()).rejects.toThrow("session already used; create a new PaymentSession per payment");
  });

  test("progress reaches the lane and the adapter gets the request and a live signal", async () => {
    const seen: string[] = [];
    const adapter: PaymentAdapter = new ScriptedAdapter(approval(10000));
    adapter.start = async (req, onProgress, signal) => {
      onProgress({ stage: "waiting_for_card", message: "Insert card" });
      seen.push(`${req.idempotencyKey} aborted=${signal.aborted}`);
      return approval(10000);
    };
    const s = new PaymentSession(request(), { adapter, onTransition: async () => undefined, onProgress: (p) => seen.push(p.message) });
    expect((await runToEnd(s)).status).toBe("captured");
    expect(seen).toEqual(["Insert card", "key-1 aborted=false"]);
  });
});
