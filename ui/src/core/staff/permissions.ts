/** An employee's permissions when the Actor was built; limit null means no limit. */
export interface Actor {
  employeeId: string;
  permissions: Record<string, { limit: number | null }>;
}

/** Every permission the lane checks or seeds. */
export type Permission =
  | "line.void"
  | "price.override"
  | "discount.manual"
  | "expired.override"
  | "payment.external"
  | "sale.void"
  | "cash.drop"
  | "drawer.no_sale"
  | "payment.resolve"
  | "refund"
  | "backoffice.products"
  | "backoffice.staff"
  | "sale.suspend"
  | "age.override";

export type PermissionRefusal = "needs_approval" | "self_approval" | "approver_lacks_permission";

export type PermissionCheck =
  | { ok: true; approvedBy?: string }
  | { ok: false; reason: PermissionRefusal; permission: Permission; amount: number };

export function makeActor(employeeId: string, table: Record<string, number | null | undefined>): Actor {
  const permissions: Actor["permissions"] = {};
  for (const [name, limit] of Object.entries(table)) permissions[name] = { limit: limit ?? null };
  return { employeeId, permissions };
}

/** The sign of the amount does not matter; a limit of 0 allows only 0. */
export function hasPermission(actor: Actor, permission: Permission, amount: number): boolean {
  if (!Object.hasOwn(actor.permissions, permission)) return false;
  const limit = actor.permissions[permission]!.limit;
  return limit === null || Math.abs(amount) <= limit;
}

/** May the actor do this alone, or with this approver? The approver must be someone else. */
export function checkPermission(
  actor: Actor,
  permission: Permission,
  amount: number,
  approver?: Actor,
): PermissionCheck {
  if (hasPermission(actor, permission, amount)) return { ok: true };
  const refuse = (reason: PermissionRefusal): PermissionCheck => ({ ok: false, reason, permission, amount });
  if (!approver) return refuse("needs_approval");
  if (approver.employeeId === actor.employeeId) return refuse("self_approval");
  if (hasPermission(approver, permission, amount)) return { ok: true, approvedBy: approver.employeeId };
  return refuse("approver_lacks_permission");
}
