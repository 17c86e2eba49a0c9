import type { BadgeHolder } from "./authService";
import type { Actor } from "./permissions";

/** Why the holder of a badge read into an approval cannot give it: their own request, or a right or limit they lack. */
export type BadgeRefusal = "self_approval" | "cannot_approve";

/**
 * Whether the holder of a badge read into an approval may give it, by that approval's own rule (the
 * one its sign-off applies again); an employee who may no longer sign in gives none. The badge of
 * the one asking is told apart, as the sign-off would tell it.
 */
export function badgeRefusal(holder: BadgeHolder, askedBy: string | undefined, allows: (approver: Actor) => boolean): BadgeRefusal | null {
  if (holder.active && allows(holder.actor)) return null;
  return holder.employee.id === askedBy ? "self_approval" : "cannot_approve";
}
