// Why a refund, or a step settling one, stops: the reasons and the details the refund screen shows.
import { checkPermission, type Actor } from "../core/staff/permissions";
import { payer } from "../core/sale/tenderWords";
import {
  CLAIM_EXCEEDS_PAYMENT,
  CLAIM_UNSETTLED,
  CONFLICT_OPEN,
  RETURN_EXCEEDS_SOLD,
} from "./refundRequests";
import { awaitingTerminalText } from "./refundSettlement";
import type { RefundAsked, RefundResult } from "./refundTypes";

export type Refusal = Extract<RefundResult, { ok: false }>;

/** Who may approve a refund, or settle one: someone holding "refund". */
export const mayApproveRefund = (approver: Actor): boolean => checkPermission(approver, "refund", 0).ok;

export const refusal = (reason: Refusal["reason"], detail?: string): Refusal =>
  detail === undefined ? { ok: false, reason } : { ok: false, reason, detail };

export const REFUND_IN_PROGRESS_DETAIL =
  "Another refund of this receipt is being paid back electronically, or its outcome was never recorded. Nothing was sent: open the receipt again to see it.";

/** The terminal may have paid back: said as what is known, never as money sent. */
export const unsettledDetail = (kind: string) => {
  const p = payer(kind);
  return `${p.label}: ${p.its} answer was not recorded, so the money may have been paid back. Nothing more was sent; a supervisor settles it on this receipt from ${p.records} own records.`;
};

/** The terminal paid back, and the lane could not record it: a supervisor settles it, with any part not yet paid. */
export const paidUnrecordedDetail = (kind: string) => {
  const p = payer(kind);
  return `${p.label}: ${p.it} paid the money back, but the lane could not record the return. A supervisor settles it on this receipt.`;
};

/** Part of the refund went back and the rest did not: nothing of it is written until a supervisor finishes it. */
export const partPaidDetail = (kind: string) => {
  const p = payer(kind);
  return `${p.label}: ${p.it} paid its part back, and the rest of the refund was not paid. A supervisor finishes it on this receipt.`;
};

/** The time-out ran with no answer: the request ends there, and what the terminal or provider does later is recorded when it comes. */
export const timedOutDetail = (kind: string) => {
  const p = payer(kind);
  return `${p.label}: ${p.it} did not answer within its time-out, so the money may yet be paid back. Nothing more was sent; a supervisor settles it on this receipt from ${p.records} own records.`;
};

/** A terminal's late answer contradicts what was recorded of a refund: the sale waits for a supervisor. */
export const CONFLICT_DETAIL =
  "A terminal answered a refund of this receipt after it was recorded otherwise: the money may have gone back twice, or not at all. Nothing was sent: a supervisor settles it on this receipt from the terminal's own records.";

/** A refund recorded as paid back, its return written, that the terminal declined: the customer is paid another way. */
export const REPAY_DETAIL = "The terminal declined a refund recorded as paid back: choose how the customer is paid, Cash or Store credit.";

/** Settling now could undo what a terminal is paying back for another page: nothing is recorded before the time-out has run. */
export const awaitingTerminalDetail = (from: number, requests: readonly Pick<RefundAsked, "tender">[]) => `${awaitingTerminalText(from, requests)} Nothing was recorded.`;

export const ALREADY_SETTLED_DETAIL = "This was settled meanwhile, on this page or another. Open the receipt again to see what is left.";
export const RECORD_FIRST_DETAIL = "A tender of this refund has no answer recorded: record what the terminal's records show for it first.";

/** What the database's guards said when they refused a claim or a return, as the screen's reason. */
export function guardRefusal(e: unknown): Refusal | null {
  const text = String(e);
  if (text.includes(CLAIM_UNSETTLED)) return refusal("refund_in_progress", REFUND_IN_PROGRESS_DETAIL);
  if (text.includes(CONFLICT_OPEN)) return refusal("refund_unsettled", CONFLICT_DETAIL);
  if (text.includes(RETURN_EXCEEDS_SOLD)) return refusal("quantity_exceeds_remaining");
  if (text.includes(CLAIM_EXCEEDS_PAYMENT)) return refusal("payment_exceeds_remaining");
  return null;
}

export const ALREADY = refusal("nothing_to_settle", ALREADY_SETTLED_DETAIL);
