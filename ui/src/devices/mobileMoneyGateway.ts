/** A request-to-pay on the customer's wallet. */
export interface RequestToPay {
  reference: string;
  amountMinor: number;
  currency: string;
  /** "233" followed by nine digits. */
  msisdn: string;
  network: string;
  narration: string;
}

export type MomoStatus =
  | { state: "pending" }
  | { state: "successful"; amountMinor: number; providerRef: string }
  | { state: "failed"; code?: string; reason: string }
  | { state: "expired" };

export interface GatewayRefund {
  reference: string;
  originalProviderRef: string;
  amountMinor: number;
}

/** The mobile-money provider's service. */
export interface MobileMoneyGateway {
  requestToPay(request: RequestToPay): Promise<unknown>;
  /** Null when the gateway has no such request. */
  status(reference: string): Promise<MomoStatus | null>;
  /** "ok" when the money went back; anything else is a refusal. */
  refund(refund: GatewayRefund): Promise<string>;
  /** True when `status` also answers for a refund, under the reference it was asked with. */
  readonly refundsByKey?: boolean;
}
