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
  /** The requests of `unsettled` whose terminal's answer, kept by this page, reading the sale recorded. */
  answersRecorded?: string[];
}

/** What became of a tender asked of its terminal: "refunded" paid back, "failed" refused, "not_refunded" settled as never paid back. */
export type RequestOutcome = "asked" | "refunded" | "failed" | "not_refunded";

/** One tender of an electronic refund, as it was asked of its terminal or provider. */
export interface RefundAsked {
  requestId: string;
  tender: string;
  label: string;
  amount: number;
  originalPaymentId: string | null;
  requestedAt: number;
  idempotencyKey: string;
  approverName: string | null;
  /** "asked": no answer is recorded; "refunded": paid back; "failed" or "not_refunded": not paid back. */
  outcome: RequestOutcome;
  providerRef: string | null;
  /**
   * Set while the terminal's answer that came after the request was settled contradicts its record
   * and waits for a supervisor: what it said (paid back, recorded as not paid back; or declined,
   * recorded as paid back), its reference and when the answer came.
   */
  conflict: { said: "paid_back" | "declined"; providerRef: string | null; at: number } | null;
  /**
   * The reference of the terminal's answer that it paid back, which this page holds because the
   * database refused it (a full disk): it stands as the answer, and is recorded with the next write
   * that goes through. Null when this page holds no answer for it.
   */
  heldRef: string | null;
  /**
   * This page kept the terminal's paid-back answer while the database refused it, and may have
   * recorded it since: the page that asked holds the answer, so no page still waits for one.
   */
  answerKept: boolean;
}

/** An electronic refund of the sale that may have paid money back with no return written for it. */
export interface UnsettledRefund {
  /** The id its return is written under. */
  refundId: string;
  /** The refund as the cashier asked it; null for one an earlier release asked, which kept only its money. */
  asked: RefundRequest | null;
  /** Its tenders asked of a terminal, in the order they were asked. */
  requests: RefundAsked[];
  /** Its return is written: it stays unsettled only while a terminal's late answer conflicts with it. */
  written: boolean;
}

/** What the terminal's own records show of a tender asked of it. */
export type SettleOutcome = "paid_back" | "not_paid_back";

/** How the customer is paid a refund recorded as paid back that the terminal declined. */
export type RepayMode = "cash" | "store_credit";

/**
 * How a supervisor pays back what is left of a refund of which part went back: "as_asked" pays the
 * tenders never paid as the refund asked them (the terminal asked again, cash as cash), "cash" and
 * "store_credit" pay all of it so.
 */
export type FinishMode = "as_asked" | "cash" | "store_credit";

/** A quote's reason, or: more went back than the refund as written pays back. */
export type SettleProblem = QuoteReason | "went_back_exceeds_refund";

/** Where an unsettled refund stands, and what settling it would write. */
export interface Settlement {
  refundId: string;
  requests: RefundAsked[];
  /**
   * What the supervisor records first: a tender whose terminal's late answer conflicts with its
   * record, else the oldest tender with no answer recorded.
   */
  next: RefundAsked | null;
  /** The tenders that went back, as the return records them. */
  wentBack: PaidBack[];
  wentBackTotal: number;
  /** Its return is written: a decline found true is paid to the customer another way. */
  returnWritten: boolean;
  /** True when the refund as asked was not kept, and its goods are the supervisor's picks. */
  picksGoods: boolean;
  /** The refund the return is written from: as asked, or of the picked goods; null without goods. */
  request: RefundRequest | null;
  quote: RefundQuote | null;
  /** The tenders of the refund that did not go back, with what is left of each. */
  left: RefundTender[];
  leftTotal: number;
  /** Why it cannot be written as it stands; null when it can. */
  problem: SettleProblem | null;
  /** How what is left may be paid back; "as_asked" alone when nothing is left. */
  modes: FinishMode[];
  /**
   * Epoch ms from which a supervisor may settle or finish it: until then a terminal may still be
   * answering it for a page, this one or another. Null when no page can still be waiting on it.
   */
  settleFrom: number | null;
}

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

/** A tender paid back; `recordWith` names its request when its answer is still to be recorded, with the return. */
export type PaidBack = RefundPayment & { recordWith?: string };

export type ExecuteReason =
  | QuoteReason
  | "supervisor_required"
  | "reason_required"
  | "receipt_not_found"
  | "electronic_refund_unavailable"
  | "electronic_refund_failed"
  | "refund_in_progress"
  | "refund_unsettled"
  | "awaiting_terminal"
  | "payment_exceeds_remaining"
  | "nothing_to_settle"
  | "went_back_exceeds_refund";

export type RefundResult =
  | { ok: true; receiptNo: string; refundId: string; model: ReceiptModel; b: RefundQuote; cashOut: number }
  | { ok: false; reason: ExecuteReason; detail?: string };

/**
 * A settling step: "paid_back" wrote the return, "not_paid_back" left the sale refundable again
 * (nothing went back), "recorded" kept what the terminal's records show and the refund is not done.
 */
export type SettleResult =
  | (Extract<RefundResult, { ok: true }> & { settled: "paid_back" })
  | { ok: true; settled: "not_paid_back" | "recorded" }
  /**
   * Nothing of the step was recorded: reading the sale for it recorded what the terminal answered
   * for `requestIds`, kept by this page while the database refused it, which the supervisor sees first.
   */
  | { ok: true; settled: "answer_recorded"; requestIds: string[] }
  /** The terminal paid back `amount` after the refund had gone back otherwise: the customer was paid twice. */
  | { ok: true; settled: "paid_twice"; amount: number; tender: string }
  /**
   * The terminal declined `amount` of a refund whose return recorded it as paid back: a return of
   * that money, taken back off the terminal and paid to the customer another way, is written.
   */
  | (Extract<RefundResult, { ok: true }> & { settled: "repaid"; amount: number })
  | Extract<RefundResult, { ok: false }>;

export interface RefundQuery {
  receiptNo?: string;
  /** Business date, "YYYY-MM-DD". */
  date?: string;
  limit?: number;
}
