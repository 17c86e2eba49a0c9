// Records the sale engine exchanges with the devices: receipts and payment adapters.

export interface ReceiptLine {
  description: string;
  qtyMilli: number;
  sellUnit: string;
  unitPrice: number;
  /** Extended amount before discounts. */
  amount: number;
  discounts: { label: string; amount: number }[];
  taxCode?: string;
  /** Never set by the sale completion; a marked line prints nothing. */
  voided?: boolean;
}

export interface ReceiptTax {
  code: string;
  name: string;
  ratePpm: number;
  taxable: number;
  amount: number;
}

export interface ReceiptPayment {
  label: string;
  amount: number;
  panLast4?: string;
  authCode?: string;
  emvLines?: string[];
}

export type ReceiptFiscal =
  | {
      authority: string;
      sdcId?: string;
      signature?: string;
      qrPayload?: string;
      counter: number | null;
      deviceId: string;
      stampedAt?: number;
      pending: false;
    }
  | { authority: string; counter: number | null; deviceId: string; pending: true };

/** The one description of a receipt; amounts in minor units, positive also on a return. */
export interface ReceiptModel {
  store: { name: string; addressLines: string[]; taxId?: string; phone?: string };
  receiptNo: string;
  terminalCode: string;
  cashierName: string;
  completedAt: number;
  timezone: string;
  currency: string;
  locale: string;
  kind: "sale" | "return";
  lines: ReceiptLine[];
  subtotal: number;
  discountTotal: number;
  taxes: ReceiptTax[];
  taxInclusive: boolean;
  roundingAdj: number;
  total: number;
  payments: ReceiptPayment[];
  change: number;
  savingsTotal: number;
  footerLines: string[];
  training: boolean;
  buyer?: { taxId: string; name?: string };
  fiscal?: ReceiptFiscal;
  copy?: boolean;
  digitalReceiptUrl?: string;
  loyalty?: { memberMasked: string; pointsEarned: number; pointsBalance?: number };
}

export interface PaymentRequest {
  paymentId: string;
  saleId: string;
  idempotencyKey: string;
  amountMinor: number;
  currency: string;
  tender: string;
  allowPartial: boolean;
  cashbackMinor?: number;
  wallet?: { msisdn: string; network: string };
  timeoutMs?: number;
}

export type PaymentStage = "awaiting_customer_approval" | "waiting_for_card" | "authorising";

export interface PaymentProgress {
  stage: PaymentStage;
  message: string;
}

export type AdapterOutcome =
  | {
      status: "approved";
      approvedAmountMinor: number;
      processorRef: string;
      standIn: boolean;
      authCode?: string;
      cardBrand?: string;
      panLast4?: string;
      receiptLines: string[];
    }
  | { status: "declined"; code: string; message: string }
  | { status: "cancelled"; by: string }
  | { status: "unreachable" }
  | { status: "not_found" };

export type RefundOutcome = { status: "refunded"; processorRef: string } | { status: "failed"; message: string };

export type RefundRequest = Omit<PaymentRequest, "cashbackMinor" | "wallet" | "timeoutMs">;

/** What a card terminal or mobile-money provider offers the payment session. */
export interface PaymentAdapter {
  readonly provider: string;
  start(request: PaymentRequest, onProgress: (p: PaymentProgress) => void, signal: AbortSignal): Promise<AdapterOutcome>;
  cancel(request: PaymentRequest): Promise<void>;
  lookup(request: PaymentRequest): Promise<AdapterOutcome>;
  reverse(request: PaymentRequest, processorRef: string): Promise<"reversed" | "failed">;
  refund?(request: RefundRequest, originalReference: string): Promise<RefundOutcome>;
}
