// A reader's burst on any step that asks for a supervisor: the lane's steps, the shift menu's
// movements and close, the refund and its settling all read it here, each with its own rule.
import type { BadgeHolder } from "../core/staff/authService";
import { badgeRefusal } from "../core/staff/badgeApproval";
import type { Actor } from "../core/staff/permissions";
import { errorText } from "../core/errorText";
import { badgeHolderText, badgeIntoApproval, cannotApproveText, SCAN_ON_SIGN_OFF } from "./laneTexts";
import type { ApprovalBadge } from "./laneTypes";

export interface ApprovalAsk {
  /** Whose badge a burst is, looked up without signing anyone in; null for any other burst. */
  badgeHolder(uid: string): Promise<BadgeHolder | null>;
  /** The one asking for the approval: their own badge is told apart. */
  askedBy: string | undefined;
  /** The step's own rule for its approver, the one its sign-off applies again. */
  allows(approver: Actor): boolean;
  /** What to press once the badge is in, as the notice says it. */
  then: string;
  /** What a burst that is no badge is told, where the step takes more than a credential. */
  notBadge?: string;
}

/**
 * What the burst did: `fill` is the badge the step's supervisor field now holds, in place of
 * whatever it held; without it the field is as it was. `notice` says either way what was read.
 */
export interface ApprovalRead {
  fill: ApprovalBadge | null;
  notice: string;
}

/** A badge that could not be looked up is neither taken for a scan nor tried. */
export const badgeNotCheckedText = (cause: string): string => `A burst was read but could not be checked (${cause}): tap the badge again or type code:PIN.`;

/**
 * Signs nothing off: a badge whose holder may approve goes into the step's field, which shows
 * whose it is, and the step's own button signs off; a badge whose holder may not, and any other
 * burst, are told.
 */
export async function readIntoApproval(burst: string, ask: ApprovalAsk): Promise<ApprovalRead> {
  let holder: BadgeHolder | null;
  try {
    holder = await ask.badgeHolder(burst);
  } catch (e) {
    return { fill: null, notice: badgeNotCheckedText(errorText(e)) };
  }
  if (!holder) return { fill: null, notice: ask.notBadge ?? SCAN_ON_SIGN_OFF };
  const refusal = badgeRefusal(holder, ask.askedBy, ask.allows);
  if (refusal) return { fill: null, notice: cannotApproveText(holder, refusal) };
  return { fill: { uid: burst, who: badgeHolderText(holder) }, notice: badgeIntoApproval(ask.then) };
}
