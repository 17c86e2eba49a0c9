// The lane's texts for refusals of the sale engine, the scale and the payments.
import { CART_REFUSAL_TEXTS } from "../core/sale/cartTypes";
import type { BadgeHolder } from "../core/staff/authService";
import { DEMO_BADGE_TEXT, type BadgeRefusal } from "../core/staff/badgeApproval";
import { refusalText } from "../core/sale/refusalText";
import { TENDER_REFUSAL_TEXTS } from "../core/sale/tenderTypes";

// The cart's own texts, and those of the permission checks and outside payments the lane adds.
const REASON_TEXTS: Record<string, string> = {
  ...CART_REFUSAL_TEXTS,
  denied: "Not allowed.",
  reference_required: "Type the transaction reference.",
  reference_already_used: "That reference is already on this sale.",
  amount_exceeds_balance: "Amount is more than the balance due.",
};

/** A burst over a step that takes none. */
export const FINISH_STEP_FIRST = "Finish the open step before scanning";

/** A staff badge read where a scan would sell: the till never sells a badge, whatever product holds its UID. */
export const BADGE_NOT_SOLD = "A badge was read: nothing was added.";

/** A supervisor credential (code:PIN, or a badge) that matched nobody. */
export const SUPERVISOR_NOT_RECOGNISED = "Supervisor code:PIN or badge not recognised";

/** A scan where a supervisor's credential is asked: it is none, and nothing was tried with it. */
export const SCAN_ON_SIGN_OFF = "A scan was read: tap a supervisor's badge or type code:PIN.";

/** A badge put into a supervisor approval; the screen's own button signs off, and `then` says which. */
export const badgeIntoApproval = (then: string): string => `A badge was read into Supervisor approval: ${then}`;

/** Whose badge an approval holds, shown beside its field until someone signs off. */
export const badgeHolderText = (holder: BadgeHolder): string => `Badge of ${holder.employee.displayName} (${holder.employee.roleCode})`;

/** A badge whose holder cannot give the approval it was read into: who was read. Nothing is signed off. */
export function cannotApproveText(holder: BadgeHolder, refusal: BadgeRefusal): string {
  const name = holder.employee.displayName;
  if (refusal === "demo_badge") return DEMO_BADGE_TEXT;
  if (refusal === "self_approval") return "Your own badge was read: you cannot approve your own request.";
  if (holder.employee.roleCode === "cashier") return `A cashier's badge was read (${name}): a cashier cannot approve this.`;
  return `${name}'s badge was read: ${name} cannot approve this.`;
}

/** The sale could not be recorded, nothing of it was written: the cause, and how to go on. */
export const saleNotFinishedText = (cause: string): string => `Could not finish the sale: ${cause}. Press Pay to try again.`;

/** A refusal of the cart or a permission check as the cashier reads it. */
export const reasonText = (code: string): string => refusalText(REASON_TEXTS, code);

const SCALE_TEXTS: Record<string, string> = {
  timeout: "Weight not steady. Keep the item still and press Retry.",
  overload: "Too heavy for the scale.",
  below_minimum: "Too light to weigh. Sell by unit or add more.",
  not_returned_to_zero: "Clear the scale, then place the item again.",
  disconnected: "Scale disconnected.",
  underload: "Scale reads below zero: press Zero on the scale.",
  protocol_error: "Scale error.",
};

/** Within this many grams of zero the platter is empty. */
const EMPTY_PLATTER_G = 2;
const EMPTY_PLATTER = "Nothing on the scale. Put the item on the scale and press Retry.";

/**
 * A failed weighing as the cashier reads it. A scale left empty runs out of time (or reads a
 * steady zero, below its minimum): the item is what is missing, not a steady hand.
 */
export function scaleFailureText(reason: string, grams?: number): string {
  const empty = grams !== undefined && Math.abs(grams) <= EMPTY_PLATTER_G;
  if (empty && (reason === "timeout" || reason === "below_minimum")) return EMPTY_PLATTER;
  return SCALE_TEXTS[reason] ?? reason;
}

/** A refused payment as the cashier reads it; other codes are shown as they are. */
export const paymentResultText = (reason: string): string =>
  (TENDER_REFUSAL_TEXTS as Record<string, string | undefined>)[reason] ?? reason;

export const UNKNOWN_PAYMENT_DETAIL = TENDER_REFUSAL_TEXTS.unknown!;

/** A mobile-money number as 233 and nine digits, or null. */
export function ghanaMsisdn(text: string): string | null {
  const digits = text.replace(/\D/g, "");
  if (digits.length === 10 && digits.startsWith("0")) return `233${digits.slice(1)}`;
  if (digits.length === 12 && digits.startsWith("233")) return digits;
  return null;
}
