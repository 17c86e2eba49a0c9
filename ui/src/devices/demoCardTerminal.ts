import type {
  AdapterOutcome,
  PaymentAdapter,
  PaymentProgress,
  PaymentRequest,
  RefundOutcome,
  RefundRequest,
} from "../core/sale/types";
import { systemClock, type Clock } from "./clock";
import { untilAborted } from "./untilAborted";

export type DemoCardMode = "approve" | "partial" | "decline" | "silent";

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** A card terminal whose answer the demo tools choose; everything stays in memory. */
export class DemoCardTerminal implements PaymentAdapter {
  readonly provider = "demo-terminal";
  mode: DemoCardMode = "approve";
  private readonly results = new Map<string, AdapterOutcome>();
  private readonly cancelled = new Set<string>();

  constructor(private readonly now: Clock = systemClock) {}

  async start(
    request: PaymentRequest,
    onProgress: (p: PaymentProgress) => void,
    signal: AbortSignal,
  ): Promise<AdapterOutcome> {
    const mode = this.mode;
    const key = request.idempotencyKey;
    onProgress({ stage: "waiting_for_card", message: "Insert, tap or swipe card" });
    if (mode === "silent") {
      this.results.set(key, { status: "unreachable" });
      return untilAborted(new Promise<never>(() => undefined), signal);
    }
    await wait(1400);
    if (this.cancelled.delete(key)) return { status: "cancelled", by: "cashier" };
    onProgress({ stage: "authorising", message: "Authorising…" });
    await wait(900);
    const at = this.now();
    const outcome: AdapterOutcome =
      mode === "decline"
        ? { status: "declined", code: "51", message: "Insufficient funds" }
        : {
            status: "approved",
            approvedAmountMinor: mode === "partial" ? Math.min(5000, request.amountMinor) : request.amountMinor,
            processorRef: `T${at % 1000000}`,
            authCode: String(100000 + (at % 899999)),
            cardBrand: "VISA",
            panLast4: "4821",
            standIn: false,
            receiptLines: ["VISA CONTACTLESS", "NO CARDHOLDER VERIFICATION"],
          };
    this.results.set(key, outcome);
    return outcome;
  }

  async cancel(request: PaymentRequest): Promise<void> {
    this.cancelled.add(request.idempotencyKey);
  }

  async lookup(request: PaymentRequest): Promise<AdapterOutcome> {
    return this.results.get(request.idempotencyKey) ?? { status: "not_found" };
  }

  async reverse(): Promise<"reversed"> {
    return "reversed";
  }

  /** With the link lost, the refund is never answered: the lane gives up at its time-out. */
  async refund(request: RefundRequest): Promise<RefundOutcome> {
    if (this.mode === "silent") return new Promise<never>(() => undefined);
    if (this.mode === "decline") return { status: "failed", message: "Refund declined (demo)" };
    return { status: "refunded", processorRef: `RF${request.idempotencyKey.slice(-6)}` };
  }
}
