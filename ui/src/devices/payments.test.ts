import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { PaymentProgress, PaymentRequest } from "../core/sale/types";
import { DemoCardTerminal } from "./demoCardTerminal";
import { DemoMobileMoneyGateway } from "./demoMobileMoneyGateway";
import { MobileMoneyAdapter } from "./mobileMoneyAdapter";
import type { MobileMoneyGateway, MomoStatus } from "./mobileMoneyGateway";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_123_456);
});
afterEach(() => vi.useRealTimers());

const clock = () => Date.now();

function request(overrides: Partial<PaymentRequest> = {}): PaymentRequest {
  return {
    paymentId: "p1",
    saleId: "0190a5b2-0000-7000-8000-00008c2f0a1b",
    idempotencyKey: "0190a5b2-1111-7000-8000-0000abcdef12",
    amountMinor: 2500,
    currency: "GHS",
    tender: "mobile_money",
    allowPartial: true,
    wallet: { msisdn: "233241234567", network: "MTN" },
    ...overrides,
  };
}

/** Remembers what the adapter asked and answers from a script. */
function scriptedGateway(statuses: (MomoStatus | null | Error)[]) {
  const asked: string[] = [];
  const requests: unknown[] = [];
  const refunds: unknown[] = [];
  const gw: MobileMoneyGateway = {
    requestToPay: async (r) => void requests.push(r),
    status: async (reference) => {
      asked.push(reference);
      const next = statuses.length > 1 ? statuses.shift() : statuses[0];
      if (next instanceof Error) throw next;
      return next ?? null;
    },
    refund: async (r) => {
      refunds.push(r);
      return "ok";
    },
  };
  return { gw, asked, requests, refunds };
}

