import type { Statement } from "../core/db/databaseClient";
import { insertStatement } from "../core/db/statements";
import { printedPinText } from "../core/seed/printedPins";
import { enrolledBadgeForms, readBadge } from "../core/staff/badgeRead";
import { badgeLookupHasher, badgeUidHash, hashPin } from "../core/staff/hashing";
import type { Actor } from "../core/staff/permissions";
import { pinPolicyError } from "../core/staff/pinPolicy";
import { shortId, stillReads, writeAudited, writeBuilt, type BackOfficeContext } from "./backOfficeContext";
import { isLiveCode } from "./productLookups";
import { openedRefusal, refuse, type Done, type RoleRow, type Saved, type StaffDraft, type StaffMember } from "./backOfficeTypes";

export async function listStaff(ctx: BackOfficeContext): Promise<StaffMember[]> {
  const rows = await ctx.db.all<{
    id: string;
    code: string;
    display_name: string;
    role_id: string;
    role_code: string;
    active: number;
    has_badge: number;
    locked_until: number | null;
    pin_changed_at: number | null;
    version: number;
  }>(
    `SELECT e.id, e.code, e.display_name, e.role_id, COALESCE(r.code, '') AS role_code, e.active,
        e.badge_uid_hash IS NOT NULL AS has_badge,
        CASE WHEN af.locked_until > ? THEN af.locked_until END AS locked_until, e.pin_changed_at, e.version
      FROM employee e LEFT JOIN role r ON r.id = e.role_id LEFT JOIN auth_failure af ON af.employee_id = e.id
      WHERE e.deleted = 0 ORDER BY e.active DESC, e.code`,
    [ctx.now()],
  );
  return rows.map((r) => ({
    id: r.id,
    code: r.code,
    name: r.display_name,
    roleId: r.role_id,
    roleCode: r.role_code,
    active: r.active === 1,
    hasBadge: r.has_badge === 1,
    lockedUntil: r.locked_until,
    pinChangedAt: r.pin_changed_at,
    version: r.version,
  }));
}

export function listRoles(ctx: BackOfficeContext): Promise<RoleRow[]> {
  return ctx.db.all<RoleRow & Record<string, unknown>>(
    `SELECT id, code, name FROM role WHERE deleted = 0
      ORDER BY CASE code WHEN 'cashier' THEN 0 WHEN 'supervisor' THEN 1 WHEN 'admin' THEN 2 ELSE 3 END, name`,
  );
}

export async function isAdminRole(ctx: BackOfficeContext, roleId: string): Promise<boolean> {
  return (await ctx.db.get<{ code: string }>("SELECT code FROM role WHERE id = ?", [roleId]))?.code === "admin";
}

export async function activeAdmins(ctx: BackOfficeContext, exceptEmployeeId?: string): Promise<number> {
  const row = await ctx.db.get<{ n: number }>(
    `SELECT COUNT(*) AS n FROM employee e JOIN role r ON r.id = e.role_id
      WHERE e.active = 1 AND e.deleted = 0 AND r.code = 'admin' AND e.id IS NOT ?`,
    [exceptEmployeeId ?? null],
  );
  return row!.n;
}

/** Whether someone but `employeeId` holds the badge, in any form it may have been enrolled as. */
async function badgeHeldByAnother(ctx: BackOfficeContext, badge: string, employeeId: string): Promise<boolean> {
  const hashes = badgeLookupHasher(ctx.badgeKey)(badge);
  const sql = `SELECT 1 AS x FROM employee WHERE badge_uid_hash IN (${hashes.map(() => "?").join(", ")}) AND id <> ?`;
  return (await ctx.db.get(sql, [...hashes, employeeId])) !== undefined;
}

/**
 * Creates or edits an employee. The PIN and badge UID are stored only as their hashes and never
 * logged. An edit's batch is refused unless the employee is still the version read, whose values
 * its audit entry records as "before"; an edit from an editor is refused outright unless that is
 * also the version the editor opened.
 */
