// A reader's burst on a step that asks for a supervisor: the approval step and "Payment result unknown".
import { badgeRefusal } from "../../core/staff/badgeApproval";
import type { Actor } from "../../core/staff/permissions";
import { badgeHolderText, badgeIntoApproval, cannotApproveText, SCAN_ON_SIGN_OFF } from "../laneTexts";
import type { ApprovalBadge } from "../laneTypes";
import type { ControllerState } from "./controllerState";

export interface SupervisorStep {
  /** Whether the step the burst was read on is still the open one. */
  open(): boolean;
  /** The step's own rule for its approver, the one its sign-off applies again. */
  allows(approver: Actor): boolean;
  /** Puts the badge into the step's supervisor field. */
  fill(badge: ApprovalBadge): void;
  /** What to press then, as the notice says it. */
  then: string;
}

/**
 * Signs nothing off: a badge whose holder may approve goes into the step's field, which shows whose
 * it is, and the step's own button signs off; a badge whose holder may not, and any other burst, are
 * told. The badge is looked up without signing anyone in.
 */
export async function readBadgeIntoStep(s: ControllerState, text: string, step: SupervisorStep): Promise<void> {
  const holder = await s.deps.badgeHolder(text).catch(() => null);
  if (!step.open()) return;
  const refusal = holder && badgeRefusal(holder, s.deps.cashier.employeeId, step.allows);
  if (!holder) s.say("warning", SCAN_ON_SIGN_OFF);
  else if (refusal) s.say("warning", cannotApproveText(holder, refusal));
  else {
    step.fill({ uid: text, who: badgeHolderText(holder) });
    s.say("info", badgeIntoApproval(step.then));
  }
  s.emit();
}
