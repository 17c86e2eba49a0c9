import { checkPermission, type Actor, type Permission, type PermissionCheck } from "../staff/permissions";
import type { CashMovementKind } from "./shiftRows";

export const CASH_MOVEMENT_PERMISSION: Readonly<Record<CashMovementKind, Permission>> = Object.freeze({
  drop: "cash.drop",
  pickup: "cash.drop",
  paid_in: "cash.drop",
  paid_out: "cash.drop",
  no_sale: "drawer.no_sale",
});

// Money leaving the drawer without a sale always takes a second person.
const TWO_PERSON: ReadonlySet<CashMovementKind> = new Set(["paid_out", "no_sale"]);

export type MovementAuthorisation = { ok: true; approvedBy: string | null } | { ok: false; check: PermissionCheck };

/**
 * Two-person kinds are decided by the approver's own right and limit; the others by the actor's,
 * with the approver named only when the actor needed one.
 */
export function authoriseMovement(
  kind: CashMovementKind,
  amount: number,
  actor: Actor,
  approver?: Actor,
): MovementAuthorisation {
  const permission = CASH_MOVEMENT_PERMISSION[kind];
  if (!TWO_PERSON.has(kind)) {
    const check = checkPermission(actor, permission, amount, approver);
    return check.ok ? { ok: true, approvedBy: check.approvedBy ?? null } : { ok: false, check };
  }
  if (!approver) return { ok: false, check: { ok: false, reason: "needs_approval", permission, amount } };
  const check = checkPermission(approver, permission, amount);
  if (!check.ok) return { ok: false, check };
  if (approver.employeeId === actor.employeeId) {
    return { ok: false, check: { ok: false, reason: "self_approval", permission, amount } };
  }
  return { ok: true, approvedBy: approver.employeeId };
}