export async function saveStaff(ctx: BackOfficeContext, actor: Actor, input: StaffDraft): Promise<Saved> {
  if (!ctx.can(actor, "backoffice.staff")) return refuse("not_allowed");
  const code = input.code.trim();
  if (!/^\d{2,6}$/.test(code)) return refuse("code_invalid", "code");
  const name = input.name.trim();
  if (name.length < 2) return refuse("name_required", "name");
  const pin = input.pin ?? "";
  // Hashed once, however often the change is built.
  let hashed: Promise<string> | undefined;
  return writeBuilt(ctx, actor, async () => {
    const role = await ctx.db.get<{ code: string }>("SELECT code FROM role WHERE id = ? AND deleted = 0", [input.roleId]);
    if (!role) return refuse("role_invalid", "roleId");
    let stored: { code: string; display_name: string; role_id: string; version: number } | undefined;
    if (input.id !== undefined) {
      stored = await ctx.db.get("SELECT code, display_name, role_id, version FROM employee WHERE id = ?", [input.id]);
      if (!stored) return refuse("not_found");
      const moved = openedRefusal(input.version, stored.version);
      if (moved) return moved;
    }
    if (!stored && pin === "") return refuse("pin_required", "pin");
    // Anyone may read it there: on a live lane it would let them in as this employee.
    const printed = pin !== "" && ctx.refusesPrintedPins ? printedPinText(code, pin) : null;
    if (printed) return refuse(`${printed.charAt(0).toUpperCase()}${printed.slice(1)}.`, "pin");
    const policy = pin === "" ? null : pinPolicyError(pin);
    if (policy) return refuse(policy, "pin");
    const id = input.id ?? shortId(ctx, "emp-");
    if (await ctx.db.get("SELECT 1 AS x FROM employee WHERE code = ? AND id <> ?", [code, id])) return refuse("code_in_use", "code");
    if (stored && role.code !== "admin" && (await isAdminRole(ctx, stored.role_id)) && (await activeAdmins(ctx, id)) === 0)
      return refuse("last_admin", "roleId");
    if (input.id === actor.employeeId && stored && input.roleId !== stored.role_id) return refuse("cannot_change_own_role", "roleId");
    // As the reader wrote it: a badge enrolled by an earlier version is found by that form too.
    const written = input.badge ?? "";
    const badge = readBadge(written);
    // Its number is printed in the README: enrolled, it would open the lane to anyone.
    if (badge !== "" && ctx.isDemoBadge(badge)) return refuse("demo_badge", "badge");
    const badgeHash = badge === "" ? null : await badgeUidHash(ctx.badgeKey, badge);
    if (badge !== "" && (await badgeHeldByAnother(ctx, written, id))) return refuse("badge_in_use", "badge");
    // The till takes a badge's tap for staff, never for a product: that product would no longer sell by its code.
    if (badge !== "" && (await isLiveCode(ctx, ...enrolledBadgeForms(written)))) return refuse("badge_is_product_code", "badge");

    const now = ctx.now();
    const pinHash = pin === "" ? null : await (hashed ??= hashPin(pin, ctx.pinIterations));
    const statements: Statement[] = [];
    if (stored) {
      const sets: [string, unknown][] = [
        ["code", code],
        ["display_name", name],
        ["role_id", input.roleId],
      ];
      if (pinHash) sets.push(["pin_hash", pinHash], ["pin_changed_at", now]);
      if (badgeHash) sets.push(["badge_uid_hash", badgeHash]);
      statements.push(stillReads("SELECT version FROM employee WHERE id = ?", [id], stored.version), {
        sql: `UPDATE employee SET ${sets.map(([k]) => `${k} = ?`).join(", ")}, version = version + 1 WHERE id = ?`,
        params: [...sets.map(([, v]) => v), id],
      });
    } else {
      statements.push(
        insertStatement("employee", {
          id,
          code,
          display_name: name,
          role_id: input.roleId,
          pin_hash: pinHash,
          badge_uid_hash: badgeHash,
          active: 1,
          version: 1,
          pin_changed_at: now,
        }),
      );
    }
    if (pinHash) statements.push({ sql: "DELETE FROM auth_failure WHERE employee_id = ?", params: [id] });
    const pinChanged = pinHash !== null;
    const badgeChanged = badgeHash !== null;
    statements.push(ctx.outbox("employee", id, { code, name, roleId: input.roleId, pinChanged, badgeChanged }));
    const entry = {
      action: stored ? "staff.updated" : "staff.created",
      entityType: "employee",
      entityId: id,
      detail: {
        before: stored ? { code: stored.code, name: stored.display_name, role: stored.role_id } : null,
        after: { code, name, role: input.roleId },
        pinReset: pinChanged,
        badgeSet: badgeChanged,
      },
    };
    return { change: { statements, entry }, answer: { ok: true as const, id } };
  });
}

export async function setStaffActive(ctx: BackOfficeContext, actor: Actor, employeeId: string, active: boolean): Promise<Done> {
  if (!ctx.can(actor, "backoffice.staff")) return refuse("not_allowed");
  if (employeeId === actor.employeeId && !active) return refuse("cannot_deactivate_self");
  const row = await ctx.db.get<{ role_id: string }>("SELECT role_id, active FROM employee WHERE id = ?", [employeeId]);
  if (!row) return refuse("not_found");
  if (!active && (await isAdminRole(ctx, row.role_id)) && (await activeAdmins(ctx, employeeId)) === 0) return refuse("last_admin");
  await writeAudited(
    ctx,
    actor,
    { action: active ? "staff.reactivated" : "staff.deactivated", entityType: "employee", entityId: employeeId },
    [
      { sql: "UPDATE employee SET active = ?, version = version + 1 WHERE id = ?", params: [active ? 1 : 0, employeeId] },
      ctx.outbox("employee", employeeId, { active }),
    ],
  );
  return { ok: true };
}

/** Ends failed sign-ins and any lock at once. */
export async function unlockStaff(ctx: BackOfficeContext, actor: Actor, employeeId: string): Promise<Done> {
  if (!ctx.can(actor, "backoffice.staff")) return refuse("not_allowed");
  await writeAudited(ctx, actor, { action: "staff.unlocked", entityType: "employee", entityId: employeeId }, [
    { sql: "DELETE FROM auth_failure WHERE employee_id = ?", params: [employeeId] },
  ]);
  return { ok: true };
}
