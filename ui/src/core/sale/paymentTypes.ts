// The contract between the sale engine and every payment integration of the lane.

export interface Wallet {
  /** 233 followed by nine digits. */
  msisdn: string;
  network: string;
}

/** One electronic payment, journalled before it is sent and looked up later by its key. */
export interface PaymentRequest {
  paymentId: string;
  saleId: string;
  idempotencyKey: string;
  amountMinor: number;
  currency: string;
  tender: string;
  allowPartial: boolean;
  cashbackMinor?: number;
  wallet?: Wallet;
  /** How long `start` may take; two minutes when absent. */
  timeoutMs?: number;
}

export interface ApprovedOutcome {
  status: "approved";
  /** Cash back included. */
  approvedAmountMinor: number;
  processorRef: string;
  /** An offline store-and-forward approval. */
  standIn: boolean;
  receiptLines: string[];
  authCode?: string;
  cardBrand?: string;
  panLast4?: string;
}

export interface DeclinedOutcome {
  status: "declined";
  code: string;
  message: string;
}

export interface CancelledOutcome {
  status: "cancelled";
  by: "cashier" | "customer";
}

/** What `start` may answer. */
export type StartOutcome = ApprovedOutcome | DeclinedOutcome | CancelledOutcome;

/** What `lookup` may answer: a final outcome, or none yet. */
export type AdapterOutcome = StartOutcome | { status: "unreachable" } | { status: "not_found" };

export interface PaymentProgress {
  stage: string;
  message: string;
}

export type ReverseAnswer = "reversed" | "failed";

export type RefundOutcome = { status: "refunded"; processorRef: string } | { status: "failed"; message: string };

/** What a refund needs of the original payment's request. */
export type RefundRequest = Omit<PaymentRequest, "cashbackMinor" | "wallet" | "timeoutMs">;

export interface PaymentAdapter {
  readonly provider: string;
  /**
   * Resolves with approved, declined or cancelled; rejects when the provider cannot be reached or
   * the signal aborts. Any other answer counts as a provider that could not be reached.
   */
  start(request: PaymentRequest, onProgress: (progress: PaymentProgress) => void, signal: AbortSignal): Promise<AdapterOutcome>;
  /** Must settle; its answer and failure are ignored. */
  cancel(request: PaymentRequest): Promise<unknown>;
  lookup(request: PaymentRequest): Promise<AdapterOutcome>;
  reverse(request: Pick<PaymentRequest, "idempotencyKey" | "amountMinor"> & Partial<PaymentRequest>, processorRef: string): Promise<ReverseAnswer>;
  refund?(request: RefundRequest, processorRef: string): Promise<RefundOutcome>;
  /**
   * True when the provider keeps its refunds under the key they were asked with: `lookup` of a
   * refund's request then answers for that refund (approved: paid back; declined or cancelled: not
   * paid back; not_found: it never reached the provider). Without it, a refund's lookup proves nothing.
   */
  readonly refundsByKey?: boolean;
}

export type PaymentState = "pending" | "captured" | "partial" | "declined" | "cancelled" | "reversed" | "unknown";

/** Journal states: the payment states and "settled", written when the sale is saved. */
export type JournalState = PaymentState | "settled";

export interface PaymentTransition {
  paymentId: string;
  from: PaymentState | null;
  to: PaymentState;
  payload: Record<string, unknown>;
  at: number;
}

export interface SessionResult {
  status: Exclude<PaymentState, "pending">;
  /** On captured and partial, and on unknown after a failed automatic reversal. */
  approval?: ApprovedOutcome;
  /** The provider's code for declined; over_approval or partial_not_allowed for reversed. */
  declineCode?: string;
  message?: string;
}
