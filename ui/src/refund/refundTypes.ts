// The records the refund screen and the refund service exchange, and what a refund is priced from.
import type { Actor } from "../core/staff/permissions";
import type { ReceiptModel } from "../core/sale/saleRecordTypes";

export interface TaxComponentAmount {
  code: string;
  amount: number;
}

/** One row of `RefundService.find`. */
export interface RefundableSale {
  saleId: string;
  receiptNo: string;
  completedAt: number;
  total: number;
  itemCount: number;
  cashierId: string;
  /** The goods value already returned: paid back plus the deductions kept. */
  refundedTotal: number;
  fullyRefunded: boolean;
}

export interface RefundableLine {
  lineId: string;
  lineNo: number;
  productId: string;
  description: string;
  /** The tax class code the line was sold under. */
  taxClass: string;
  qtyMilli: number;
  unitPrice: number;
  sellUnit: string;
  /** The line's final amount including tax, after every discount. */
  payable: number;
  tax: number;
  taxComponents: TaxComponentAmount[];
  returnable: boolean;
  voided: boolean;
  refundedQtyMilli: number;
  refundedAmount: number;
  refundedTax: number;
}

export interface RefundablePayment {
  paymentId: string;
  kind: string;
  amount: number;
  /** The processor's reference, present only when the payment has one. */
  reference?: string;
  refunded: number;
  label: string;
}

/** A completed sale as it can be refunded, with what earlier returns took back. */
export interface RefundableReceipt {
  saleId: string;
  receiptNo: string;
  completedAt: number;
  total: number;
  training: boolean;
  fiscalSdcId: string | null;
  lines: RefundableLine[];
  payments: RefundablePayment[];
  /** Electronic refunds of the sale that may have paid back with no return written; none normally. */
  unsettled: UnsettledRefund[];
}

/** An electronic refund asked of a terminal or provider whose return was never written. */
export interface UnsettledRefund {
  requestId: string;
  /** The refund it belongs to: the id its return is written under. */
  refundId: string;
  tender: string;
  label: string;
  amount: number;
  requestedAt: number;
  idempotencyKey: string;
  approverName: string | null;
  /** "refunded": the terminal's answer, that it paid back, is recorded; "asked": no answer is. */
  outcome: "asked" | "refunded";
  providerRef: string | null;
}

/** What the terminal's own records show of an unsettled refund. */
export type SettleOutcome = "paid_back" | "not_paid_back";

export type PayoutMode = "original" | "mobile_money_to_original" | "cash" | "store_credit";

export interface RefundPick {
  lineId: string;
  qtyMilli: number;
}

/** What the cashier asks for; built by the refund screen. */
export interface RefundRequest {
  saleId: string;
  lines: RefundPick[];
  /** Percent, 0 to 25; 2.5 is allowed. */
  restockingPct: number;
  /** The other deduction, whole minor units. */
  adjustment: number;
  adjustmentReason: string;
  payout: PayoutMode;
  reason: string;
  /** Put the returned goods back into stock. */
  restock: boolean;
}

export interface RefundLine {
  lineId: string;
  qtyMilli: number;
  amount: number;
  tax: number;
  taxComponents: TaxComponentAmount[];
}

export interface RefundTender {
  kind: string;
  amount: number;
  originalPaymentId?: string;
  reference?: string;
  label: string;
}

export interface RefundQuote {
  lines: Array<RefundLine & { description: string }>;
  /** The goods value: the sum of the line amounts. */
  subtotal: number;
  tax: number;
  taxByCode: TaxComponentAmount[];
  restockingFee: number;
  adjustment: number;
  payout: number;
  tenders: RefundTender[];
}

export type QuoteReason =
  | "select_items"
  | "duplicate_line"
  | "line_not_on_receipt"
  | "not_returnable"
  | "invalid_quantity"
  | "quantity_exceeds_remaining"
  | "restocking_fee_out_of_range"
  | "invalid_adjustment"
  | "adjustment_reason_required"
  | "deductions_exceed_refund"
  | "no_mobile_money_on_receipt"
  | "invalid_payout";

export type QuoteResult = { ok: true; b: RefundQuote } | { ok: false; reason: QuoteReason };

/** Filled by the refund port from the signed-in cashier, the verified supervisor and the open till. */
export interface RefundApproval {
  cashier: Actor;
  cashierName: string;
  approver: Actor;
  tillSessionId: string;
}

/** One tender as it was paid back. */
export interface RefundPayment {
  kind: string;
  amount: number;
  /** "refund-of:" and the paid-back payment's id, or null for a local tender tied to none. */
  ref: string | null;
  entry: "local" | "integrated";
  providerRef?: string;
  originalPaymentId?: string;
}

export type ExecuteReason =
  | QuoteReason
  | "supervisor_required"
  | "reason_required"
  | "receipt_not_found"
  | "electronic_refund_unavailable"
  | "electronic_refund_failed"
  | "refund_in_progress"
  | "refund_unsettled"
  | "payment_exceeds_remaining"
  | "nothing_to_settle";

export type RefundResult =
  | { ok: true; receiptNo: string; refundId: string; model: ReceiptModel; b: RefundQuote; cashOut: number }
  | { ok: false; reason: ExecuteReason; detail?: string };

/** A settled refund: paid back writes the return as the refund would have; not paid back frees the sale. */
export type SettleResult =
  | (Extract<RefundResult, { ok: true }> & { settled: "paid_back" })
  | { ok: true; settled: "not_paid_back" }
  | Extract<RefundResult, { ok: false }>;

export interface RefundQuery {
  receiptNo?: string;
  /** Business date, "YYYY-MM-DD". */
  date?: string;
  limit?: number;
}
