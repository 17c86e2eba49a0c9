// A reader's burst on a step that asks for a supervisor: the approval step and "Payment result unknown".
import type { Actor } from "../../core/staff/permissions";
import { readIntoApproval } from "../approvalRead";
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
  /**
   * Says a burst that fills nothing beside the step's field, in place of what its last attempt was
   * told; without it a toast says it.
   */
  refuse?(notice: string): void;
}

/** The lane's reading of `readIntoApproval`: the step's field takes the badge, and what was read is said. */
export async function readBadgeIntoStep(s: ControllerState, text: string, step: SupervisorStep): Promise<void> {
  const read = await readIntoApproval(text, { badgeHolder: (uid) => s.deps.badgeHolder(uid), askedBy: s.deps.cashier.employeeId, allows: step.allows, then: step.then });
  if (!step.open()) return;
  if (read.fill) {
    step.fill(read.fill);
    s.say("info", read.notice);
  } else if (step.refuse) step.refuse(read.notice);
  else s.say("warning", read.notice);
  s.emit();
}
