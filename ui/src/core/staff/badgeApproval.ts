import type { BadgeHolder } from "./authService";
import type { Actor } from "./permissions";

/** Why the holder of a badge read into an approval cannot give it: their own request, a right or limit they lack, or a demo badge. */
export type BadgeRefusal = "self_approval" | "cannot_approve" | "demo_badge";

/** A demo badge read on a lane that takes none: what to do instead. */
export const DEMO_BADGE_TEXT = "This is a demo badge, and a live till takes none: enrol the employee's own badge in Staff (Back office).";

/**
 * Whether the holder of a badge read into an approval may give it, by that approval's own rule (the
 * one its sign-off applies again); an employee who may no longer sign in gives none. The badge of
 * the one asking is told apart, as the sign-off would tell it.
 */
export function badgeRefusal(holder: BadgeHolder, askedBy: string | undefined, allows: (approver: Actor) => boolean): BadgeRefusal | null {
  if (holder.demo) return "demo_badge";
  if (holder.active && allows(holder.actor)) return null;
  return holder.employee.id === askedBy ? "self_approval" : "cannot_approve";
}