describe("MobileMoneyAdapter", () => {
  test("approval on the demo gateway comes at the fifth poll", async () => {
    const gw = new DemoMobileMoneyGateway(clock);
    const adapter = new MobileMoneyAdapter("MoMo", gw, { pollMs: 700 });
    const progress: PaymentProgress[] = [];
    const started = Date.now();
    const result = adapter.start(request(), (p) => progress.push(p), new AbortController().signal);
    await vi.advanceTimersByTimeAsync(3500);
    expect(await result).toEqual({
      status: "approved",
      approvedAmountMinor: 2500,
      processorRef: "MPABCDEF12",
      standIn: false,
      receiptLines: ["Mobile Money ref MPABCDEF12"],
    });
    expect(Date.now() - started).toBe(3500);
    expect(progress).toEqual([{ stage: "awaiting_customer_approval", message: "Approve the payment on your phone" }]);
  });

  test("a request without a wallet never reaches the gateway", async () => {
    const { gw, requests } = scriptedGateway([null]);
    const adapter = new MobileMoneyAdapter("MoMo", gw);
    const { wallet: _, ...noWallet } = request();
    expect(await adapter.start(noWallet, () => undefined, new AbortController().signal)).toEqual({
      status: "declined",
      code: "NO_WALLET",
      message: "Wallet number required",
    });
    expect(requests).toEqual([]);
  });

  test("the request-to-pay carries the default narration", async () => {
    const { gw, requests } = scriptedGateway([{ state: "expired" }]);
    const adapter = new MobileMoneyAdapter("MoMo", gw, { pollMs: 10 });
    const result = adapter.start(request(), () => undefined, new AbortController().signal);
    await vi.advanceTimersByTimeAsync(10);
    expect(await result).toEqual({ status: "cancelled", by: "customer" });
    expect(requests[0]).toMatchObject({ reference: request().idempotencyKey, narration: "Purchase 8c2f0a1b", network: "MTN" });
  });

  test.each([
    { title: "failed without a code", status: { state: "failed", reason: "No money" } as MomoStatus, outcome: { status: "declined", code: "FAILED", message: "No money" } },
    { title: "expired", status: { state: "expired" } as MomoStatus, outcome: { status: "cancelled", by: "customer" } },
    { title: "pending", status: { state: "pending" } as MomoStatus, outcome: undefined },
  ])("maps $title", ({ status, outcome }) => {
    expect(new MobileMoneyAdapter("MoMo", scriptedGateway([]).gw).map(status)).toEqual(outcome);
  });

  test("a cancel takes effect at the next pending poll, but not over an approval", async () => {
    const pending = scriptedGateway([{ state: "pending" }]);
    const adapter = new MobileMoneyAdapter("MoMo", pending.gw, { pollMs: 700 });
    const result = adapter.start(request(), () => undefined, new AbortController().signal);
    await adapter.cancel(request());
    await vi.advanceTimersByTimeAsync(700);
    expect(await result).toEqual({ status: "cancelled", by: "cashier" });

    const approving = scriptedGateway([{ state: "successful", amountMinor: 2500, providerRef: "X1" }]);
    const other = new MobileMoneyAdapter("MoMo", approving.gw, { pollMs: 700 });
    const approved = other.start(request(), () => undefined, new AbortController().signal);
    await other.cancel(request());
    await vi.advanceTimersByTimeAsync(700);
    expect(await approved).toMatchObject({ status: "approved", processorRef: "X1" });
  });

  test("an abort ends the wait without another status question", async () => {
    const { gw, asked } = scriptedGateway([{ state: "pending" }]);
    const adapter = new MobileMoneyAdapter("MoMo", gw, { pollMs: 700 });
    const abort = new AbortController();
    const result = adapter.start(request(), () => undefined, abort.signal);
    const failed = expect(result).rejects.toThrow("aborted");
    await vi.advanceTimersByTimeAsync(1000);
    abort.abort();
    await vi.advanceTimersByTimeAsync(400);
    await failed;
    expect(asked).toHaveLength(1);
  });

  test.each([
    { title: "its request-to-pay", hangs: "requestToPay" },
    { title: "a status question", hangs: "status" },
  ] as const)("a gateway that never answers $title: an abort still ends the payment", async ({ hangs }) => {
    const { gw } = scriptedGateway([{ state: "pending" }]);
    const adapter = new MobileMoneyAdapter("MoMo", { ...gw, [hangs]: () => new Promise<never>(() => undefined) }, { pollMs: 700 });
    const abort = new AbortController();
    const failed = expect(adapter.start(request(), () => undefined, abort.signal)).rejects.toThrow("aborted");
    await vi.advanceTimersByTimeAsync(1000);
    abort.abort();
    await failed;
  });

  test.each([
    { title: "unknown reference", statuses: [null], outcome: { status: "not_found" } },
    { title: "still pending", statuses: [{ state: "pending" } as MomoStatus], outcome: { status: "unreachable" } },
    { title: "gateway down", statuses: [new Error("offline")], outcome: { status: "unreachable" } },
  ])("lookup: $title", async ({ statuses, outcome }) => {
    const adapter = new MobileMoneyAdapter("MoMo", scriptedGateway(statuses).gw);
    expect(await adapter.lookup(request())).toEqual(outcome);
  });

  test("reversals and refunds name their references", async () => {
    const { gw, refunds } = scriptedGateway([]);
    const adapter = new MobileMoneyAdapter("MoMo", gw);
    expect(await adapter.reverse(request(), "MP1")).toBe("reversed");
    expect(await adapter.refund(request({ idempotencyKey: "refund-key-0123456789" }), "MP1")).toEqual({
      status: "refunded",
      processorRef: "RF-0123456789",
    });
    expect(refunds).toEqual([
      { reference: `${request().idempotencyKey}-rev`, originalProviderRef: "MP1", amountMinor: 2500 },
      { reference: "refund-key-0123456789", originalProviderRef: "MP1", amountMinor: 2500 },
    ]);
  });
});

