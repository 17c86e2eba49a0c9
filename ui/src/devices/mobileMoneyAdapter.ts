import type {
  AdapterOutcome,
  PaymentAdapter,
  PaymentProgress,
  PaymentRequest,
  RefundOutcome,
  RefundRequest,
} from "../core/sale/types";
import type { MobileMoneyGateway, MomoStatus } from "./mobileMoneyGateway";
import { untilAborted } from "./untilAborted";

export interface MobileMoneyOptions {
  pollMs: number;
  narration: (request: PaymentRequest) => string;
}

const MOMO_DEFAULTS: MobileMoneyOptions = {
  pollMs: 2000,
  narration: (request) => `Purchase ${request.saleId.slice(-8)}`,
};

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Payments approved by the customer on their own phone, through a mobile-money gateway. */
export class MobileMoneyAdapter implements PaymentAdapter {
  readonly o: MobileMoneyOptions;
  readonly refundsByKey: boolean;
  private readonly cancelled = new Set<string>();

  constructor(
    readonly provider: string,
    readonly gw: MobileMoneyGateway,
    options: Partial<MobileMoneyOptions> = {},
  ) {
    this.o = { ...MOMO_DEFAULTS, ...options };
    this.refundsByKey = gw.refundsByKey === true;
  }

  async start(
    request: PaymentRequest,
    onProgress: (p: PaymentProgress) => void,
    signal: AbortSignal,
  ): Promise<AdapterOutcome> {
    if (!request.wallet) return { status: "declined", code: "NO_WALLET", message: "Wallet number required" };
    const key = request.idempotencyKey;
    await untilAborted(
      this.gw.requestToPay({
        reference: key,
        amountMinor: request.amountMinor,
        currency: request.currency,
        msisdn: request.wallet.msisdn,
        network: request.wallet.network,
        narration: this.o.narration(request),
      }),
      signal,
    );
    onProgress({ stage: "awaiting_customer_approval", message: "Approve the payment on your phone" });
    while (!signal.aborted) {
      await wait(this.o.pollMs);
      if (signal.aborted) break;
      // Asked before the cancel is looked at: an approval that beat the cancel still counts.
      const status = await untilAborted(this.gw.status(key), signal);
      const outcome = status ? this.map(status) : undefined;
      if (outcome) return outcome;
      if (this.cancelled.has(key)) return { status: "cancelled", by: "cashier" };
    }
    throw new Error("aborted");
  }

  map(status: MomoStatus): AdapterOutcome | undefined {
    switch (status.state) {
      case "pending":
        return undefined;
      case "successful":
        return {
          status: "approved",
          approvedAmountMinor: status.amountMinor,
          processorRef: status.providerRef,
          standIn: false,
          receiptLines: [`Mobile Money ref ${status.providerRef}`],
        };
      case "failed":
        return { status: "declined", code: status.code ?? "FAILED", message: status.reason };
      case "expired":
        return { status: "cancelled", by: "customer" };
    }
  }

  async cancel(request: PaymentRequest): Promise<void> {
    this.cancelled.add(request.idempotencyKey);
  }

  async lookup(request: PaymentRequest): Promise<AdapterOutcome> {
    let status: MomoStatus | null;
    try {
      status = await this.gw.status(request.idempotencyKey);
    } catch {
      return { status: "unreachable" };
    }
    if (status === null) return { status: "not_found" };
    return this.map(status) ?? { status: "unreachable" };
  }

  async reverse(request: PaymentRequest, processorRef: string): Promise<"reversed" | "failed"> {
    const answer = await this.gw.refund({
      reference: `${request.idempotencyKey}-rev`,
      originalProviderRef: processorRef,
      amountMinor: request.amountMinor,
    });
    return answer === "ok" ? "reversed" : "failed";
  }

  async refund(request: RefundRequest, processorRef: string): Promise<RefundOutcome> {
    const answer = await this.gw.refund({
      reference: request.idempotencyKey,
      originalProviderRef: processorRef,
      amountMinor: request.amountMinor,
    });
    return answer === "ok"
      ? { status: "refunded", processorRef: `RF-${request.idempotencyKey.slice(-10)}` }
      : { status: "failed", message: "The mobile money provider refused the refund" };
  }
}
