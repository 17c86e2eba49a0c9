// What the refund screen says and how it reads what the cashier types.
import type { PayoutMode, RefundableReceipt, RefundRequest } from "./refundTypes";
import { errorText } from "../core/errorText";
import { payer } from "../core/sale/tenderWords";
import { LINE_QUANTITY_LIMIT, MONEY_LIMIT_MINOR } from "../core/pricing/amountLimits";
import { countRule, moneyRule, readField, refuses, type FieldRule } from "../core/pricing/typedAmounts";
import { businessDate } from "../core/sale/calendar";
import { STORE_TIME_ZONE } from "../core/time/storeTime";

export const refundReasons = ["Damaged / faulty", "Wrong item", "Expired", "Customer changed mind", "Overcharged"] as const;

export const refundReasonTexts: Record<string, string> = {
  select_items: "Tick the items being returned.",
  not_returnable: "That item cannot be returned.",
  quantity_exceeds_remaining: "Quantity is more than what is left to refund.",
  payment_exceeds_remaining: "Less is left of the payment than this refund pays back.",
  line_not_on_receipt: "Item not on this receipt.",
  restocking_fee_out_of_range: "Restocking fee must be 0–25%.",
  invalid_adjustment: "Adjustment must be a positive amount.",
  adjustment_reason_required: "Give a reason for the adjustment.",
  deductions_exceed_refund: "Fees and adjustments are more than the refund.",
  no_mobile_money_on_receipt: "This receipt was not paid by Mobile Money.",
  supervisor_required: "A supervisor with refund rights must approve.",
  bad_credentials: "Supervisor code:PIN or badge not recognised.",
  reason_required: "Choose or type a reason.",
  receipt_not_found: "Receipt not found.",
};

/** A terminal's or provider's late payment back, settled as paid after the refund went back otherwise: money to recover. */
export const paidTwiceText = (amount: string, tender: string): string =>
  `Recorded as paid back: the ${payer(tender).name} paid ${amount} back after this refund had already gone back another way, so the customer was paid twice. Tell the store manager.`;

/**
 * Terminal answers this page kept while the lane could not record them, recorded as the receipt was
 * read: said as it happens, with what each one said.
 */
export function answersRecordedText(receipt: RefundableReceipt, requestIds: readonly string[], fmt: (minor: number) => string): string {
  const asked = receipt.unsettled.flatMap((u) => u.requests).filter((q) => requestIds.includes(q.requestId));
  const said = asked.map((q) => `${q.label} ${fmt(q.amount)} paid back${q.providerRef === null ? "" : ` (ref ${q.providerRef})`}`).join(", ");
  if (asked.length > 1) return `The answers this page kept while the lane could not record them are recorded now: ${said}.`;
  const whose = asked.length === 1 ? `${payer(asked[0]!.tender).name}'s` : "terminal's";
  return `The ${whose} answer this page kept while the lane could not record it is recorded now${said && `: ${said}`}.`;
}

/** A refused refund: the port's detail first, else the code's text, else the code in words. */
export function refundFailureText(answer: { reason: string; detail?: string }): string {
  return answer.detail ?? refundReasonTexts[answer.reason] ?? answer.reason.replaceAll("_", " ");
}

/** A refund that broke off (the database refused its batch, the disk is full): the cause, and how to retry. */
export function refundErrorText(e: unknown): string {
  const cause = errorText(e);
  return `Could not finish the refund: ${cause}. The supervisor can approve it again to retry.`;
}

// What the refund screen says of a reader's burst it takes nothing from.
export const BADGE_BEFORE_RECEIPT = "A badge was read: find the receipt first. A supervisor approves after.";
export const SCAN_ON_RECEIPT = "A scan was read: nothing was entered. To refund another receipt, press Other receipt, then scan it.";
/** A scan while a deduction is typed says what the deduction holds, as the cashier should check it, not that nothing was entered. */
export const scanOnReceiptText = (deduction: string) =>
  deduction === "" ? SCAN_ON_RECEIPT : `A scan was read: Other deduction holds ${deduction}. To refund another receipt, press Other receipt, then scan it.`;
export const readWhileRefunding = (badge: boolean) => `A ${badge ? "badge" : "scan"} was read: wait for the refund to finish.`;

export const restocksAfter = (reason: string) => !/Damaged|Expired/.test(reason);

export const isWholeUnits = (sellUnit: string) => sellUnit === "each";

export function quantityText(milli: number, sellUnit: string): string {
  return isWholeUnits(sellUnit) ? String(milli / 1000) : `${(milli / 1000).toFixed(3)} ${sellUnit}`;
}

/**
 * The business date of an instant at the lane: "YYYY-MM-DD" in Accra. Read from the date's parts:
 * the window's engine lacks the locale whose whole form is YYYY-MM-DD, and writes 12/14/2026 for it.
 */
export function accraDate(epochMs: number): string {
  return businessDate(epochMs, STORE_TIME_ZONE);
}

/** The other deduction, typed in cedis. */
export const DEDUCTION: FieldRule = { money: true, limit: MONEY_LIMIT_MINOR };

/** The units of a line coming back, typed; more than is left of the line returns what is left. */
export const RETURN_QUANTITY: FieldRule = { limit: LINE_QUANTITY_LIMIT };

/** What a quantity box takes, said when it refuses a text. */
export const RETURN_QUANTITY_RULE = countRule("the quantity", LINE_QUANTITY_LIMIT);

/** The typed deduction in cedis as pesewas; NaN for a text that is no amount of at most two decimals within the limit. */
export function deductionMinor(text: string): number {
  const typed = readField(DEDUCTION, text);
  return typed.ok ? typed.value : refuses(typed) ? NaN : 0;
}

/** What the deduction field takes, said when it refuses a text. */
export const deductionRule = (fmt: (minor: number) => string) => moneyRule("a deduction", MONEY_LIMIT_MINOR, fmt);

export interface RefundForm {
  picks: Map<string, number>;
  feePct: number;
  deductionText: string;
  deductionReason: string;
  payout: PayoutMode;
  reason: string;
  restock: boolean;
}

export function refundRequest(receipt: RefundableReceipt, f: RefundForm): RefundRequest {
  return {
    saleId: receipt.saleId,
    lines: [...f.picks].filter(([, q]) => q > 0).map(([lineId, qtyMilli]) => ({ lineId, qtyMilli })),
    restockingPct: f.feePct,
    adjustment: deductionMinor(f.deductionText),
    adjustmentReason: f.deductionReason,
    payout: f.payout,
    reason: f.reason,
    restock: f.restock,
  };
}