describe("DemoMobileMoneyGateway", () => {
  test("keeps the mode of the request, answering after 3.5 s", async () => {
    const gw = new DemoMobileMoneyGateway(clock);
    await gw.requestToPay({ reference: "ref-abcdefgh", amountMinor: 900, currency: "GHS", msisdn: "233241234567", network: "MTN", narration: "" });
    gw.mode = "decline";
    vi.advanceTimersByTime(3499);
    expect(await gw.status("ref-abcdefgh")).toEqual({ state: "pending" });
    vi.advanceTimersByTime(1);
    expect(await gw.status("ref-abcdefgh")).toEqual({ state: "successful", amountMinor: 900, providerRef: "MPABCDEFGH" });
    expect(await gw.status("other")).toBeNull();
  });
});

describe("DemoCardTerminal", () => {
  async function pay(mode: DemoCardTerminal["mode"], amountMinor: number) {
    const terminal = new DemoCardTerminal(clock);
    terminal.mode = mode;
    const progress: string[] = [];
    const result = terminal.start(request({ amountMinor, tender: "card" }), (p) => progress.push(p.message), new AbortController().signal);
    await vi.advanceTimersByTimeAsync(1400);
    expect(progress).toEqual(["Insert, tap or swipe card", "Authorising…"]);
    await vi.advanceTimersByTimeAsync(900);
    return { terminal, result: await result };
  }

  test.each([
    { mode: "approve" as const, amount: 2500, approved: 2500 },
    { mode: "partial" as const, amount: 12000, approved: 5000 },
    { mode: "partial" as const, amount: 3000, approved: 3000 },
  ])("$mode $amount approves $approved", async ({ mode, amount, approved }) => {
    const { terminal, result } = await pay(mode, amount);
    expect(result).toMatchObject({ status: "approved", approvedAmountMinor: approved, cardBrand: "VISA", panLast4: "4821" });
    expect(result).toMatchObject({ receiptLines: ["VISA CONTACTLESS", "NO CARDHOLDER VERIFICATION"] });
    if (result.status === "approved") expect(result.authCode).toMatch(/^\d{6}$/);
    expect(await terminal.lookup(request())).toEqual(result);
  });

  test("decline after 2.3 s", async () => {
    const { result } = await pay("decline", 2500);
    expect(result).toEqual({ status: "declined", code: "51", message: "Insufficient funds" });
  });

  test("silent: never answers, looks unreachable, fails on abort", async () => {
    const terminal = new DemoCardTerminal(clock);
    terminal.mode = "silent";
    const abort = new AbortController();
    const progress: string[] = [];
    const result = terminal.start(request(), (p) => progress.push(p.message), abort.signal);
    await vi.advanceTimersByTimeAsync(10000);
    expect(progress).toEqual(["Insert, tap or swipe card"]);
    expect(await terminal.lookup(request())).toEqual({ status: "unreachable" });
    abort.abort();
    await expect(result).rejects.toThrow("aborted");
  });

  test("a cancel counts only while waiting for the card", async () => {
    const terminal = new DemoCardTerminal(clock);
    const early = terminal.start(request(), () => undefined, new AbortController().signal);
    await terminal.cancel(request());
    await vi.advanceTimersByTimeAsync(1400);
    expect(await early).toEqual({ status: "cancelled", by: "cashier" });

    const late = terminal.start(request(), () => undefined, new AbortController().signal);
    await vi.advanceTimersByTimeAsync(2000);
    await terminal.cancel(request());
    await vi.advanceTimersByTimeAsync(300);
    expect(await late).toMatchObject({ status: "approved" });
  });

  test("refunds follow the current mode", async () => {
    const terminal = new DemoCardTerminal(clock);
    expect(await terminal.refund(request())).toEqual({ status: "refunded", processorRef: "RFcdef12" });
    terminal.mode = "decline";
    expect(await terminal.refund(request())).toEqual({ status: "failed", message: "Refund declined (demo)" });
    // With the link lost a refund is never answered, even once the link is back.
    terminal.mode = "silent";
    let answered = false;
    void terminal.refund(request()).then(() => (answered = true));
    terminal.mode = "approve";
    await vi.advanceTimersByTimeAsync(600_000);
    expect(answered).toBe(false);
  });
});
